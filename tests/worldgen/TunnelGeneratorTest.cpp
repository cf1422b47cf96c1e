/*
 * Checks tunnels from the single step up to carved chunks. The static steps, turning a heading and
 * decoding segments, are compared with worked values, and balls carved into a CaveGrid with a
 * direct distance test. The fixture tests then follow the generator: computeTunnelsAt plans
 * tunnels without making a grid, gridAt makes and caches one bit grid per region of 256 blocks a
 * side, and isInsideTunnel and generate answer from such grids. The computed-region counter shows
 * which calls had to make a grid, so those tests depend on their call order.
 */
#include "worldgen/TunnelGenerator.h"

#include <bit>
#include <cmath>
#include <random>
#include <thread>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

namespace {
// Adds up the set bits word by word, which gives the number of carved blocks in the whole region.
size_t countBits(const TunnelGenerator::CaveGrid& grid)
{
    size_t count = 0;
    for (const uint64_t word : grid.bits)
        count += size_t(std::popcount(word));
    return count;
}

// The expected headings are written with three decimals, hence the tolerance of a thousandth.
void expectNear(glm::dvec3 actual, glm::dvec3 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
    EXPECT_NEAR(actual.z, expected.z, 1e-3);
}
} // namespace

// At z -8 half the turn is added and the sum is normalised: (1, 0.5, 0) divided by its length
// 1.118 is (0.894, 0.447, 0). At -7.5 and above the turn has no effect.
TEST(TunnelSteps, HeadingsTurnBelowTheSurfaceBandAndClimbAboveIt)
{
    expectNear(TunnelGenerator::nextHeading({ 1, 0, 0 }, -8.0, { 0, 1, 0 }), { 0.894, 0.447, 0 });
    // While climbing, x is kept, y takes the value of x and z its absolute value, so the result is
    // not normalised. Feeding it back in returns it unchanged, and a negative x of -0.5 still
    // gives a rising z of 0.5.
    const glm::dvec3 climbing = TunnelGenerator::nextHeading({ 0.6, 0.8, 0 }, -7.5, { 0, 0, -1 });
    EXPECT_EQ(climbing, glm::dvec3(0.6, 0.6, 0.6));
    EXPECT_EQ(TunnelGenerator::nextHeading(climbing, 40.0, { 1, 1, 0 }), climbing);
    EXPECT_EQ(TunnelGenerator::nextHeading({ -0.5, 0.1, 0 }, 0.0, { 0, 0, 0 }), glm::dvec3(-0.5, -0.5, 0.5));
}

TEST(TunnelSteps, SegmentsAreDecodedFromTheWholeRemainingValue)
{
    TunnelGenerator::TunnelSegment segments[8];
    // The second byte's 1 makes the first value 256: radius 4 + 256 mod 6 = 8, not 4.
    TunnelGenerator::decodeSegments(segments, 0xFF00000000000100ull);
    EXPECT_EQ(segments[0].radius, 8.0);
    EXPECT_EQ(segments[0].turn, glm::dvec3(1, 0, 0));
    // Segment i sees the value shifted right by 8 times i with the higher bytes still in place, so
    // the top 0xFF affects every radius and not just the last.
    EXPECT_EQ(segments[1].radius, 4.0 + double(0xFF000000000001ull % 6));
    // After seven shifts only 0xFF is left: 255 mod 6 is 3, and 4 + 3 is 7.
    EXPECT_EQ(segments[7].radius, 7.0);
    EXPECT_EQ(segments[7].turn, glm::dvec3(-1, -1, 0));
    // Read from the lowest byte, the values 0x08, 0x10, 0x18, 0x20 and 0x28 rise by 8, and each
    // selects the next direction in the table below.
    TunnelGenerator::decodeSegments(segments, 0x2820181008ull);
    const glm::dvec3 turns[5] = { { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(segments[i].turn, turns[i]) << i;
}

TEST(TunnelSteps, BallsSetOnlyTheirBitsInsideTheRegion)
{
    TunnelGenerator::CaveGrid grid;
    grid.carveSphere({ 100, 100, 100 }, 4.0);
    EXPECT_EQ(countBits(grid), 257u); // the whole-numbered points within 4 of a point
    // The radius is inclusive: a block exactly 4 away is set, while (3, 3, 0) lies about 4.24 away
    // and is not.
    EXPECT_TRUE(grid.get({ 104, 100, 100 }));
    EXPECT_FALSE(grid.get({ 103, 103, 100 }));

    TunnelGenerator::CaveGrid edge;
    // The centre lies 3 blocks outside the low x face, so x 1 is the furthest that radius 4 could
    // reach. The loops below cover a slightly larger box than the ball can touch, and the distance
    // test decides.
    edge.carveSphere({ -3.0, 10.0, 250.5 }, 4.0);
    size_t inside = 0;
    for (int z = 246; z <= 255; ++z) {
        for (int y = 5; y <= 15; ++y) {
            for (int x = 0; x <= 1; ++x) {
                const double distance
                    = std::sqrt((x + 3.0) * (x + 3.0) + (y - 10.0) * (y - 10.0) + (z - 250.5) * (z - 250.5));
                inside += distance <= 4.0;
            }
        }
    }
    EXPECT_EQ(countBits(edge), inside);
    EXPECT_GT(inside, 0u);

    TunnelGenerator::CaveGrid outside;
    // The first ball ends at x -6 and the second starts at z 256.5, so neither reaches the blocks
    // 0 to 255. Clamping must not smear them onto the nearest face.
    outside.carveSphere({ -10.0, 10.0, 10.0 }, 4.0);
    outside.carveSphere({ 10.0, 10.0, 260.5 }, 4.0);
    EXPECT_EQ(countBits(outside), 0u);
}

// The ball as the plain rule states it: every block of the clamped bounding box tested.
TEST(TunnelSteps, BallsMatchTheBlockByBlockRule)
{
    // The fixed seed makes a failing round repeatable with the same library. Centres range beyond
    // both faces of the region, so many balls are cut off.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> coordinate(-12.0, 268.0);
    std::uniform_real_distribution<double> radius(0.0, 9.5);
    for (int round = 0; round < 300; ++round) {
        glm::dvec3 center(coordinate(random), coordinate(random), coordinate(random));
        // Every third round puts the centre at least 4 blocks outside an x face, beyond the high
        // one in even rounds and the low one in odd rounds. Depending on the radius such a ball
        // just reaches in or misses.
        if (round % 3 == 0)
            center.x = round % 2 ? -4.0 - radius(random) * 0.5 : 259.0 + radius(random) * 0.5;
        // A whole radius in every tenth round tries the exact value 4 beside the random fractions.
        const double r = round % 10 == 0 ? 4.0 : radius(random);
        TunnelGenerator::CaveGrid grid;
        grid.carveSphere(center, r);
        // A ball fully outside still gets a box one block thick at the clamped face; the distance
        // test is what rejects those blocks.
        const auto bound = [](double value) { return int(std::clamp(std::floor(value), 0.0, 255.0)); };
        size_t expected = 0;
        for (int z = bound(center.z - r); z <= bound(center.z + r); ++z) {
            for (int y = bound(center.y - r); y <= bound(center.y + r); ++y) {
                for (int x = bound(center.x - r); x <= bound(center.x + r); ++x) {
                    const double dx = x - center.x;
                    const double dy = y - center.y;
                    const double dz = z - center.z;
                    // The order of the additions matters: floating-point sums depend on grouping,
                    // and a block right on the surface could otherwise fall on the other side.
                    const bool inside = std::sqrt((dx * dx + dy * dy) + dz * dz) <= r;
                    expected += inside;
                    if (inside) {
                        ASSERT_TRUE(grid.get({ x, y, z })) << round;
                    }
                }
            }
        }
        // Each expected block was found set above, so an equal total proves that no additional bit
        // is set.
        ASSERT_EQ(countBits(grid), expected) << round;
    }
}

using TunnelTest = WorldgenFixture;

TEST_F(TunnelTest, OnlyRegionsBelowZeroPlanTunnels)
{
    TunnelGenerator& tunnels = makeGenerator(7).tunnelGenerator;
    // Every call appends to this list, so finding it empty after all the calls at z 0 and above
    // shows that none of them planned a tunnel.
    std::vector<TunnelGenerator::Tunnel> planned;
    for (int x = -512; x <= 512; x += 256)
        tunnels.computeTunnelsAt(planned, { x, 300, 0 });
    tunnels.computeTunnelsAt(planned, { 0, 0, 700 });
    EXPECT_TRUE(planned.empty());
    // The position may lie anywhere in its region: y 300 belongs to the region from 256 to 511,
    // which is where the starts must fall.
    for (int x = -512; x <= 512; x += 256)
        tunnels.computeTunnelsAt(planned, { x + 5, 300, -1 });
    ASSERT_FALSE(planned.empty());
    for (const TunnelGenerator::Tunnel& tunnel : planned) {
        EXPECT_GE(tunnel.segmentCount, 64);
        EXPECT_LE(tunnel.segmentCount, 109);
        EXPECT_LT(tunnel.start.z, 0);
        EXPECT_GE(tunnel.start.y, 256);
        EXPECT_LT(tunnel.start.y, 512);
        // Tunnels set out level, with a heading of length 1 and no z part; slopes come only from
        // the later steps.
        EXPECT_NEAR(glm::length(tunnel.heading), 1.0, 1e-12);
        EXPECT_EQ(tunnel.heading.z, 0.0);
    }
    EXPECT_EQ(tunnels.getComputedRegionCount(), 0u);
}

TEST_F(TunnelTest, HighChunksAndPositionsMakeNoGrid)
{
    TunnelGenerator& tunnels = makeGenerator(7).tunnelGenerator;
    // Stone everywhere would show any carving, so an unchanged digest means that generate left the
    // chunk alone. z 32 is the first height for which no grid is made.
    std::shared_ptr<Chunk> high = makeChunk({ 0, 0, 32 });
    fillChunk(*high, id("main:stone"));
    const std::string before = chunkDigest(*high);
    tunnels.generate(*high);
    EXPECT_EQ(chunkDigest(*high), before);
    EXPECT_FALSE(tunnels.isInsideTunnel({ 3, 3, 32 }));
    EXPECT_EQ(tunnels.getComputedRegionCount(), 0u);

    // At z 31 the grid of the region at z 0 is made; tunnels from below climb into it.
    tunnels.isInsideTunnel({ 3, 3, 31 });
    EXPECT_EQ(tunnels.getComputedRegionCount(), 1u);
    // This is a hit on the grid made by the query above, so the counter stays at 1. No tunnel
    // starts at z 0 or higher, which means its bits come from tunnels planned further down.
    const std::shared_ptr<TunnelGenerator::CaveGrid> aboveZero = tunnels.gridAt(0, 0, 0);
    EXPECT_EQ(tunnels.getComputedRegionCount(), 1u);
    EXPECT_GT(countBits(*aboveZero), 0u);
}

TEST_F(TunnelTest, TwoThreadsAskingForOneRegionShareOneComputation)
{
    TunnelGenerator& tunnels = makeGenerator(8).tunnelGenerator;
    std::shared_ptr<TunnelGenerator::CaveGrid> seen[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] { seen[i] = tunnels.gridAt(-256, 256, -256); });
    // Joining first ensures that the slots are complete before they are compared. One shared
    // pointer in all of them, with a count of 1, shows that late callers got the first one's grid.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(tunnels.getComputedRegionCount(), 1u);
    // Local coordinates are the distance from the region corner: -200 + 256 is 56, 300 - 256 is 44
    // and -100 + 256 is 156.
    EXPECT_EQ(tunnels.isInsideTunnel({ -200, 300, -100 }), seen[0]->get({ 56, 44, 156 }));
}

// The cache keeps the most recently used grids; a grid still held outlives its eviction, and an
// evicted region comes back with the same bits.
TEST_F(TunnelTest, TheGridCacheEvictsTheLeastRecentlyUsed)
{
    TunnelGenerator& tunnels = makeGenerator(8).tunnelGenerator;
    tunnels.setCacheLimit(2);
    const std::shared_ptr<TunnelGenerator::CaveGrid> first = tunnels.gridAt(0, 0, -256);
    const std::vector<uint64_t> firstBits = first->bits;
    ASSERT_GT(countBits(*first), 0u);
    tunnels.gridAt(256, 0, -256);
    // Using (0, 0) again leaves (256, 0) as the oldest entry, so the third region takes its place.
    tunnels.gridAt(0, 0, -256);
    tunnels.gridAt(0, 256, -256);
    EXPECT_EQ(tunnels.getCachedRegionCount(), 2u);
    EXPECT_EQ(tunnels.getComputedRegionCount(), 3u);
    // (256, 0) was the least recently used and went; (0, 0) stayed.
    EXPECT_EQ(tunnels.gridAt(0, 0, -256), first);
    tunnels.gridAt(256, 0, -256);
    EXPECT_EQ(tunnels.getComputedRegionCount(), 4u);
    // A reader keeps its grid while the walk moves on and the cache lets it go.
    TunnelGenerator::TunnelReader reader(tunnels);
    const bool bitAtStart = reader.isInsideTunnel({ 10, 20, -100 });
    // Two new regions fill a cache of two, so the grid the reader works with is no longer cached
    // when it is asked again.
    tunnels.gridAt(-256, 0, -256);
    tunnels.gridAt(-512, 0, -256);
    EXPECT_EQ(reader.isInsideTunnel({ 10, 20, -100 }), bitAtStart);
    const std::shared_ptr<TunnelGenerator::CaveGrid> again = tunnels.gridAt(0, 0, -256);
    // Four grids existed before the reader; the two new regions and the return of (0, 0) make
    // seven.
    EXPECT_EQ(tunnels.getComputedRegionCount(), 7u);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->bits, firstBits);
    EXPECT_EQ(first->bits, firstBits);
    EXPECT_EQ(tunnels.getCachedRegionCount(), 2u);
}

// Near the surface a column is carved at every level where the lowest top of it and its eight
// neighbours is above 0, and only below that top elsewhere, so no tunnel opens into water.
TEST_F(TunnelTest, SurfaceChunksSpareTheGroundUnderWater)
{
    SurvivalWorldGenerator& generator = makeGenerator(11);
    TunnelGenerator& tunnels = generator.tunnelGenerator;
    // The coast of seed 11 lies around (0, 1024) (see the terrain tests).
    const std::shared_ptr<TunnelGenerator::CaveGrid> region = tunnels.gridAt(0, 1024, -256);
    const TunnelGenerator::CaveGrid& grid = *region;
    int spared = 0;
    int carvedOnLand = 0;
    int carvedUnderWater = 0;
    int chunks = 0;
    for (int cy = 1024; cy < 1280 && chunks < 40; cy += 16) {
        for (int cx = 0; cx < 256 && chunks < 40; cx += 16) {
            // Chunks without a tunnel bit would say nothing about sparing or carving, so they are
            // skipped and do not count toward the limit of 40.
            bool anyBit = false;
            for (int z = 240; z < 256 && !anyBit; ++z) {
                for (int y = 0; y < 16 && !anyBit; ++y) {
                    for (int x = 0; x < 16 && !anyBit; ++x)
                        anyBit = grid.get({ cx + x, cy - 1024 + y, z });
                }
            }
            if (!anyBit)
                continue;
            ++chunks;
            std::shared_ptr<Chunk> chunk = makeChunk({ cx, cy, -16 });
            // Solid stone makes carving the only source of air, so each air block can be traced to
            // generate.
            fillChunk(*chunk, id("main:stone"));
            tunnels.generate(*chunk);
            for (int ly = 0; ly < 16; ++ly) {
                for (int lx = 0; lx < 16; ++lx) {
                    // 16 is merely a start above 0, enough to mean land when all nine tops are
                    // higher. The neighbours reach across the chunk edge, so the tops come from
                    // the terrain generator and not from this chunk.
                    int lowestTop = 16;
                    for (int dx = -1; dx <= 1; ++dx) {
                        for (int dy = -1; dy <= 1; ++dy)
                            lowestTop
                                = std::min(lowestTop, generator.terrainGenerator.getTopZ(cx + lx + dx, cy + ly + dy));
                    }
                    for (int lz = 0; lz < 16; ++lz) {
                        const bool inTunnel = grid.get({ cx + lx, cy - 1024 + ly, 240 + lz });
                        const bool air = chunk->getBlockId({ lx, ly, lz }) == 0;
                        const int z = lz - 16;
                        // With a lowest top of -5, blocks up to -6 may go while -5 and everything
                        // above stay. With a top of 0 the whole chunk may still be carved, since
                        // its highest block is at -1.
                        const bool mayCarve = lowestTop > 0 || z < lowestTop;
                        EXPECT_EQ(air, inTunnel && mayCarve) << cx + lx << " " << cy + ly << " " << z;
                        spared += inTunnel && !mayCarve;
                        carvedOnLand += air && lowestTop > 0;
                        carvedUnderWater += air && lowestTop <= 0;
                    }
                }
            }
        }
    }
    // Each outcome has to occur at least once, or the comparison above could pass without having
    // tried it.
    EXPECT_GT(spared, 0);
    EXPECT_GT(carvedOnLand, 0);
    EXPECT_GT(carvedUnderWater, 0);
}

} // namespace worldgenTest

} // namespace quarrytide
