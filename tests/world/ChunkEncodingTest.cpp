/*
 * Takes chunks through grid encoding with a real worker pool. Beginning a generation gives the
 * chunk an encoder and queues a grid task; once the grid is ready, tryEncodeIntoSVO links the
 * result, and purging or detaching lets the encoder go. A block change before linking makes the
 * grid stale and costs another task. Gates hold the pool's work back, so the states in between can
 * be checked without relying on timing.
 */
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/Async.h"
#include "support/ChildCrash.h"
#include "support/TestPool.h"
#include "support/TimedLatch.h"
#include "view/ChunkEncoder.h"
#include "view/ChunkWindow.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
bool waitFor(const std::function<bool()>& condition) { return waitUntil(condition); }

struct EncodingFixture : ::testing::Test {
    EncodingFixture()
    {
        // Members are built before this body runs, so the world, player and window already exist
        // when the pool starts.
        startTestPool();
        // Ids outside the world's table are air, which grid tasks ask for its sprite.
        registerTestBlocks(1);
    }

    // The order of these members matters: the player and the window are built from the world, so
    // it must come first and is destroyed last.
    TestWorld world;
    std::shared_ptr<TestPlayer> player = std::make_shared<TestPlayer>(world, world.allocEntityId());
    ChunkWindow window { world, player };
};
} // namespace

TEST_F(EncodingFixture, TheEncoderCycleWaitsForItsGridTask)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->setBlockId({ 1, 2, 3 }, 6);
    // Without an encoder there is nothing to wait for, so both calls succeed at once.
    EXPECT_TRUE(chunk->tryEncodeIntoSVO());
    EXPECT_TRUE(chunk->purgeVoxels());

    // Must exist before the generation begins, or the task could finish before the checks below.
    auto gate = std::make_unique<WorkerGate>();
    chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk));
    // Holding the encoder here keeps it alive after the chunk drops it, so its link state can
    // still be read at the end.
    const std::shared_ptr<ChunkEncoder> encoder = std::static_pointer_cast<ChunkEncoder>(chunk->getEncoder());
    EXPECT_TRUE(chunk->isEncoding());
    EXPECT_FALSE(chunk->isDirty());
    EXPECT_FALSE(chunk->tryEncodeIntoSVO());
    EXPECT_FALSE(chunk->purgeVoxels());
    // Reports a change while the task is held back, which the grid will therefore not be trusted
    // to contain.
    chunk->onBlockUpdated({ 1, 2, 3 });
    EXPECT_TRUE(chunk->isDirty());
    // Destroying the gate lets the waiting task run.
    gate.reset();
    ASSERT_TRUE(waitFor([&] { return chunk->isGridReady(); }));

    // The change during the task makes the finished grid stale: a new task starts instead.
    EXPECT_FALSE(chunk->tryEncodeIntoSVO());
    ASSERT_TRUE(waitFor([&] { return chunk->isGridReady(); }));
    EXPECT_TRUE(chunk->tryEncodeIntoSVO());
    EXPECT_TRUE(encoder->isLinked());

    // Once linked, a change is refreshed in place.
    chunk->setBlockId({ 4, 4, 4 }, 9);
    chunk->onBlockUpdated({ 4, 4, 4 });
    EXPECT_FALSE(chunk->isDirty());

    // Now that the grid is linked, purging succeeds, and it also unlinks and drops the encoder.
    EXPECT_TRUE(chunk->purgeVoxels());
    EXPECT_FALSE(chunk->isEncoding());
    EXPECT_FALSE(encoder->isLinked());
}

TEST_F(EncodingFixture, BeginningTwiceIsABrokenInvariant)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk));
    // The failed check aborts, so it runs in a child. The first encoder counts as existing whether
    // or not its task has finished.
    const ChildCrash crash
        = runInChildExpectingCrash([&] { chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk)); });
    EXPECT_TRUE(crash.aborted);
    EXPECT_NE(
        crash.log.find("Sanity check failed: Chunk::beginGridGeneration: encoder already exists."), std::string::npos);
    // The chunk in this process still has its first encoder, so its task is awaited before
    // detaching.
    ASSERT_TRUE(waitFor([&] { return chunk->isGridReady(); }));
    chunk->detach();
}

TEST_F(EncodingFixture, AStaleGridTaskDoesNotMarkANewerEncoderReady)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    auto first = std::make_unique<WorkerGate>();
    chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk));
    // Queued between the dropped encoder's task and the new encoder's task.
    auto between = std::make_unique<WorkerGate>();
    // Drops the encoder while its task is still queued behind the first gate.
    chunk->detach();
    EXPECT_FALSE(chunk->isEncoding());
    chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk));

    first->open();
    // Reaching the second gate means the dropped encoder's task is over while the new one has not
    // started. A ready mark seen now could only come from the old task.
    ASSERT_TRUE(between->waitUntilEntered());
    EXPECT_FALSE(chunk->isGridReady());
    EXPECT_FALSE(chunk->tryEncodeIntoSVO());
    EXPECT_FALSE(chunk->purgeVoxels());
    between->open();
    ASSERT_TRUE(waitFor([&] { return chunk->isGridReady(); }));
    EXPECT_TRUE(chunk->tryEncodeIntoSVO());
    chunk->detach();
}

// The grid task copies blocks while the world thread widens the entries step by step, converts
// the chunk to raw ids and widens those up to 32 bits: the copy must never read storage that is
// being replaced (AddressSanitizer checks).
TEST_F(EncodingFixture, AGridTaskNeverReadsReplacedBlockStorage)
{
    // Larger ids used below, such as 1000, lie outside this table and count as air.
    registerTestBlocks(300);
    for (int round = 0; round < 50; ++round) {
        // Each round takes a fresh chunk, because the entries can be widened only once per chunk
        // and the overlap with the task differs from run to run.
        const ChunkHandle chunk = world.requestChunk({ 16 * round, 0, 0 }, nullptr, 0.0f);
        chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk));
        // Puts 127 different ids in 127 different places, for example id 127 at (15, 7, 0), so the
        // entries have to widen step by step.
        for (int id = 1; id < 128; ++id)
            chunk->setBlockId({ id % 16, id / 16, 0 }, id);
        chunk->setBlockId({ 0, 0, 1 }, 1000);
        // Each id needs one more bit than the last. The final one, 1 << 31, is negative as an int
        // and takes all 32 bits.
        for (int bit = 11; bit < 32; ++bit)
            chunk->setBlockId({ 1, 0, 1 }, static_cast<int>(1u << bit));
        ASSERT_TRUE(waitFor([&] { return chunk->isGridReady(); }));
        // An empty palette shows that the chunk now stores raw ids.
        EXPECT_TRUE(chunk->getPalette().empty());
        EXPECT_EQ(chunk->getBlockIdArray().getBitsPerEntry(), 32);
        EXPECT_TRUE(chunk->purgeVoxels());
    }
}

TEST_F(EncodingFixture, TheGridTaskPriorityIsThePlayersDistance)
{
    player->position = { 3.0, 4.0, 12.0 };
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    ChunkEncoder encoder(window, *chunk);
    // The distance from (3, 4, 12) to the chunk's origin is sqrt(9 + 16 + 144) = 13, which is then
    // divided by 512.
    EXPECT_FLOAT_EQ(encoder.getEncodingRelativeDeadline(), 13.0f / 512.0f);
}

TEST_F(EncodingFixture, MarkingAChunkDirtyMakesTheWindowEncodeItAgain)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk));
    ASSERT_TRUE(waitFor([&] { return chunk->isGridReady(); }));
    EXPECT_TRUE(chunk->tryEncodeIntoSVO());
    world.markChunkDirty({ 0, 0, 0 });
    // No chunk is loaded at this position, and marking it must not load one.
    world.markChunkDirty({ 16, 0, 0 });
    EXPECT_FALSE(world.getChunk({ 16, 0, 0 }, nullptr));
    EXPECT_TRUE(chunk->isDirty());
    // The dirty mark makes this call start a new task instead of reporting success, even though
    // the chunk was linked before.
    EXPECT_FALSE(chunk->tryEncodeIntoSVO());
    ASSERT_TRUE(waitFor([&] { return chunk->isGridReady(); }));
    EXPECT_TRUE(chunk->tryEncodeIntoSVO());
    chunk->detach();
}

TEST_F(EncodingFixture, AQueuedChunkWaitsForItsGridTask)
{
    // A weak pointer lets the test watch the chunk without keeping it loaded.
    std::weak_ptr<Chunk> weak;
    auto gate = std::make_unique<WorkerGate>();
    {
        const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
        chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(window, *chunk));
        weak = chunk.get();
    }
    // With its last handle gone the chunk is queued for purging, but repeated passes must leave it
    // there while its task is pending.
    world.housekeep();
    world.housekeep();
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 1u);
    EXPECT_TRUE(weak.lock()->isEncoding());
    gate.reset();
    ASSERT_TRUE(waitFor([&] {
        const std::shared_ptr<Chunk> chunk = weak.lock();
        return chunk && chunk->isGridReady();
    }));
    // One pass is enough once the grid is ready.
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 0u);
    EXPECT_EQ(world.getNumLoadedChunks(), 0u);
}

} // namespace quarrytide
