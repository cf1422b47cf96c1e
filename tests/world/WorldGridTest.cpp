/*
 * Drives the chunk grid through a TestWorld and checks which nodes and chunks it creates, counts,
 * finds and cuts. The grid is a tree from one root at level 7 down to leaves at level 0, each leaf
 * with one chunk 16 blocks wide. The world records what happens: createdNodes lists the nodes in
 * the order they were made, requests the chunks newly asked for with their priority. A chunk's
 * retainCount is raised either by a handle from requestChunk or by updateChunkCountsWithinBox, and
 * reaching zero through the latter puts the chunk in the purge queue.
 */
#include <climits>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "world/TestWorld.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
BoundingBox<int> boxOf(glm::ivec3 min, glm::ivec3 max) { return { min, max }; }

// The pointers are weak, so the nodes must still be in the tree when this is called: lock() on an
// expired one gives null.
std::vector<int> levelsOf(const std::vector<std::weak_ptr<WorldGridNode>>& nodes)
{
    std::vector<int> levels;
    for (const auto& node : nodes)
        levels.push_back(node.lock()->getLevel());
    return levels;
}
} // namespace

TEST(WorldGridTest, NegativePositionsFindTheirChunkNodesAndDirectories)
{
    TestWorld world;
    const ChunkHandle handle = world.requestChunk({ -16, -16, -16 }, nullptr, 0.0f);
    EXPECT_EQ(handle->getBase(), glm::ivec3(-16, -16, -16));

    const std::shared_ptr<WorldGridNode> leaf = handle->getNode();
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->getLevel(), 0);
    EXPECT_EQ(leaf->getBaseDir(), "wgrid/lvl0/x-16/y-16/z-16");
    EXPECT_EQ(handle->getGridFilePath(), "wgrid/lvl0/x-16/y-16/z-16/grid.dat");
    // Bases round down, not toward zero: at a width of 256, -16 belongs to the node at -256.
    const std::shared_ptr<WorldGridNode> levelOne = leaf->getParent();
    EXPECT_EQ(levelOne->getBase(), glm::ivec3(-256, -256, -256));
    EXPECT_EQ(levelOne->getBaseDir(), "wgrid/lvl1/x-256/y-256/z-256");

    const std::shared_ptr<WorldGridNode> root = world.getRootNode();
    // Each axis has 16 children, and -1 falls into the last on all three: 15 + 15 * 16 + 15 * 256
    // = 4095.
    EXPECT_EQ(root->getChildIndex({ -1, -1, -1 }), 4095u);
    EXPECT_EQ(root->getChildIndex({ 0, 0, 0 }), 0u);
    EXPECT_TRUE(root->getChild(4095));
    EXPECT_FALSE(root->getChild(0));
    // The leaf covers -16 to -1 on each axis, so 0 already belongs to its neighbour.
    EXPECT_TRUE(leaf->containsPos({ -1, -1, -1 }));
    EXPECT_FALSE(leaf->containsPos({ 0, -1, -1 }));
}

TEST(WorldGridTest, DirectoriesNameLevelAndSignedBase)
{
    TestWorld world;
    const ChunkHandle handle = world.requestChunk({ -16, 32, 0 }, nullptr, 0.0f);
    EXPECT_EQ(handle->getNode()->getBaseDir(), "wgrid/lvl0/x-16/y32/z0");
    // Each axis rounds by itself: x from -16 down to -256, y from 32 down to 0.
    EXPECT_EQ(handle->getNode()->getParent()->getBaseDir(), "wgrid/lvl1/x-256/y0/z0");
    const ChunkHandle other = world.requestChunk({ 32, -16, 0 }, nullptr, 0.0f);
    EXPECT_EQ(other->getGridFilePath(), "wgrid/lvl0/x32/y-16/z0/grid.dat");
}

TEST(WorldGridTest, GetChunkOnAnEmptyGridCreatesOnlyTheRoot)
{
    TestWorld world;
    // A lookup answers null for a missing chunk and leaves only the root behind, with no lower
    // node made and no chunk asked for.
    EXPECT_FALSE(world.getChunk({ 0, 0, 0 }, nullptr));
    EXPECT_EQ(levelsOf(world.createdNodes), std::vector<int>({ 7 }));
    EXPECT_TRUE(world.requests.empty());
}

TEST(WorldGridTest, RequestCreatesEightNodesTopDownAndOneChunk)
{
    TestWorld world;
    const ChunkHandle first = world.requestChunk({ 48, 64, 80 }, nullptr, 0.25f);
    EXPECT_EQ(levelsOf(world.createdNodes), std::vector<int>({ 7, 6, 5, 4, 3, 2, 1, 0 }));
    ASSERT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(world.requests[0].priority, 0.25f);
    EXPECT_EQ(first->retainCount, 1);
    EXPECT_EQ(world.getNumLoadedChunks(), 1u);

    // The last block of the same chunk, since 48 + 15 = 63 on x. The second handle therefore only
    // raises the count, and its priority of 0.5 is not recorded as a new request.
    const ChunkHandle second = world.requestChunk({ 63, 79, 95 }, nullptr, 0.5f);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(world.createdNodes.size(), 8u);
    EXPECT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(first->retainCount, 2);
    EXPECT_EQ(world.getChunk({ 48, 64, 80 }, nullptr), first.get());
}

TEST(WorldGridTest, HintsFindNearbyChunksThroughTheirAncestors)
{
    TestWorld world;
    const ChunkHandle near = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const ChunkHandle far = world.requestChunk({ 4096, 0, 0 }, nullptr, 0.0f);
    const std::shared_ptr<WorldGridNode> hint = near->getNode();
    // The hint's leaf ends at x 15 and its parent at 255, so the search has to climb from the hint
    // before it can come down to x 4096.
    EXPECT_EQ(world.getChunk({ 4096, 0, 0 }, hint), far.get());
    EXPECT_FALSE(world.getChunk({ 16, 0, 0 }, hint));
    const ChunkHandle neighbour = world.requestChunk({ 16, 0, 0 }, hint, 0.0f);
    EXPECT_EQ(neighbour->getNode()->getParent(), hint->getParent());
}

TEST(WorldGridTest, BoxesCountTheChunksTheyOverlap)
{
    struct Case {
        BoundingBox<int> box;
        size_t chunks;
    };
    // The box's max is exclusive: 16 stays within the first chunk and 17 reaches the second, while
    // an axis with max at or below min covers nothing. From -8 to 8 touches two chunks per axis,
    // so 2 * 2 * 2 = 8. The box from 250 to 262 crosses 256, where the level-one node changes as
    // well.
    const Case cases[] = {
        { boxOf({ 0, 0, 0 }, { 16, 16, 16 }), 1 },
        { boxOf({ 0, 0, 0 }, { 17, 16, 16 }), 2 },
        { boxOf({ 0, 0, 0 }, { 0, 16, 16 }), 0 },
        { boxOf({ 0, 0, 0 }, { 16, 16, 0 }), 0 },
        { boxOf({ 5, 5, 5 }, { 3, 16, 16 }), 0 },
        { boxOf({ -8, -8, -8 }, { 8, 8, 8 }), 8 },
        { boxOf({ 250, 0, 0 }, { 262, 1, 1 }), 2 },
        // Near both ends of the coordinate range: node extents pass 2^31 there.
        { boxOf({ INT_MAX - 20, 0, 0 }, { INT_MAX, 1, 1 }), 2 },
        { boxOf({ INT_MIN, INT_MIN, INT_MIN }, { INT_MIN + 16, INT_MIN + 1, INT_MIN + 1 }), 1 },
        { boxOf({ INT_MAX - 40, INT_MAX - 1, INT_MAX - 1 }, { INT_MAX, INT_MAX, INT_MAX }), 3 },
    };
    for (const Case& testCase : cases) {
        TestWorld world;
        world.getGrid().updateChunkCountsWithinBox(world, testCase.box, 1);
        EXPECT_EQ(world.requests.size(), testCase.chunks)
            << testCase.box.min.x << " " << testCase.box.max.x << " " << testCase.box.max.z;
        // No handle holds these chunks, so the count from the box alone keeps them, and a count of
        // 1 shows that none was visited twice.
        for (const TestWorld::Request& request : world.requests)
            EXPECT_EQ(request.chunk.lock()->retainCount, 1);
    }
}

TEST(WorldGridTest, BoxPriorityIsTheDistanceFromItsCentre)
{
    TestWorld world;
    world.getGrid().updateChunkCountsWithinBox(world, boxOf({ 0, 0, 0 }, { 32, 16, 16 }), 1);
    ASSERT_EQ(world.requests.size(), 2u);
    // Centre (16, 8, 8): the chunk at x 0 is sqrt(16² + 64 + 64) away, the one at x 16 sqrt(128).
    EXPECT_FLOAT_EQ(world.requests[0].priority, std::sqrt(384.0f) / 512.0f);
    // Distances run to the chunk's base corner and are divided by 512.
    EXPECT_FLOAT_EQ(world.requests[1].priority, std::sqrt(128.0f) / 512.0f);

    // Here min + max does not fit an int. A centre that wrapped round would lie about 2^31 blocks
    // away and give a priority in the millions, where the true one is near 0.03.
    TestWorld edge;
    edge.getGrid().updateChunkCountsWithinBox(edge, boxOf({ INT_MAX - 15, 0, 0 }, { INT_MAX, 16, 16 }), 1);
    ASSERT_EQ(edge.requests.size(), 1u);
    EXPECT_GT(edge.requests[0].priority, 0.0f);
    EXPECT_LT(edge.requests[0].priority, 1.0f);
}

TEST(WorldGridTest, CountingABoxDownQueuesEachChunkThatReachesZero)
{
    TestWorld world;
    // Covers the four chunks at x -32, -16, 0 and 16.
    const BoundingBox<int> box = boxOf({ -20, 0, 0 }, { 20, 16, 16 });
    world.getGrid().updateChunkCountsWithinBox(world, box, 1);
    ASSERT_EQ(world.requests.size(), 4u);
    // A second count on the chunk at x 0: counting the box down takes it from 2 to 1, so it stays
    // out of the queue while the other three reach zero.
    const ChunkHandle held = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const size_t nodes = world.createdNodes.size();

    world.getGrid().updateChunkCountsWithinBox(world, box, -1);
    // Counting down walks the nodes that exist and must not create any.
    EXPECT_EQ(world.createdNodes.size(), nodes);
    EXPECT_EQ(world.getPurgeQueueSize(), 3u);
    EXPECT_EQ(held->retainCount, 1);
    EXPECT_FALSE(held->inPurgeQueue);
    for (const auto& chunk : world.getPurgeQueue())
        EXPECT_EQ(chunk->retainCount, 0);
}

TEST(WorldGridTest, PurgeCutsChildlessNodesUpToTheRoot)
{
    TestWorld world;
    std::weak_ptr<WorldGridNode> leaf;
    {
        const ChunkHandle a = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
        const ChunkHandle b = world.requestChunk({ 16, 0, 0 }, nullptr, 0.0f);
        leaf = a->getNode();
        const std::shared_ptr<WorldGridNode> levelOne = a->getNode()->getParent();
        // A node that still has children ignores the call.
        levelOne->purge();
        EXPECT_EQ(levelOne->getChildCount(), 2u);
        EXPECT_TRUE(levelOne->getParent());
        a->getNode()->purge();
        EXPECT_EQ(levelOne->getChildCount(), 1u);
        EXPECT_TRUE(levelOne->getParent());
        // Cutting the last leaf leaves its parent childless, so that one is cut in turn, and so on
        // up to the root, which stays.
        b->getNode()->purge();
        EXPECT_FALSE(levelOne->getParent());
    }
    EXPECT_EQ(world.getRootNode()->getChildCount(), 0u);
    // The handles and levelOne went out of scope above, and the tree no longer refers to the leaf,
    // so nothing keeps it alive.
    EXPECT_TRUE(leaf.expired());
    EXPECT_FALSE(world.getChunk({ 0, 0, 0 }, nullptr));
}

TEST(WorldGridTest, ANodeIsReadyOnceItAndEveryAncestorHaveLoaded)
{
    TestWorld world;
    world.loadNodesAtOnce = false;
    const ChunkHandle handle = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const std::shared_ptr<WorldGridNode> leaf = handle->getNode();
    // The leaf alone has loaded; its seven ancestors have not, which holds back both the node and
    // its chunk.
    leaf->markLoaded();
    EXPECT_FALSE(leaf->isReady());
    EXPECT_FALSE(handle->isReady());
    for (const auto& node : world.createdNodes)
        node.lock()->markLoaded();
    EXPECT_TRUE(leaf->isReady());
    EXPECT_TRUE(handle->isReady());

    TestWorld orphanWorld;
    orphanWorld.loadNodesAtOnce = false;
    const ChunkHandle orphan = orphanWorld.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const std::shared_ptr<WorldGridNode> orphanLeaf = orphan->getNode();
    orphanLeaf->markLoaded();
    // Once cut from its parent, a node has no ancestors to wait for, and its own load is enough.
    orphanLeaf->purge();
    EXPECT_FALSE(orphanLeaf->getParent());
    EXPECT_TRUE(orphanLeaf->isReady());
}

} // namespace quarrytide
