#pragma once
// The particle effects of block kinds: the zype block's blue sparks, the burning pot's flames
// along its bottom edges and the torch's flame. Each remembers the block's chunk-local lower
// corner and the clock time up to which it has emitted; a stalled frame emits a capped number
// of particles and skips the rest of the backlog.

#include <cstdint>

#include <glm/vec3.hpp>

#include "blocks/BlockEffect.h"

namespace quarrytide {

// What every effect here keeps: where its block lies and how far it has emitted.
class ParticleEffect : public BlockEffect {
public:
    // origin: the block's lower corner inside its chunk; lastEmitMs: effect clock time.
    ParticleEffect(glm::vec3 origin, uint32_t lastEmitMs);

    uint32_t getLastEmitMs() const { return lastEmitMs; }

protected:
    const glm::vec3 origin;
    uint32_t lastEmitMs;
};

class ZypeEffect final : public ParticleEffect {
public:
    static constexpr uint32_t intervalMs = 10;
    static constexpr int particlesPerUpdate = 3;

    // A new effect has never emitted (lastEmitMs 0), so its first update emits.
    explicit ZypeEffect(glm::vec3 origin);

    // Three sparks from a random point of the top face, at most once every 10 ms.
    void update(IBlockEffectSink& sink) override;
};

class PotEffect final : public ParticleEffect {
public:
    static constexpr uint32_t burstIntervalMs = 5;
    static constexpr uint32_t maxBurstsPerUpdate = 16;
    static constexpr int particlesPerBurst = 4;

    using ParticleEffect::ParticleEffect;

    // One burst of four flames, one on each bottom edge, per whole 5 ms since the last emission.
    void update(IBlockEffectSink& sink) override;
};

class TorchEffect final : public ParticleEffect {
public:
    static constexpr uint32_t particleIntervalMs = 2;
    static constexpr uint32_t maxParticlesPerUpdate = 16;

    using ParticleEffect::ParticleEffect;

    // One flame particle at the top centre of the block per whole 2 ms since the last emission.
    void update(IBlockEffectSink& sink) override;
};

} // namespace quarrytide
