#pragma once
// A visual effect of a placed block (sparks, smoke) that the client keeps alive near the player.
// Kinds create effects with Block::getEffects; the client's chunk window updates them every frame
// through the sink it implements, so the simulation holds no client object. Effects are visuals
// only: they change no world state and are never saved or sent.

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace quarrytide {

// One particle as the particle stage draws it. At t = now - birth it stands at
// position + velocity * tau + acceleration * tau^2 / 2 with tau = t / 100 ms, as a cube of
// half-size lerp(startSize, endSize, f) in colour lerp(startColor, endColor, f), f = t / life.
// Positions are in blocks relative to chunkOrigin, which the sink fills in.
struct EffectParticle {
    glm::vec3 position { 0.0f };
    // Blocks per 100 ms.
    glm::vec3 velocity { 0.0f };
    // Blocks per (100 ms)^2.
    glm::vec3 acceleration { 0.0f };
    glm::vec4 startColor { 0.0f };
    glm::vec4 endColor { 0.0f };
    glm::ivec3 chunkOrigin { 0 };
    float startSize = 0.0f;
    float endSize = 0.0f;
    // Milliseconds of the effect clock; the particle is alive while the clock is below deathMs.
    uint32_t birthMs = 0;
    uint32_t deathMs = 0;

    bool isAliveAt(uint32_t nowMs) const { return nowMs < deathMs; }
};

// What an effect may do to the client's view of the world; implemented by the chunk window.
class IBlockEffectSink {
public:
    virtual ~IBlockEffectSink() = default;

    // Stores the particle; its chunk origin becomes the origin of the chunk being updated.
    virtual void emitParticle(EffectParticle particle) = 0;
};

class BlockEffect {
public:
    virtual ~BlockEffect() = default;

    // Main thread, once per drawn frame.
    virtual void update(IBlockEffectSink& sink) = 0;
};

// The millisecond clock that effects and their particles run on: SDL's tick counter in the
// program. A test or benchmark may replace it before any effect runs; it is read from the worker
// threads that collect effects and from the main thread.
using EffectClock = uint32_t (*)();
uint32_t effectClockMs();
// A null clock restores SDL's tick counter.
void setEffectClock(EffectClock clock);

} // namespace quarrytide
