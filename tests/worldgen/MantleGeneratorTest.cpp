/*
 * Runs the mantle stage on hand-filled chunks and checks exactly what it writes. The chunk at z
 * -128 gets ringwoodite in its three lowest layers, the one above it stays as it was, and a deeper
 * chunk gets a single crystal if it offers a place for one. Digests taken before and after show
 * that a chunk was left alone. The crystal test derives position, side and kind from the node
 * itself, so it holds only while the generator keeps the same keys and the same candidate order.
 */
#include "worldgen/MantleGenerator.h"

#include <set>

#include <gtest/gtest.h>

#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

using MantleTest = WorldgenFixture;

TEST_F(MantleTest, FloorLayersAreRingwooditeEvenOverTunnelAir)
{
    MantleGenerator& mantle = makeGenerator(5).mantleGenerator;
    const int stone = id("main:stone");
    std::shared_ptr<Chunk> floor = makeChunk({ 16, -32, -128 });
    fillChunk(*floor, stone);
    // The air strip crosses the top of the floor: its layers 1 and 2 must turn into ringwoodite,
    // while 3 to 5 must stay air.
    for (int x = 0; x < 16; ++x) {
        for (int z = 1; z < 6; ++z)
            floor->setBlockId({ x, 7, z }, 0);
    }
    mantle.generate(*floor);
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool tunnel = y == 7 && z >= 1 && z < 6;
                const int expected = z < 3 ? id("main:ringwoodite") : (tunnel ? 0 : stone);
                ASSERT_EQ(floor->getBlockId({ x, y, z }), expected) << x << " " << y << " " << z;
                ASSERT_EQ(floor->getMeta({ x, y, z }), 0);
            }
        }
    }

    std::shared_ptr<Chunk> crust = makeChunk({ 16, -32, -112 });
    fillChunk(*crust, stone);
    // The single air block has stone on all sides, so the unchanged digest also shows that no
    // crystal is placed at this height.
    crust->setBlockId({ 4, 4, 4 }, 0);
    const std::string before = chunkDigest(*crust);
    mantle.generate(*crust);
    EXPECT_EQ(chunkDigest(*crust), before);
}

TEST_F(MantleTest, NoCrystalWithoutAnAirBlockBesideSolidInside)
{
    MantleGenerator& mantle = makeGenerator(5).mantleGenerator;
    std::shared_ptr<Chunk> solid = makeChunk({ 0, 0, -160 });
    fillChunk(*solid, id("main:stone"));
    std::shared_ptr<Chunk> edgeAir = makeChunk({ 0, 0, -160 });
    fillChunk(*edgeAir, id("main:stone"));
    // Air only in the last x layer, which is never a candidate position.
    for (int y = 0; y < 16; ++y) {
        for (int z = 0; z < 16; ++z)
            edgeAir->setBlockId({ 15, y, z }, 0);
    }
    std::shared_ptr<Chunk> empty = makeChunk({ 0, 0, -160 });
    for (Chunk* chunk : { solid.get(), edgeAir.get(), empty.get() }) {
        const std::string before = chunkDigest(*chunk);
        mantle.generate(*chunk);
        EXPECT_EQ(chunkDigest(*chunk), before);
    }
}

// One layer of air between solid layers: every air block at x, y 0 to 14 offers its Bottom and
// then its Top face, so candidate i is block i / 2 on side 4 + i % 2.
TEST_F(MantleTest, CrystalIsTheCandidateTheChunkNodeChooses)
{
    constexpr uint64_t seed = 5;
    MantleGenerator& mantle = makeGenerator(seed).mantleGenerator;
    const GeneratorNode mantleNode = GeneratorNode(seed)(0x242E5B1A33BE67F7);
    std::set<int> sides;
    std::set<int> kinds;
    // Twenty chunks give enough independent draws to meet both sides and at least two kinds at the
    // end.
    for (int chunkX = -160; chunkX < 160; chunkX += 16) {
        const glm::ivec3 origin(chunkX, 48, -144);
        std::shared_ptr<Chunk> chunk = makeChunk(origin);
        fillChunk(*chunk, id("main:stone"));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                chunk->setBlockId({ x, y, 7 }, 0);
        }
        mantle.generate(*chunk);

        // The casts to 32 bits keep a negative coordinate in its own half: x -160 becomes
        // 0xFFFFFF60 in the high half, and a sign-extended y would overwrite x.
        const uint64_t columnKey = uint64_t(uint32_t(origin.x)) << 32 | uint32_t(origin.y);
        const GeneratorNode crystalNode = GeneratorNode(mantleNode.permute(columnKey))(uint32_t(origin.z));
        // 450 is 15 x 15 air blocks times two faces. A choice of 137 means block 68, at x 8 and y
        // 4, and being odd it takes side 5.
        const uint64_t choice = crystalNode[0] % 450;
        const glm::ivec3 position(int(choice / 2 % 15), int(choice / 2 / 15), 7);
        // The kind is drawn from the node's seed and the place from its value at key 0, so the two
        // use different numbers. Of the 100 outcomes, 20 are quartz, 30 emerald and 50 lapis.
        const uint64_t kind = crystalNode.getSeed() % 100;
        const std::string name
            = kind < 20 ? "main:quartzCrystal" : (kind < 50 ? "main:emeraldCrystal" : "main:lapisCrystal");
        EXPECT_EQ(chunk->getBlockId(position), id(name)) << chunkX;
        EXPECT_EQ(chunk->getMeta(position), 4 + choice % 2) << chunkX;
        sides.insert(chunk->getMeta(position));
        kinds.insert(chunk->getBlockId(position));
        int crystals = 0;
        for (int y = 0; y < 16; ++y) {
            // Counts over all 16 x 16 blocks, including the last row and column that are never
            // candidates.
            for (int x = 0; x < 16; ++x)
                crystals += chunk->getBlockId({ x, y, 7 }) != 0;
        }
        EXPECT_EQ(crystals, 1) << chunkX;
    }
    EXPECT_EQ(sides, (std::set<int> { 4, 5 }));
    EXPECT_GE(kinds.size(), 2u);
}

} // namespace worldgenTest

} // namespace quarrytide
