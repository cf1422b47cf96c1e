// The voxel tree's CPU side: node reuse, collapsing uniform nodes, the block leaf table, and the
// growth and dispatch rules of its GPU mirror, which are pure arithmetic.

#include <gtest/gtest.h>

#include <vector>

#include "blocks/BlockAtlas.h"
#include "blocks/BlockSprite.h"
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

// The leaf and its level that the shaders' descent from the node, taken as a block's node
// (level 3), finds at the voxel offset: a child index past the array reads as 0, and a node still
// above its leaf at level 0 as air.
uint32_t descendInBlock(const std::vector<VoxelTree::Node>& nodes, uint32_t ref, glm::uvec3 offset)
{
    uint32_t level = 3;
    while (!(ref & VoxelTree::voxelBit)) {
        if (level == 0)
            return air;
        --level;
        const glm::uvec3 bits = (offset >> level) & 1u;
        ref = ref < nodes.size() ? nodes[ref][bits.x + 2 * bits.y + 4 * bits.z] : 0u;
    }
    return ref | level << VoxelTree::leafLevelShift;
}

BlockSprite spriteOf(std::initializer_list<std::pair<glm::ivec3, RGBABytes>> voxels, int frames = 1)
{
    BlockSprite sprite;
    for (int i = 0; i < frames; ++i)
        sprite.addFrame()->fill(RGBABytes {});
    for (const auto& [position, colour] : voxels)
        sprite.frames[0].colormap.at(position) = colour;
    return sprite;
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

TEST(VoxelTree, TheBlockLeafTableHoldsTheLeafAndLevelADescentFindsAtEveryVoxelOfEveryNode)
{
    constexpr RGBABytes red { 255, 0, 0, 255 };
    constexpr RGBABytes glass { 200, 220, 255, 80 };
    BlockAtlas atlas;
    // Leaves at levels 0, 1 and 2 below one block's node.
    const uint32_t lone = atlas.addSprite(spriteOf({ { { 5, 2, 7 }, red } }));
    // A uniform octant: the lower half in x one leaf at level 2 per octant.
    BlockSprite half;
    half.addFrame()->fill(RGBABytes {});
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x)
                half.frames[0].colormap.at({ x, y, z }) = glass;
    const uint32_t halfNode = atlas.addSprite(half);
    // An animated voxel: its reference carries the frame count.
    BlockSprite blinking = spriteOf({ { { 1, 1, 1 }, red }, { { 6, 0, 3 }, glass } }, 2);
    blinking.frames[1].colormap.at({ 1, 1, 1 }) = glass;
    const uint32_t animated = atlas.addSprite(blinking);

    std::vector<VoxelTree::Node> nodes = atlas.getAtlasNodes();
    // Hand-built trees may hold what the atlas never makes: a chain of nodes four deep below a
    // block's node (malformed: air at level 0) and a child past the array.
    const uint32_t chain = static_cast<uint32_t>(nodes.size());
    nodes.push_back(filledWith(chain + 1));
    nodes.push_back(filledWith(chain + 2));
    nodes.push_back(filledWith(chain + 3));
    nodes.push_back(filledWith(stone));
    nodes.push_back(filledWith(1000000));

    const std::vector<uint32_t> table = VoxelTree::blockLeafTable(nodes);
    ASSERT_EQ(table.size(), nodes.size() * VoxelTree::blockVoxels);
    int mismatches = 0;
    for (uint32_t node = 0; node < nodes.size(); ++node)
        for (uint32_t voxel = 0; voxel < VoxelTree::blockVoxels; ++voxel) {
            const glm::uvec3 offset(voxel & 7u, (voxel >> 3) & 7u, voxel >> 6);
            const uint32_t expected = descendInBlock(nodes, node, offset);
            if (table[node * VoxelTree::blockVoxels + voxel] != expected && ++mismatches <= 5)
                ADD_FAILURE() << "node " << node << " voxel " << voxel << ": " << std::hex
                              << table[node * VoxelTree::blockVoxels + voxel] << " where the descent finds "
                              << expected;
        }
    EXPECT_EQ(mismatches, 0);

    // The cases above are there: each level, a frame count, air below the malformed chain.
    const auto at = [&](uint32_t node, glm::uvec3 offset) {
        return table[node * VoxelTree::blockVoxels + offset.x + 8 * offset.y + 64 * offset.z];
    };
    const uint32_t levelBits = VoxelTree::leafLevelBits;
    EXPECT_EQ(at(lone, { 5, 2, 7 }) & levelBits, 0u);
    EXPECT_NE(at(lone, { 5, 2, 7 }), at(lone, { 4, 2, 7 }));
    EXPECT_EQ(at(lone, { 4, 2, 7 }) & ~levelBits, air);
    EXPECT_EQ(at(lone, { 0, 0, 0 }), air | 2u << VoxelTree::leafLevelShift);
    EXPECT_EQ(at(halfNode, { 3, 7, 7 }), at(halfNode, { 0, 4, 4 }));
    EXPECT_EQ(at(halfNode, { 3, 7, 7 }) & levelBits, 2u << VoxelTree::leafLevelShift);
    EXPECT_EQ(at(animated, { 1, 1, 1 }) >> 28, 0x8u | 1u) << "two frames";
    EXPECT_EQ(at(chain, { 3, 3, 3 }), air);
    EXPECT_EQ(at(chain + 4, { 0, 0, 0 }), air) << "past the array reads node 0, air";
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

// The distance from a point to a changed cube, in voxels, is taken to the cube's nearest repeat:
// the tree repeats every rootSide voxels, and the camera's voxel wraps like the cube's corner.
TEST(VoxelTree, TheDistanceToAChangedCubeIsToItsNearestRepeat)
{
    constexpr uint32_t period = VoxelTree::rootSide;
    struct Case {
        const char* name;
        glm::uvec3 voxel;
        glm::vec3 fraction;
        VoxelTree::Cube cube;
        double distance;
    };
    const Case cases[] = {
        { "inside", { 100, 100, 100 }, { 0.5f, 0.5f, 0.5f }, { { 96, 96, 96 }, 8 }, 0.0 },
        { "ahead on one axis", { 0, 0, 0 }, { 0.5f, 0.0f, 0.0f }, { { 10, 0, 0 }, 4 }, 9.5 },
        { "behind on one axis", { 20, 0, 0 }, { 0.0f, 0.0f, 0.0f }, { { 10, 0, 0 }, 4 }, 6.0 },
        { "off a corner", { 0, 0, 0 }, { 0.0f, 0.0f, 0.0f }, { { 3, 4, 0 }, 8 }, 5.0 },
        // The point just below 0 (a negative coordinate) and the cube at the period's top end.
        { "across the wrap", { 0xFFFFFFFEu, 5, 5 }, { 0.0f, 0.0f, 0.0f }, { { period - 16, 0, 0 }, 8 }, 6.0 },
        { "a repeat one period on", { 3 * period + 50, 0, 0 }, { 0.0f, 0.0f, 0.0f }, { { 40, 0, 0 }, 8 }, 2.0 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VoxelTree::distanceToCube(c.voxel, c.fraction, c.cube), c.distance, 1e-6) << c.name;
}

// Changes made while a region lives are pending as its cube, widened where the region was told
// so; those made outside any region may lie anywhere. A region that changed nothing adds no cube.
TEST(VoxelTree, ChangesArePendingAsTheCubesOfTheirRegions)
{
    VoxelTree tree(smallAtlas());
    const VoxelTree::Cube small { { 64, 128, 0 }, 8 };
    const VoxelTree::Cube large { { 0, 128, 0 }, 128 };
    {
        VoxelTree::ChangedRegion region(tree, small);
    }
    EXPECT_TRUE(tree.getPendingChangeCubes().empty());
    uint32_t node = 0;
    {
        VoxelTree::ChangedRegion region(tree, small);
        node = tree.createNode(stone);
        region.widen({ { 64, 128, 0 }, 4 });
    }
    {
        VoxelTree::ChangedRegion region(tree, small);
        tree.setChildNode(node, 1, air);
        region.widen(large);
    }
    EXPECT_EQ(tree.getPendingChangeCubes(), (std::vector<VoxelTree::Cube> { small, large }));
    EXPECT_FALSE(tree.hasPendingChangeAnywhere());
    tree.setChildNode(node, 2, air);
    EXPECT_TRUE(tree.hasPendingChangeAnywhere());
}

} // namespace quarrytide
