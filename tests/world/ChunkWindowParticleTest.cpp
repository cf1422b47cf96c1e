/*
 * Tests how a chunk window keeps the particles that block effects emit. The fixture replaces the
 * effect clock with a variable, so a test decides the time at which a particle counts as dead:
 * once its death time is no later than now. New particles reuse dead slots before the list grows,
 * and the tests read the list back as death times in slot order.
 */
#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/kinds/ParticleEffects.h"
#include "view/ChunkWindow.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
std::atomic<uint32_t> windowNow { 0 };

ParticlesStage::Particle dyingAt(uint32_t deathMs)
{
    ParticlesStage::Particle particle;
    particle.deathMs = deathMs;
    return particle;
}

class ChunkWindowParticles : public ::testing::Test {
protected:
    // The clock is shared by the whole process, so the destructor takes it away again; otherwise
    // later tests would run on the time left here.
    ChunkWindowParticles()
    {
        setEffectClock([] { return windowNow.load(); });
    }
    ~ChunkWindowParticles() override { setEffectClock(nullptr); }

    std::vector<uint32_t> deaths() const
    {
        std::vector<uint32_t> result;
        for (const ParticlesStage::Particle& particle : window.getParticles())
            result.push_back(particle.deathMs);
        return result;
    }

    // Declared before the window, which is built from it and must be destroyed first.
    TestWorld world;
    ChunkWindow window { world, std::make_shared<TestPlayer>(world, world.allocEntityId()) };
};
} // namespace

TEST_F(ChunkWindowParticles, EffectsEmitRelativeToTheirChunk)
{
    windowNow = 100000;
    const std::vector<std::shared_ptr<BlockEffect>> effects { std::make_shared<ZypeEffect>(glm::vec3(1, 2, 3)) };
    window.updateBlockEffects({ 16, -32, 48 }, effects);
    ASSERT_EQ(window.getParticles().size(), 3u);
    for (const ParticlesStage::Particle& particle : window.getParticles()) {
        EXPECT_EQ(particle.chunkOrigin, glm::ivec3(16, -32, 48));
        // The position stays relative to the chunk: z is 4, near the effect's own 3, and the
        // chunk's 48 appears only in chunkOrigin.
        EXPECT_EQ(particle.position.z, 4.0f);
    }
}

TEST_F(ChunkWindowParticles, ANewParticleTakesTheFirstDeadSlotElseIsAppended)
{
    windowNow = 100;
    window.emitParticle(dyingAt(150));
    window.emitParticle(dyingAt(100));
    // The second one is dead on arrival (death 100 at time 100): the next one takes its slot.
    window.emitParticle(dyingAt(300));
    EXPECT_EQ(deaths(), (std::vector<uint32_t> { 150, 300 }));
    window.emitParticle(dyingAt(400));
    EXPECT_EQ(deaths(), (std::vector<uint32_t> { 150, 300, 400 }));

    // Later the first particle has died: its slot is the first free one again.
    windowNow = 160;
    // At 160 the particle with death 150 is dead, so 600 takes slot 0. Nothing else has died by
    // then, and 700 is appended.
    window.emitParticle(dyingAt(600));
    window.emitParticle(dyingAt(700));
    EXPECT_EQ(deaths(), (std::vector<uint32_t> { 600, 300, 400, 700 }));
    windowNow = 350;
    window.emitParticle(dyingAt(800));
    EXPECT_EQ(deaths(), (std::vector<uint32_t> { 600, 800, 400, 700 }));
}

TEST_F(ChunkWindowParticles, AListBeyondOneHugePageKeepsEveryParticle)
{
    windowNow = 100;
    constexpr uint32_t count = 40000;
    // Every death time lies after the clock's 100, so no slot is reused and the list has to grow
    // through several reallocations.
    for (uint32_t i = 0; i < count; ++i)
        window.emitParticle(dyingAt(1000 + i));
    const ChunkWindow::ParticleList& particles = window.getParticles();
    ASSERT_EQ(particles.size(), count);
    EXPECT_GT(particles.size() * sizeof(ParticlesStage::Particle), HugePageAllocator<char>::hugePageBytes);
    // A list larger than one huge page must also start on a huge page boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(particles.data()) % HugePageAllocator<char>::hugePageBytes, 0u);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(particles[i].deathMs, 1000 + i);
}

}  // namespace quarrytide
