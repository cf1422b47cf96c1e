/*
 * Tests explosions in a world that records block changes and sounds as text events. An explosion
 * requests the chunks of the box around its centre when it is constructed, and it may explode only
 * after all of them are ready. It then compares each block's hardness with a value that grows with
 * the distance from the centre, removes the blocks that do not exceed it, and plays its sound
 * last. The tests therefore construct, wait, place their blocks, clear the recorded events,
 * explode, and then look at the blocks and events.
 */
#include "world/Explosion.h"
#include "support/KindsOnce.h"

#include "foundation/Sound.h"
#include "support/ChildCrash.h"
#include "support/PlainBlock.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
using Events = std::vector<std::string>;

// Plain kinds of the hardnesses the tests compare against.
void registerHardnessKinds()
{
    // The static initializer runs once per process, however many fixtures are constructed, as
    // block kinds outlive a single test.
    static const bool registered = [] {
        registerKinds();
        for (const auto& [name, hardness] : std::initializer_list<std::pair<const char*, float>> {
                 { "main:testHardness0", 0.0f },
                 { "main:testHardness1", 1.0f },
                 { "main:testHardness100", 100.0f },
                 { "main:testHardness1000", 1000.0f },
                 { "main:testHardness1001", 1001.0f },
                 { "main:testHardnessNegative", -1.0f },
             })
            kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>(name, hardness));
        return true;
    }();
    (void)registered;
}

// Records the sounds it plays beside the block changes.
class SoundingWorld : public ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity) override
    {
        // Goes into the same list as the block changes, so a test can check their order relative
        // to the sound.
        hooks.events.push_back(
            formatString("sound $+ $+ $+ $+ $+", sound.name, describe(pos), velocity.x, velocity.y, velocity.z));
    }
};

class Explosions : public LocalWorldFixture {
protected:
    Explosions()
    {
        // The kinds have to be registered before the world is created and opened.
        registerHardnessKinds();
        createWorld();
        openWorld<SoundingWorld>();
    }

    // Waits until the explosion's chunks are ready.
    void waitForChunks(const Explosion& explosion)
    {
        ASSERT_TRUE(waitUntil([&] { return explosion.isReady(); }));
    }

    std::string blockNameAt(glm::ivec3 pos)
    {
        const Block* const block = world->getBlockAt(pos);
        // A null block means that its chunk is not ready; returning a text for it makes such a
        // case a readable mismatch instead of a crash.
        return block ? block->getId() : "(not ready)";
    }
};

std::vector<glm::ivec3> chunkOrigins(const Explosion& explosion)
{
    std::vector<glm::ivec3> origins;
    for (const ChunkHandle& chunk : explosion.getChunks())
        origins.push_back(chunk->getBase());
    return origins;
}
} // namespace

TEST_F(Explosions, RequestTheChunksOfTheBoxZThenYThenX)
{
    // The box runs from centre - radius to centre + radius inclusive, and chunk bases round down.
    // 14 with radius 5 covers 9 to 19 and so two chunks per axis, eight in all; -17 with radius 1
    // covers -18 to -16 and touches the chunks at -32 and -16.
    const struct {
        glm::ivec3 centre;
        int32_t radius;
        std::vector<glm::ivec3> origins;
    } cases[] = {
        { { 14, 14, 14 }, 5,
            { { 0, 0, 0 }, { 16, 0, 0 }, { 0, 16, 0 }, { 16, 16, 0 }, { 0, 0, 16 }, { 16, 0, 16 }, { 0, 16, 16 },
                { 16, 16, 16 } } },
        { { 8, 8, 8 }, 7, { { 0, 0, 0 } } },
        { { -3, 8, 8 }, 2, { { -16, 0, 0 } } },
        { { -16, -1, 0 }, 0, { { -16, -16, 0 } } },
        { { 8, -17, 8 }, 1, { { 0, -32, 0 }, { 0, -16, 0 } } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(describe(test.centre));
        EXPECT_EQ(chunkOrigins(Explosion(*world, test.centre, 1000.0, test.radius)), test.origins);
    }
    // From -16 to 16 an axis touches the chunks at -16, 0 and 16, which gives 27. One block more
    // reaches -17 and with it the chunk at -32, which gives 4 * 4 * 4 = 64.
    EXPECT_EQ(Explosion(*world, { 0, 0, 0 }, 1000.0, 16).getChunks().size(), 27u);
    EXPECT_EQ(Explosion(*world, { 0, 0, 0 }, 1000.0, 17).getChunks().size(), 64u);
}

TEST_F(Explosions, WaitForEveryChunk)
{
    // The gate occupies the worker, so chunk loads cannot finish while it stands. It has to be
    // entered before the explosion requests its chunks, or they could be ready too early.
    auto gate = std::make_unique<WorkerGate>();
    ASSERT_TRUE(gate->waitUntilEntered());
    const Explosion explosion(*world, { 0, 0, 0 }, 1000.0, 3);
    EXPECT_FALSE(explosion.isReady());
    gate.reset();
    waitForChunks(explosion);
    for (const ChunkHandle& chunk : explosion.getChunks())
        EXPECT_TRUE(chunk->isReady());
}

TEST_F(Explosions, TheValueGrowsFromTheCentreToThePowerAtTheRim)
{
    // The test blocks stand in the air, well above the stone.
    const glm::ivec3 centre { 8, 8, 20 };
    // The value is power * distance / radius, so offset 1 gives 1000 * 1 / 16 = 62.5. A block goes
    // if its hardness is at most the value: at the rim 1000 goes and 1001 stays. Outside the
    // sphere even a hardness of 0 stays.
    const struct {
        glm::ivec3 offset;
        const char* kind;
        bool removed;
    } cases[] = {
        { { 0, 0, 0 }, "main:testHardness1", false }, // value 0 at the centre
        { { 1, 0, 0 }, "main:testHardness100", false }, // 62.5
        { { 0, 2, 0 }, "main:testHardness100", true }, // 125
        { { 9, 12, 0 }, "main:testHardness1000", false }, // distance 15: 937.5
        { { -16, 0, 0 }, "main:testHardness1000", true }, // the rim: the full power
        { { 0, 0, -16 }, "main:testHardness1000", true }, { { 0, 0, 16 }, "main:testHardness1001", false },
        { { 16, 16, 0 }, "main:testHardness0", false }, // a corner of the box, outside the sphere
        { { 0, 17, 0 }, "main:testHardness0", false }, // outside the box
    };
    Explosion explosion(*world, centre, 1000.0, 16);
    waitForChunks(explosion);
    for (const auto& test : cases)
        world->setBlockAt(centre + test.offset, test.kind, 0, false);
    // Placing the blocks has recorded events of its own, which are dropped before the explosion.
    hooks.events.clear();

    explosion.explode();

    for (const auto& test : cases) {
        SCOPED_TRACE(describe(test.offset));
        EXPECT_EQ(blockNameAt(centre + test.offset), test.removed ? "main:air" : test.kind);
    }
    ASSERT_FALSE(hooks.events.empty());
    EXPECT_EQ(hooks.events.back(), "sound explosion 8 8 20 0 0 0");
}

TEST_F(Explosions, TheCentreGoesOnlyWithoutHardness)
{
    const glm::ivec3 centre { 8, 8, 8 };
    // The value at the centre is 0 whatever the power, so only hardnesses of 0 or below are
    // removed there.
    for (const auto& [kind, removed] : std::initializer_list<std::pair<const char*, bool>> {
             { "main:testHardness1", false }, { "main:testHardness0", true }, { "main:testHardnessNegative", true } }) {
        SCOPED_TRACE(kind);
        Explosion explosion(*world, centre, 1000.0, 16);
        waitForChunks(explosion);
        world->setBlockAt(centre, kind, 0, false);
        explosion.explode();
        EXPECT_EQ(blockNameAt(centre), removed ? "main:air" : kind);
    }
}

TEST_F(Explosions, BlocksGoOneAtATimeZThenYThenXAndTheSoundComesLast)
{
    // Inside the stone: the six neighbours of the centre are within reach, the centre is not.
    const glm::ivec3 centre { 8, 8, -8 };
    Explosion explosion(*world, centre, 10.0, 1);
    waitForChunks(explosion);
    hooks.events.clear();
    explosion.explode();
    // The z = -9 neighbour comes first, then those at z = -8 by y and within y = 8 by x, then z =
    // -7. The centre's value of 0 leaves its stone in place.
    EXPECT_EQ(hooks.events,
        (Events { "grid 8 8 -9 0 0", "grid 8 7 -8 0 0", "grid 7 8 -8 0 0", "grid 9 8 -8 0 0", "grid 8 9 -8 0 0",
            "grid 8 8 -7 0 0", "sound explosion 8 8 -8 0 0 0" }));
    EXPECT_EQ(blockNameAt(centre), "main:testStone");
    EXPECT_EQ(blockNameAt({ 9, 9, -8 }), "main:testStone") << "distance 1.41 lies outside the sphere";
}

TEST_F(Explosions, AZeroRadiusRemovesNothingAndStillSounds)
{
    Explosion explosion(*world, { 8, 8, 8 }, 1000.0, 0);
    waitForChunks(explosion);
    // A block of this kind is removed at the centre of a larger explosion, so its staying here
    // shows that a radius of 0 removes nothing at all.
    world->setBlockAt({ 8, 8, 8 }, "main:testHardnessNegative", 0, false);
    hooks.events.clear();
    explosion.explode();
    EXPECT_EQ(hooks.events, (Events { "sound explosion 8 8 8 0 0 0" }));
    EXPECT_EQ(blockNameAt({ 8, 8, 8 }), "main:testHardnessNegative");
}

TEST_F(Explosions, ANegativeRadiusHoldsNothingAndStillSounds)
{
    // The box would run from 10 down to 6 on the x axis and is empty. With no chunks to wait for,
    // the explosion is ready at once.
    Explosion explosion(*world, { 8, 8, -8 }, 1000.0, -2);
    EXPECT_TRUE(explosion.getChunks().empty());
    EXPECT_TRUE(explosion.isReady());
    hooks.events.clear();
    explosion.explode();
    EXPECT_EQ(hooks.events, (Events { "sound explosion 8 8 -8 0 0 0" }));
}

TEST_F(Explosions, TheBoxStopsAtTheEdgeOfTheWorld)
{
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    // highest + 2 would overflow, so the box is cut at the last block, whose chunk starts at
    // highest - 15. The y and z axes each span -3 to 3 and touch two chunks, which gives four.
    EXPECT_EQ(chunkOrigins(Explosion(*world, { highest - 1, 0, 0 }, 1.0, 3)),
        (std::vector<glm::ivec3> {
            { highest - 15, -16, -16 }, { highest - 15, 0, -16 }, { highest - 15, -16, 0 }, { highest - 15, 0, 0 } }));
    // The lower bound lowest - 2 is cut to lowest, which is itself a chunk base, being a multiple
    // of 16.
    EXPECT_EQ(
        chunkOrigins(Explosion(*world, { 8, 8, lowest + 1 }, 1.0, 3)), (std::vector<glm::ivec3> { { 0, 0, lowest } }));
}

TEST_F(Explosions, ExplodingBeforeTheChunksAreReadyIsAFault)
{
    auto gate = std::make_unique<WorkerGate>();
    ASSERT_TRUE(gate->waitUntilEntered());
    Explosion explosion(*world, { 8, 8, 8 }, 1000.0, 2);
    // The fault aborts the process, so it is provoked in a child whose log can be read here. The
    // gate is still closed, which keeps the chunks from becoming ready.
    const ChildCrash result = runInChildExpectingCrash([&] { explosion.explode(); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("Explosion affecting an unloaded chunk."), std::string::npos) << result.log;
}

} // namespace quarrytide
