#pragma once
// The frame drawer's particle stage: it draws the particles that block effects emit into the
// chunk window. Its particle record is the shader's storage-buffer layout; block kinds fill the
// simulation's EffectParticle, which the window converts when it stores one.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "blocks/BlockEffect.h"
#include "view/DrawStage.h"

namespace quarrytide {

namespace Vk {
class DescriptorSet;
}

class ParticlesStage : public DrawStage {
public:
    // One particle as the particle shader reads it (stride 112 bytes; the shader's record ends
    // at 108, the rest is padding). Velocity and acceleration are per 100 ms.
    struct Particle {
        // xyz: position relative to origin, in blocks.
        glm::vec4 offset { 0.0f };
        glm::vec4 velocity { 0.0f };
        glm::vec4 acceleration { 0.0f };
        glm::vec4 startColor { 0.0f };
        glm::vec4 endColor { 0.0f };
        // Base point in eighths of a block (world coordinates x 8, wrapping).
        glm::uvec3 origin { 0u };
        float startSize = 0.0f;
        float endSize = 0.0f;
        // Effect clock (SDL ticks), ms.
        uint32_t birthTime = 0;
        uint32_t deathTime = 0;
        uint32_t padding = 0;

        // Alive while the clock is below the death time, as unsigned 32-bit numbers.
        bool isAliveAt(uint32_t nowMs) const { return nowMs < deathTime; }
        bool isAlive() const { return isAliveAt(effectClockMs()); }

        // The record of an effect's particle, placed at origin (eighths of a block).
        static Particle fromEffect(const EffectParticle& effect, glm::uvec3 origin)
        {
            Particle particle;
            particle.offset = glm::vec4(effect.position, 0.0f);
            particle.velocity = glm::vec4(effect.velocity, 0.0f);
            particle.acceleration = glm::vec4(effect.acceleration, 0.0f);
            particle.startColor = effect.startColor;
            particle.endColor = effect.endColor;
            particle.origin = origin;
            particle.startSize = effect.startSize;
            particle.endSize = effect.endSize;
            particle.birthTime = effect.birthMs;
            particle.deathTime = effect.deathMs;
            return particle;
        }
    };

    ParticlesStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet);
    ~ParticlesStage() override;

    // With the particleEffects setting on, draws count particles of an array (a set in the array
    // layout) as instanced unit cubes; with it off records nothing. The particle target is
    // cleared either way.
    void draw(const Vk::DescriptorSet& particleSet, uint32_t count);
    // Whether a draw of at least one particle was recorded since the frame began; without one the
    // target holds only its clear colour.
    bool drewThisFrame() const { return drew; }

protected:
    void onFrameBegins() override;
    // Off the reference path a frame that draws no particle leaves the pass out where the target
    // holds its clear colour already (a frame before cleared it and drew nothing): the target
    // stays as the pass would leave it, and the combine pass does not read it then anyway. The
    // frame after the last that drew still clears it.
    bool recordsPass() override;

private:
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    bool drew = false;
};

static_assert(sizeof(ParticlesStage::Particle) == 112);
static_assert(offsetof(ParticlesStage::Particle, origin) == 80);
static_assert(offsetof(ParticlesStage::Particle, startSize) == 92);
static_assert(offsetof(ParticlesStage::Particle, birthTime) == 100);
static_assert(offsetof(ParticlesStage::Particle, deathTime) == 104);

} // namespace quarrytide
