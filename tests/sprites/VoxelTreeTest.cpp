// The voxel tree's CPU side: node reuse, collapsing uniform nodes, and the growth and dispatch
// rules of its GPU mirror, which are pure arithmetic.

#include <gtest/gtest.h>

#include <vector>

#include "sprites/VoxelTree.h"

namespace quarrytide {

namespace {
constexpr uint32_t air = VoxelTree::air;
constexpr uint32_t stone = 0x80000005u;

VoxelTree::Node filledWith(uint32_t ref) { return { ref, ref, ref, ref, ref, ref, ref, ref }; }

// An atlas of a root and nine more nodes, so the world's first own node is 10.
std::vector<VoxelTree::Node> smallAtlas()
{
    std::vector<VoxelTree::Node> atlas(10, filledWith(stone));
    atlas[0] = filledWith(air);
    return atlas;
}
} // namespace

TEST(VoxelTree, StartsAsTheAtlasAndReusesReleasedNodesLastFirst)
{
    VoxelTree tree(smallAtlas());
    EXPECT_EQ(tree.getNodesInUse(), 10u);
    EXPECT_EQ(tree.getNodes(), smallAtlas());

    tree.releaseNode(5);
    tree.releaseNode(9);
    EXPECT_EQ(tree.getNodesInUse(), 8u);
    EXPECT_EQ(tree.createNode(air), 9u);
    EXPECT_EQ(tree.createNode(air), 5u);
    EXPECT_EQ(tree.createNode(air), 10u);
    EXPECT_EQ(tree.getNodes()[5], filledWith(air)) << "a reused node is overwritten";
    EXPECT_EQ(tree.getNodesInUse(), 11u);

    tree.setChildNode(10, 3, stone);
    EXPECT_EQ(tree.getChildNode(10, 3), stone);
    EXPECT_EQ(tree.getChildNode(10, 2), air);
    EXPECT_EQ(tree.getQueuedUpdateCount(), 0u);
}

TEST(VoxelTree, AnEmptyAtlasGivesALoneAirRoot)
{
    const VoxelTree tree({});
    ASSERT_EQ(tree.getNodes().size(), 1u);
    EXPECT_EQ(tree.getNodes()[0], filledWith(air));
}

TEST(VoxelTree, ReleasesOnlyNodesOfOneVoxelReference)
{
    VoxelTree tree(smallAtlas());
    const uint32_t allAir = tree.createNode(air);
    const uint32_t allNodeSeven = tree.createNode(7);
    const uint32_t mixed = tree.createNode(stone);
    tree.setChildNode(mixed, 6, air);

    EXPECT_EQ(tree.releaseNodeIfUniform(allAir), air);
    EXPECT_EQ(tree.createNode(stone), allAir) << "the collapsed node was released";
    const uint64_t inUse = tree.getNodesInUse();
    EXPECT_EQ(tree.releaseNodeIfUniform(allNodeSeven), allNodeSeven)
        << "eight equal node indices stand for a smaller cube and stay";
    EXPECT_EQ(tree.releaseNodeIfUniform(mixed), mixed);
    EXPECT_EQ(tree.releaseNodeIfUniform(stone), stone);
    EXPECT_EQ(tree.getNodesInUse(), inUse);
}

// Nodes live in pages of 65,536: an atlas that fills more than one page, and nodes created
// past two more page ends, each keep their own contents, and a released node on an earlier page
// is reused before the array grows.
TEST(VoxelTree, NodesAcrossPageEndsKeepTheirContents)
{
    const auto nodeOf = [](uint32_t i) { return filledWith(0x80000000u | i); };
    std::vector<VoxelTree::Node> atlas;
    for (uint32_t i = 0; i < VoxelTree::pageNodes + 10; ++i)
        atlas.push_back(nodeOf(i));
    VoxelTree tree(atlas);
    EXPECT_EQ(tree.getPageCount(), 2u);
    for (uint32_t i = VoxelTree::pageNodes + 10; i < 3 * VoxelTree::pageNodes + 5; ++i)
        ASSERT_EQ(tree.createNode(nodeOf(i)), i);
    EXPECT_EQ(tree.getPageCount(), 4u);
    tree.releaseNode(VoxelTree::pageNodes - 1);
    EXPECT_EQ(tree.createNode(stone), VoxelTree::pageNodes - 1);
    tree.setChildNode(2 * VoxelTree::pageNodes, 7, stone);

    const std::vector<VoxelTree::Node> nodes = tree.getNodes();
    ASSERT_EQ(nodes.size(), 3 * VoxelTree::pageNodes + 5);
    int wrong = 0;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        VoxelTree::Node expected = i == VoxelTree::pageNodes - 1 ? filledWith(stone) : nodeOf(i);
        if (i == 2 * VoxelTree::pageNodes)
            expected[7] = stone;
        wrong += nodes[i] != expected || tree.getNode(i) != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(VoxelTree, GpuCapacityGrowsByDoublingThenBySteps)
{
    struct Case {
        uint64_t capacity;
        uint64_t nodes;
        uint64_t grown;
    };
    const Case cases[] = {
        { 262'144, 262'144, 524'288 },
        { 262'144, 300'000, 524'288 },
        { 262'144, 1'000'000, 1'048'576 },
        { 16'777'216, 20'000'000, 33'554'432 },
        { 33'554'432, 33'554'432, 50'331'648 },
        { 33'554'432, 40'000'000, 50'331'648 },
        { 33'554'432, 60'000'000, 67'108'864 },
        { 262'144, 100, 262'144 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoxelTree::grownCapacity(c.capacity, c.nodes), c.grown) << c.capacity << " for " << c.nodes;
}

TEST(VoxelTree, UpdatePassesSplitAtTheDeviceGroupLimit)
{
    using D = VoxelTree::Dispatch;
    struct Case {
        uint64_t records;
        uint32_t limit;
        std::vector<D> dispatches;
    };
    const Case cases[] = {
        { 0, 65'535, {} },
        { 1, 65'535, { D { 0, 1 } } },
        { 64, 65'535, { D { 0, 1 } } },
        { 65, 65'535, { D { 0, 2 } } },
        { 70'000, 65'535, { D { 0, 1'024 }, D { 65'535, 70 } } },
        { 131'070, 65'535, { D { 0, 1'024 }, D { 65'535, 1'024 } } },
        { 200, 128, { D { 0, 2 }, D { 128, 2 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoxelTree::planDispatches(c.records, c.limit), c.dispatches) << c.records << " / " << c.limit;
}

} // namespace quarrytide
