/*
 * Drives the block effects with a clock the tests control and checks which particles each update
 * emits. The fixture installs that clock before a test creates its effect; the test then moves the
 * time through updateAt, which returns the particles of that one update. How many come out depends
 * on the time since the effect's last emission, so the steps within a test build on each other and
 * cannot be reordered. Positions and speeds are checked against ranges, while counts, birth times
 * and colours are exact.
 */
#include "blocks/kinds/ParticleEffects.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/kinds/Torch.h"
#include "blocks/kinds/Zype.h"

namespace quarrytide {

namespace {
// The clock lambda captures nothing, so the time it returns lives at namespace scope, where
// updateAt can set it.
std::atomic<uint32_t> testNow { 0 };

class RecordingSink : public IBlockEffectSink {
public:
    void emitParticle(EffectParticle particle) override { particles.push_back(particle); }

    std::vector<EffectParticle> particles;
};

class ParticleEffects : public ::testing::Test {
protected:
    ParticleEffects()
    {
        // The value outlives the fixture, so the time left by an earlier test is cleared first.
        testNow = 0;
        setEffectClock([] { return testNow.load(); });
    }
    ~ParticleEffects() override { setEffectClock(nullptr); }

    // The particles of one update at the given clock time.
    std::vector<EffectParticle> updateAt(BlockEffect& effect, uint32_t now)
    {
        // The time must be in place before update reads the clock. The sink is new on each call,
        // so earlier particles cannot slip into the count.
        testNow = now;
        RecordingSink sink;
        effect.update(sink);
        return sink.particles;
    }

    const glm::vec3 origin { 3.0f, 4.0f, 5.0f };
};

// Inside [low, high] with room for float rounding.
void expectWithin(float value, float low, float high)
{
    EXPECT_GE(value, low - 1e-4f);
    EXPECT_LE(value, high + 1e-4f);
}

// A flame's death lies between the shortest life at the widest spread and the longest life.
void expectFlame(const EffectParticle& particle, uint32_t emitMs, float shortestLife, float longestLife)
{
    EXPECT_EQ(particle.acceleration, glm::vec3(0.0f));
    EXPECT_EQ(particle.startColor, glm::vec4(1.0f, 0.2f, 0.01f, 1.0f));
    EXPECT_EQ(particle.endColor, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(particle.startSize, 0.0625f);
    EXPECT_EQ(particle.endSize, 0.0f);
    EXPECT_EQ(particle.birthMs, emitMs);
    // For a pot flame emitted at 1020 with lives of 200 to 300, the lower end is 1020 + 200 *
    // 0.576 - 1, about 1134, and the upper end is 1320. The 1 ms taken off leaves room for a death
    // time cut to whole milliseconds.
    expectWithin(static_cast<float>(particle.deathMs), emitMs + shortestLife * (1.0f - 0.3f * std::sqrt(2.0f)) - 1.0f,
        emitMs + longestLife);
    EXPECT_EQ(particle.velocity.x, 0.0f);
    EXPECT_EQ(particle.velocity.y, 0.0f);
    expectWithin(particle.velocity.z, 0.1f, 0.2f);
}
} // namespace

TEST_F(ParticleEffects, ZypeSpraysThreeSparksAtMostEveryTenMilliseconds)
{
    ZypeEffect zype(origin);
    // The last emission starts at 0, so at 100000 the first update is long overdue and sprays at
    // once.
    const std::vector<EffectParticle> sparks = updateAt(zype, 100000);
    ASSERT_EQ(sparks.size(), 3u);
    for (const EffectParticle& spark : sparks) {
        expectWithin(spark.position.x, origin.x, origin.x + 1.0f);
        expectWithin(spark.position.y, origin.y, origin.y + 1.0f);
        EXPECT_EQ(spark.position.z, origin.z + 1.0f);
        expectWithin(spark.velocity.x, -0.1f, 0.1f);
        expectWithin(spark.velocity.y, -0.1f, 0.1f);
        expectWithin(spark.velocity.z, 0.7f, 1.0f);
        EXPECT_EQ(spark.acceleration, glm::vec3(0.0f, 0.0f, -0.04f));
        EXPECT_EQ(spark.startColor, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
        EXPECT_EQ(spark.endColor, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(spark.startSize, 0.125f);
        EXPECT_EQ(spark.endSize, 0.0f);
        EXPECT_EQ(spark.birthMs, 100000u);
        EXPECT_EQ(spark.deathMs, 104000u);
        EXPECT_EQ(spark.chunkOrigin, glm::ivec3(0));
    }
    EXPECT_TRUE(updateAt(zype, 100005).empty());
    EXPECT_EQ(updateAt(zype, 100010).size(), 3u);
    // However long the gap, one update emits three.
    EXPECT_EQ(updateAt(zype, 200000).size(), 3u);
}

TEST_F(ParticleEffects, PotEmitsOneBurstOnEachBottomEdgePerFiveMilliseconds)
{
    PotEffect pot(origin, 1000);
    // 23 ms at 5 ms a burst make four bursts of four flames. The last emission moves to 1020, not
    // 1023, and all four bursts carry 1020 as their birth rather than 1005, 1010 and so on.
    const std::vector<EffectParticle> flames = updateAt(pot, 1023);
    ASSERT_EQ(flames.size(), 16u);
    EXPECT_EQ(pot.getLastEmitMs(), 1020u);
    const float height = origin.z + 0.0625f;
    for (size_t burst = 0; burst < 4; ++burst) {
        const EffectParticle* const edge = &flames[burst * 4];
        for (int i = 0; i < 4; ++i) {
            expectFlame(edge[i], 1020, 200.0f, 300.0f);
            EXPECT_EQ(edge[i].position.z, height);
            EXPECT_EQ(edge[i].velocity, edge[0].velocity);
            EXPECT_EQ(edge[i].deathMs, edge[0].deathMs);
        }
        // South, West, East and North edges, c along the edge and within 0.02 across it.
        expectWithin(edge[0].position.x, origin.x, origin.x + 1.0f);
        expectWithin(edge[0].position.y, origin.y - 0.02f, origin.y + 0.02f);
        expectWithin(edge[1].position.x, origin.x - 0.02f, origin.x + 0.02f);
        expectWithin(edge[2].position.x, origin.x + 0.98f, origin.x + 1.02f);
        expectWithin(edge[3].position.y, origin.y + 0.98f, origin.y + 1.02f);
        // Opposite edges share one offset along their length within a burst.
        EXPECT_EQ(edge[1].position.y, edge[2].position.y);
        EXPECT_EQ(edge[0].position.x, edge[3].position.x);
    }
    // The 3 ms left over carry to the next update.
    EXPECT_TRUE(updateAt(pot, 1024).empty());
    EXPECT_EQ(updateAt(pot, 1025).size(), 4u);
}

TEST_F(ParticleEffects, AStalledPotEmitsSixteenBurstsAndDropsTheBacklog)
{
    PotEffect pot(origin, 1000);
    // 200 ms would owe 40 bursts, but one update stops at 16, which is 64 flames. The last
    // emission still jumps to 1200, so the other 24 are lost and 4 ms later nothing is due.
    EXPECT_EQ(updateAt(pot, 1200).size(), 64u);
    EXPECT_EQ(pot.getLastEmitMs(), 1200u);
    EXPECT_TRUE(updateAt(pot, 1204).empty());
}

TEST_F(ParticleEffects, TorchEmitsOneFlamePerTwoMillisecondsAtItsTopCentre)
{
    TorchEffect torch(origin, 1000);
    const std::vector<EffectParticle> flames = updateAt(torch, 1007);
    ASSERT_EQ(flames.size(), 3u);
    EXPECT_EQ(torch.getLastEmitMs(), 1006u);
    for (const EffectParticle& flame : flames) {
        expectFlame(flame, 1006, 600.0f, 1000.0f);
        expectWithin(flame.position.x, origin.x + 0.33f, origin.x + 0.67f);
        expectWithin(flame.position.y, origin.y + 0.33f, origin.y + 0.67f);
        expectWithin(flame.position.z, origin.z + 0.68f, origin.z + 1.02f);
    }
    EXPECT_TRUE(updateAt(torch, 1007).empty());
    // 994 ms since 1006 would owe 497 flames; the update stops at 16 and the last emission catches
    // up to 2000.
    EXPECT_EQ(updateAt(torch, 2000).size(), 16u);
    EXPECT_EQ(torch.getLastEmitMs(), 2000u);
}

TEST_F(ParticleEffects, ZypeAndTorchBlocksHandOutTheirEffects)
{
    testNow = 5000;
    Zype zype("main:zype");
    Torch torch("main:torch");
    std::vector<std::shared_ptr<BlockEffect>> effects;
    zype.getEffects(0, origin, effects);
    torch.getEffects(4, origin, effects);
    ASSERT_EQ(effects.size(), 2u);
    auto* const spark = dynamic_cast<ZypeEffect*>(effects[0].get());
    auto* const flame = dynamic_cast<TorchEffect*>(effects[1].get());
    ASSERT_TRUE(spark && flame);
    // The zype starts at 0 whatever the clock says, so it is due at its first update, unlike the
    // torch.
    EXPECT_EQ(spark->getLastEmitMs(), 0u);
    EXPECT_EQ(flame->getLastEmitMs(), 5000u);
    // The torch starts from its creation: a frame 7 ms later emits three flames at the cell.
    const std::vector<EffectParticle> flames = updateAt(*flame, 5007);
    ASSERT_EQ(flames.size(), 3u);
    expectWithin(flames[0].position.x, origin.x + 0.33f, origin.x + 0.67f);
}

} // namespace quarrytide
