#include "blocks/kinds/ParticleEffects.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quarrytide {

namespace {
const glm::vec4 flameStartColor { 1.0f, 0.2f, 0.01f, 1.0f };
const glm::vec4 flameEndColor { 1.0f, 0.0f, 0.0f, 1.0f };
const glm::vec4 sparkStartColor { 0.0f, 0.0f, 1.0f, 1.0f };
constexpr float flameSize = 0.0625f;

// Nothing observes the draws, so one engine per thread, seeded once from the system's random
// device, serves every update; seeding a fresh engine per update would cost more than the
// particles it makes.
std::mt19937& effectEngine()
{
    thread_local std::mt19937 perThread { std::random_device {}() };
    return perThread;
}

// U[low, high): one 32-bit output over 2^32; an output that rounds up to 1 stays just below it.
float uniformDraw(float low, float high)
{
    static constexpr float belowOne = 0x1.fffffep-1f;
    const float unit = std::min(static_cast<float>(effectEngine()()) / 4294967296.0f, belowOne);
    return unit * (high - low) + low;
}

// A flame dies sooner the further it starts from the middle of its spread (len up to sqrt 2),
// computed in float from the emission time as the particle stage expects.
uint32_t flameDeath(uint32_t emitMs, float lifeMs, float spread)
{
    return static_cast<uint32_t>(static_cast<float>(emitMs) + lifeMs * (1.0f - 0.3f * spread));
}

EffectParticle flame(glm::vec3 position, float rise, uint32_t birthMs, uint32_t deathMs)
{
    EffectParticle particle;
    particle.position = position;
    particle.velocity = { 0.0f, 0.0f, rise };
    particle.startColor = flameStartColor;
    particle.endColor = flameEndColor;
    particle.startSize = flameSize;
    particle.endSize = 0.0f;
    particle.birthMs = birthMs;
    particle.deathMs = deathMs;
    return particle;
}
} // namespace

ParticleEffect::ParticleEffect(glm::vec3 origin, uint32_t lastEmitMs)
    : origin(origin)
    , lastEmitMs(lastEmitMs)
{
}

ZypeEffect::ZypeEffect(glm::vec3 origin)
    : ParticleEffect(origin, 0)
{
}

void ZypeEffect::update(IBlockEffectSink& sink)
{
    if (effectClockMs() - lastEmitMs < intervalMs)
        return;
    lastEmitMs = effectClockMs();
    for (int i = 0; i < particlesPerUpdate; ++i) {
        const float a = uniformDraw(0.0f, 1.0f);
        const float b = uniformDraw(0.0f, 1.0f);
        const float c = uniformDraw(-1.0f, 1.0f);
        const float d = uniformDraw(-1.0f, 1.0f);
        const float e = uniformDraw(0.0f, 1.0f);
        EffectParticle spark;
        spark.position = { origin.x + a, origin.y + b, origin.z + 1.0f };
        spark.velocity = { 0.1f * c, 0.1f * d, 0.7f + 0.3f * e };
        spark.acceleration = { 0.0f, 0.0f, -0.04f };
        spark.startColor = sparkStartColor;
        spark.endColor = flameEndColor;
        spark.startSize = 0.125f;
        spark.endSize = 0.0f;
        spark.birthMs = lastEmitMs;
        spark.deathMs = lastEmitMs + 4000;
        sink.emitParticle(spark);
    }
}

void PotEffect::update(IBlockEffectSink& sink)
{
    if (effectClockMs() - lastEmitMs < burstIntervalMs)
        return;
    const uint32_t elapsed = effectClockMs() - lastEmitMs;
    const uint32_t bursts = elapsed / burstIntervalMs;
    lastEmitMs += bursts * burstIntervalMs;
    if (elapsed < burstIntervalMs)
        return;
    const float height = origin.z + 0.0625f;
    for (uint32_t burst = 0; burst < std::min(bursts, maxBurstsPerUpdate); ++burst) {
        const float a = uniformDraw(-1.0f, 1.0f);
        const float b = uniformDraw(-1.0f, 1.0f);
        const float c = uniformDraw(0.0f, 1.0f);
        const float r4 = uniformDraw(0.0f, 1.0f);
        const float r5 = uniformDraw(0.0f, 1.0f);
        const float rise = 0.1f + 0.1f * r4;
        const uint32_t death = flameDeath(lastEmitMs, 200.0f + 100.0f * r5, std::sqrt(a * a + b * b));
        // One flame on each bottom edge, c along the edge and jittered across it.
        const glm::vec3 edges[particlesPerBurst] = {
            { origin.x + c, origin.y + 0.02f * b, height },
            { origin.x + 0.02f * a, origin.y + c, height },
            { origin.x + 1.0f + 0.02f * a, origin.y + c, height },
            { origin.x + c, origin.y + 1.0f + 0.02f * b, height },
        };
        for (const glm::vec3& position : edges)
            sink.emitParticle(flame(position, rise, lastEmitMs, death));
    }
}

void TorchEffect::update(IBlockEffectSink& sink)
{
    if (effectClockMs() - lastEmitMs < particleIntervalMs)
        return;
    const uint32_t elapsed = effectClockMs() - lastEmitMs;
    lastEmitMs += elapsed - elapsed % particleIntervalMs;
    if (elapsed < particleIntervalMs)
        return;
    const uint32_t count = std::min(elapsed / particleIntervalMs, maxParticlesPerUpdate);
    for (uint32_t i = 0; i < count; ++i) {
        const float a = uniformDraw(-1.0f, 1.0f);
        const float b = uniformDraw(-1.0f, 1.0f);
        const float c = uniformDraw(-1.0f, 1.0f);
        const float r4 = uniformDraw(0.0f, 1.0f);
        const float r5 = uniformDraw(0.0f, 1.0f);
        const glm::vec3 position { origin.x + 0.5f + 0.17f * a, origin.y + 0.5f + 0.17f * b,
            origin.z + 0.85f + 0.17f * c };
        const uint32_t death = flameDeath(lastEmitMs, 600.0f + 400.0f * r5, std::sqrt(a * a + b * b));
        sink.emitParticle(flame(position, 0.1f + 0.1f * r4, lastEmitMs, death));
    }
}

} // namespace quarrytide
