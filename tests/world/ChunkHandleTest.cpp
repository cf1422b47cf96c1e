/*
 * Checks how handles count the interest in a chunk and how the world's purge queue acts on that
 * count. A test asks a TestWorld for a chunk, copies, assigns or drops the handle, and calls
 * housekeep by hand to run a round of purging. A count that falls to zero queues the chunk, and a
 * later round frees it or, if it has been retained again, takes it off the queue. Shared pointers
 * do not count as interest, so the tests use them to look at a chunk whose handles are gone.
 */
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include <gtest/gtest.h>

#include "world/TestWorld.h"

namespace quarrytide {

TEST(ChunkHandleTest, ARequestedChunkIsReleasedOnlyWhenReadyAndFromALaterRound)
{
    TestWorld world;
    world.loadChunksAtOnce = false;
    std::weak_ptr<Chunk> weak;
    {
        const ChunkHandle handle = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
        EXPECT_EQ(handle->retainCount, 1);
        weak = handle.get();
    }
    // The world still owns the chunk although its last handle is gone. This strong pointer also
    // keeps it readable after the purge, which the last checks need.
    const std::shared_ptr<Chunk> chunk = weak.lock();
    EXPECT_EQ(chunk->retainCount, 0);
    EXPECT_TRUE(chunk->inPurgeQueue);
    EXPECT_EQ(world.getPurgeQueueSize(), 1u);

    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 1u);
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 1u) << "a chunk still loading stays";
    chunk->markLoadingComplete(world);
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 0u);
    EXPECT_FALSE(chunk->inPurgeQueue);
    EXPECT_EQ(world.getNumLoadedChunks(), 0u);
    EXPECT_FALSE(world.getChunk({ 0, 0, 0 }, nullptr));
    EXPECT_FALSE(chunk->getNode());
}

TEST(ChunkHandleTest, CopiesCountAndTheLastOneQueuesOnce)
{
    TestWorld world;
    std::shared_ptr<Chunk> chunk;
    {
        const ChunkHandle first = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
        chunk = first;
        {
            const ChunkHandle second = first;
            EXPECT_EQ(chunk->retainCount, 2);
            EXPECT_TRUE(second == first);
            EXPECT_EQ(&*second, chunk.get());
        }
        EXPECT_EQ(chunk->retainCount, 1);
        EXPECT_EQ(world.getPurgeQueueSize(), 0u);
    }
    EXPECT_EQ(chunk->retainCount, 0);
    EXPECT_EQ(world.getPurgeQueueSize(), 1u);
}

TEST(ChunkHandleTest, AChunkRequestedAgainWhileQueuedLeavesTheQueueWithItsContent)
{
    TestWorld world;
    // The temporary handle dies at the end of this statement, so the count goes from 1 to 0 and
    // the chunk is queued with its block written.
    world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f)->setBlockId({ 1, 1, 1 }, 4);
    ASSERT_EQ(world.getPurgeQueueSize(), 1u);
    const ChunkHandle again = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 0u);
    EXPECT_FALSE(again->inPurgeQueue);
    EXPECT_EQ(again->getBlockId({ 1, 1, 1 }), 4);
    // A single recorded request shows that the second call found the queued chunk instead of
    // loading it again.
    EXPECT_EQ(world.requests.size(), 1u);
}

TEST(ChunkHandleTest, AssignmentMovesTheInterestAndSelfAssignmentQueues)
{
    TestWorld world;
    ChunkHandle handle = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const ChunkHandle other = world.requestChunk({ 16, 0, 0 }, nullptr, 0.0f);
    const std::shared_ptr<Chunk> first = handle;
    handle = other;
    EXPECT_EQ(first->retainCount, 0);
    EXPECT_TRUE(first->inPurgeQueue);
    EXPECT_EQ(other->retainCount, 2);

    const ChunkHandle& alias = handle;
    handle = other;
    EXPECT_EQ(other->retainCount, 2);

    ChunkHandle single = world.requestChunk({ 32, 0, 0 }, nullptr, 0.0f);
    const ChunkHandle& self = single;
    // Self-assignment releases before it retains: the count goes 1, 0, 1, and the zero queues the
    // chunk. The flag stays set on the retained chunk until housekeep clears it.
    single = self;
    EXPECT_EQ(single->retainCount, 1);
    EXPECT_TRUE(single->inPurgeQueue);
    world.housekeep();
    EXPECT_FALSE(single->inPurgeQueue);
    EXPECT_EQ(single->retainCount, 1);
    (void)alias;
}

TEST(ChunkHandleTest, AChunkThatMayNotBePurgedStaysQueuedAcrossRounds)
{
    TestWorld world;
    world.allowPurge = false;
    world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    // Two rounds are enough to free a ready chunk when purging is allowed, so five show that the
    // refusal holds.
    for (int round = 0; round < 5; ++round)
        world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 1u);
    world.allowPurge = true;
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 0u);
}

TEST(ChunkHandleTest, AReleasedChunkIsBuiltAnewWhenRequestedAgain)
{
    TestWorld world;
    std::weak_ptr<Chunk> old = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f).get();
    world.housekeep();
    world.housekeep();
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(world.getChunk({ 0, 0, 0 }, nullptr));
    const ChunkHandle again = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    EXPECT_EQ(world.requests.size(), 2u);
    EXPECT_EQ(again->retainCount, 1);
    EXPECT_EQ(world.getNumLoadedChunks(), 1u);
}

TEST(ChunkHandleTest, AHandleThatOutlivesItsWorldIsDroppedWithoutTouchingIt)
{
    // The world lives in memory of the test's own, so that what is left of it after its end can be
    // spoilt on purpose: a release that reached into it would meet garbage and crash.
    struct alignas(TestWorld) Storage {
        unsigned char bytes[sizeof(TestWorld)];
    };
    const auto storage = std::make_unique<Storage>();
    TestWorld* const world = new (storage->bytes) TestWorld;
    std::optional<ChunkHandle> kept = world->requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    std::optional<ChunkHandle> copy = *kept;
    const std::shared_ptr<Chunk> chunk = *kept;
    copy.reset();
    EXPECT_EQ(chunk->retainCount, 1);
    // An object made by placement new needs its destructor called by hand; the unique_ptr frees
    // just the raw bytes.
    world->~TestWorld();
    std::memset(storage->bytes, 0xA5, sizeof(storage->bytes));
    // The count must still fall to 0, but with the world gone there is no queue to join, so the
    // flag stays false.
    kept.reset();
    EXPECT_EQ(chunk->retainCount, 0);
    EXPECT_FALSE(chunk->inPurgeQueue);
}

} // namespace quarrytide
