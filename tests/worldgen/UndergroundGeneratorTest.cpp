/*
 * Checks how ore clusters and marble end up in chunks below the surface. generateCluster is first
 * driven by hand with known clusters, then getClustersBasedInChunk is asked what it plans for a
 * chunk, and finally generate runs on whole chunks. The helpers turn a chunk into a sorted list of
 * positions or a set of ids, so a result can be compared in one step. Chunks at z -16 are filled
 * by the test beforehand, because generate only replaces stone there, while deeper chunks get
 * their stone from generate itself.
 */
#include "worldgen/UndergroundGenerator.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

using UndergroundTest = WorldgenFixture;

namespace {
// Returns world positions in rising z, then y, then x. Callers compare the list directly with one
// sorted by lessPosition, so the loop order has to match that function.
std::vector<glm::ivec3> positionsHolding(const Chunk& chunk, int blockId)
{
    std::vector<glm::ivec3> out;
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (chunk.getBlockId({ x, y, z }) == blockId)
                    out.push_back(chunk.getBase() + glm::ivec3(x, y, z));
            }
        }
    }
    return out;
}

// The index packs x into the low four bits, y into the next four and z above them: 0x321 is x 1, y
// 2, z 3.
std::set<int> idsIn(const Chunk& chunk)
{
    std::set<int> ids;
    for (int index = 0; index < Chunk::numBlocks; ++index)
        ids.insert(chunk.getBlockId({ index & 15, (index >> 4) & 15, index >> 8 }));
    return ids;
}

// glm vectors have no ordering of their own; comparing z first gives the scan order of
// positionsHolding.
bool lessPosition(glm::ivec3 a, glm::ivec3 b) { return std::tie(a.z, a.y, a.x) < std::tie(b.z, b.y, b.x); }
} // namespace

TEST_F(UndergroundTest, ClustersGrowAsBallsOfWholeRadius)
{
    UndergroundGenerator& underground = makeGenerator(1).undergroundGenerator;
    const int copper = id("main:stoneCopperOre");
    // The centre is in the middle of the chunk, so none of the three sizes is cut off at a side.
    const glm::ivec3 center(8, 8, -152);
    for (const int size : { 1, 7, 8 }) {
        std::shared_ptr<Chunk> chunk = makeChunk({ 0, 0, -160 });
        fillChunk(*chunk, id("main:stone"));
        underground.generateCluster(*chunk, { copper, size, center, GeneratorNode(0) });
        std::vector<glm::ivec3> cells = { center };
        // A cluster grows one whole radius at a time: size 1 is the centre and size 7 adds the six
        // direct neighbours.
        if (size >= 7) {
            for (const glm::ivec3 step : { glm::ivec3(-1, 0, 0), glm::ivec3(1, 0, 0), glm::ivec3(0, -1, 0),
                     glm::ivec3(0, 1, 0), glm::ivec3(0, 0, -1), glm::ivec3(0, 0, 1) })
                cells.push_back(center + step);
        }
        // The eighth cell already belongs to radius 2, and the lowest cell of that ball comes
        // first. Diagonal neighbours such as (1, 1, 0), about 1.41 away, are not part of radius 1.
        if (size == 8)
            cells.push_back(center + glm::ivec3(0, 0, -2));
        std::sort(cells.begin(), cells.end(), lessPosition);
        EXPECT_EQ(positionsHolding(*chunk, copper), cells) << size;
    }

    // A cluster centred next to the chunk sets only the cells that fall into it.
    std::shared_ptr<Chunk> neighbour = makeChunk({ 16, 0, -160 });
    fillChunk(*neighbour, id("main:stone"));
    // The centre at x 15 is one block outside this chunk, and of its seven cells only the
    // neighbour at x 16 is inside.
    underground.generateCluster(*neighbour, { copper, 7, { 15, 8, -152 }, GeneratorNode(0) });
    EXPECT_EQ(positionsHolding(*neighbour, copper), std::vector<glm::ivec3> { glm::ivec3(16, 8, -152) });
}

TEST_F(UndergroundTest, DeepClustersOverwriteOreShallowOnesOnlyStone)
{
    UndergroundGenerator& underground = makeGenerator(1).undergroundGenerator;
    const int iron = id("main:ironOre");
    const int gold = id("main:goldOre");
    // These two neighbouring chunk layers lie on either side of the change of rule: at -80 a
    // cluster replaces whatever it meets, at -64 only stone.
    for (const int originZ : { -80, -64 }) {
        std::shared_ptr<Chunk> chunk = makeChunk({ 0, 0, originZ });
        fillChunk(*chunk, id("main:stone"));
        chunk->setBlockId({ 9, 8, 8 }, id("main:dirt"));
        const glm::ivec3 center(8, 8, originZ + 8);
        // The single iron block goes in first so that the gold cluster, which covers it and the
        // dirt beside it, meets both kinds of obstacle.
        underground.generateCluster(*chunk, { iron, 1, center, GeneratorNode(0) });
        underground.generateCluster(*chunk, { gold, 7, center, GeneratorNode(0) });
        const bool deep = originZ == -80;
        EXPECT_EQ(chunk->getBlockId({ 8, 8, 8 }), deep ? gold : iron) << originZ;
        EXPECT_EQ(chunk->getBlockId({ 9, 8, 8 }), deep ? gold : id("main:dirt")) << originZ;
        // This cell held plain stone, so it turns to gold at both depths and proves that the
        // second cluster was placed at all.
        EXPECT_EQ(chunk->getBlockId({ 7, 8, 8 }), gold) << originZ;
    }
}

TEST_F(UndergroundTest, OresArePlannedInTheirDepths)
{
    UndergroundGenerator& underground = makeGenerator(2).undergroundGenerator;
    // Collects the ids planned for one chunk and checks on the way that the centres lie within its
    // x and z range. Cells of a cluster may still reach into neighbouring chunks, as the cluster
    // test shows.
    const auto plannedIds = [&](glm::ivec3 origin) {
        std::vector<UndergroundGenerator::Cluster> clusters;
        underground.getClustersBasedInChunk(origin, clusters);
        std::set<int> ids;
        for (const UndergroundGenerator::Cluster& cluster : clusters) {
            ids.insert(cluster.blockId);
            EXPECT_GE(cluster.center.x, origin.x);
            EXPECT_LT(cluster.center.x, origin.x + 16);
            EXPECT_GE(cluster.center.z, origin.z);
            EXPECT_LT(cluster.center.z, origin.z + 16);
        }
        return ids;
    };
    // Clusters are planned even for a chunk at z 0, although generate leaves such a chunk
    // unchanged.
    const std::set<int> atSurface = plannedIds({ 0, 0, 0 });
    EXPECT_EQ(atSurface,
        (std::set<int> { id("main:stoneCopperOre"), id("main:dirt"), id("main:coalOre"), id("main:stoneTinOre") }));
    const int uranium = id("main:uraniumOreMantle");
    // The depth limit is sharp: in all nine chunks uranium is missing at -128 and present one
    // layer further down, at -144.
    for (int x = -64; x <= 64; x += 16) {
        EXPECT_FALSE(plannedIds({ x, 16, -128 }).contains(uranium)) << x;
        EXPECT_TRUE(plannedIds({ x, 16, -144 }).contains(uranium)) << x;
    }
}

TEST_F(UndergroundTest, ChunksAreFilledBelowTheTerrainOnly)
{
    UndergroundGenerator& underground = makeGenerator(3).undergroundGenerator;
    const int stone = id("main:stone");
    std::shared_ptr<Chunk> surface = makeChunk({ 0, 0, 0 });
    // Stone is what ore could replace, so the unchanged digest shows that the height keeps ore out
    // and not a lack of stone.
    fillChunk(*surface, stone);
    const std::string before = chunkDigest(*surface);
    underground.generate(*surface);
    EXPECT_EQ(chunkDigest(*surface), before);

    // At -16 the terrain's blocks stay; ore goes only where there is stone.
    std::shared_ptr<Chunk> dirt = makeChunk({ 0, 0, -16 });
    fillChunk(*dirt, id("main:dirt"));
    underground.generate(*dirt);
    EXPECT_EQ(idsIn(*dirt), std::set<int> { id("main:dirt") });

    // Dirt is listed because it is placed as a cluster like the ores. Air and marble are not, so a
    // gap or a marble block at either depth fails the check below.
    std::set<int> oreIds;
    for (const char* name : { "main:stoneCopperOre", "main:ironOre", "main:dirt", "main:coalOre", "main:leadOre",
             "main:stoneTinOre", "main:siliconOre", "main:silverOre", "main:uraniumOreMantle", "main:diamondOreX",
             "main:nickelOre", "main:goldOre" })
        oreIds.insert(id(name));
    for (const int originZ : { -16, -160 }) {
        bool anyOre = false;
        for (int x = 0; x < 64; x += 16) {
            std::shared_ptr<Chunk> chunk = makeChunk({ x, 32, originZ });
            // Only the upper chunk needs stone from the test. The deep one is passed on as made,
            // and the id check then shows that generate filled it.
            if (originZ == -16)
                fillChunk(*chunk, stone);
            underground.generate(*chunk);
            for (const int blockId : idsIn(*chunk)) {
                EXPECT_TRUE(blockId == stone || oreIds.contains(blockId)) << blockId;
                anyOre = anyOre || blockId != stone;
            }
        }
        // One chunk may happen to hold stone alone, so ore is required only somewhere among the
        // four at each depth.
        EXPECT_TRUE(anyOre) << originZ;
    }
}

TEST_F(UndergroundTest, EachMarbleChoiceCoversAWhole32BlockCube)
{
    UndergroundGenerator& underground = makeGenerator(4).undergroundGenerator;
    const int marble = id("main:stoneMarble");
    int marbleCubes = 0;
    int cubes = 0;
    for (const int cubeZ : { -64, -128 }) {
        for (int cubeX = -96; cubeX < 96; cubeX += 32) {
            for (int cubeY = 0; cubeY < 128; cubeY += 32) {
                // Holds the answers of the eight chunks that make up one cube; a single entry at
                // the end means that they all agree.
                std::set<bool> choices;
                for (int dx = 0; dx < 32; dx += 16) {
                    for (int dy = 0; dy < 32; dy += 16) {
                        for (int dz = 0; dz < 32; dz += 16) {
                            std::shared_ptr<Chunk> chunk = makeChunk({ cubeX + dx, cubeY + dy, cubeZ + dz });
                            underground.generate(*chunk);
                            const std::set<int> ids = idsIn(*chunk);
                            choices.insert(ids.contains(marble));
                            // A marble chunk gets no ore at all.
                            if (ids.contains(marble)) {
                                // The set must hold marble and nothing else, so the chunk is also
                                // completely filled.
                                EXPECT_EQ(ids, std::set<int> { marble });
                            }
                        }
                    }
                }
                EXPECT_EQ(choices.size(), 1u) << cubeX << " " << cubeY << " " << cubeZ;
                // The bool adds 1 for a marble cube. In total 6 by 4 cubes at two depths are
                // counted, 48 in all, so the bound below is 24.
                marbleCubes += *choices.begin();
                ++cubes;
            }
        }
    }
    // A fifth of the cubes, give or take.
    EXPECT_GT(marbleCubes, 0);
    EXPECT_LT(marbleCubes, cubes / 2);

    // Marble has limits both ways: it appears neither in the layer at -16, even with stone to
    // replace, nor in the one at -160.
    for (int x = 0; x < 256; x += 16) {
        std::shared_ptr<Chunk> top = makeChunk({ x, 0, -16 });
        fillChunk(*top, id("main:stone"));
        underground.generate(*top);
        EXPECT_FALSE(idsIn(*top).contains(marble)) << x;
        std::shared_ptr<Chunk> mantle = makeChunk({ x, 0, -160 });
        underground.generate(*mantle);
        EXPECT_FALSE(idsIn(*mantle).contains(marble)) << x;
    }
}

} // namespace worldgenTest

} // namespace quarrytide
