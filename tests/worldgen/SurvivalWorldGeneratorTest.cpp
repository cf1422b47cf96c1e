#include "worldgen/SurvivalWorldGenerator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

using SurvivalTest = WorldgenFixture;

namespace {
// Chunks from above the surface down to the mantle, across region borders.
const std::vector<glm::ivec3> pinnedOrigins
    = { { 0, 0, 32 }, { 0, 0, 16 }, { 0, 0, 0 }, { 0, 0, -16 }, { 16, -16, -16 }, { -16, 32, -32 }, { -256, -256, -64 },
          { 48, 80, -112 }, { 0, 0, -128 }, { -32, 16, -144 }, { 240, 240, -256 } };

// Every stage but the decorations, in their order: the pins below were taken before the
// decorations existed and stay valid for the ground they are set on.
void runStages(SurvivalWorldGenerator& generator, Chunk& chunk)
{
    generator.terrainGenerator.generate(chunk);
    generator.undergroundGenerator.generate(chunk);
    generator.tunnelGenerator.generate(chunk);
    generator.mantleGenerator.generate(chunk);
}

void runAllStages(SurvivalWorldGenerator& generator, Chunk& chunk)
{
    generator.terrainGenerator.generate(chunk);
    generator.undergroundGenerator.generate(chunk);
    generator.tunnelGenerator.generate(chunk);
    generator.decorationGenerator.generate(chunk);
    generator.mantleGenerator.generate(chunk);
}

std::vector<std::string> digestsOf(SurvivalWorldGenerator& generator, const std::vector<glm::ivec3>& origins)
{
    std::vector<std::string> digests;
    for (const glm::ivec3 origin : origins) {
        std::shared_ptr<Chunk> chunk = makeChunk(origin);
        runStages(generator, *chunk);
        digests.push_back(chunkDigest(*chunk));
    }
    return digests;
}

// One digest over the chunks' digests, so a pin is one line.
std::string combined(const std::vector<std::string>& digests)
{
    SHA256 hash;
    for (const std::string& digest : digests)
        hash.feed(digest.data(), digest.size());
    SHA256::Digest out;
    hash.digest(out);
    std::ostringstream text;
    text << out;
    return text.str();
}
} // namespace

// Pinned: any change to these digests changes the worlds that existing saves will grow into.
TEST_F(SurvivalTest, FixedChunksKeepTheirDigests)
{
    const std::vector<std::pair<uint64_t, std::string>> pins = {
        { 0, "29a6b6e7b29825e758220f781d014d40d3e980eac39803230f0d1ec786ed0b83" },
        { 0x5EED5EED12345678ull, "980c576829f491d610f8ad5138793d5ea737260ba569fac96130dc09ecb8c23b" },
    };
    for (const auto& [seed, pinned] : pins)
        EXPECT_EQ(combined(digestsOf(makeGenerator(seed), pinnedOrigins)), pinned) << seed;
}

// Pinned with the decorations: surface chunks of both seeds, through generateChunk.
TEST_F(SurvivalTest, DecoratedChunksKeepTheirDigests)
{
    const std::vector<glm::ivec3> surface = { { 0, 0, 32 }, { 0, 0, 16 }, { 0, 0, 0 }, { 0, 0, -16 }, { 16, -16, -16 },
        { 240, 240, 0 }, { 256, 240, 16 }, { -512, 768, 48 } };
    const std::vector<std::pair<uint64_t, std::string>> pins = {
        { 0, "86ade699df4b2cea6eee05d0bac06e1415f3771f10ce0e3bb0c08ceee795af62" },
        { 0x5EED5EED12345678ull, "5d88d0dd05d9b6860be6cd7912d97a11248893aaa0dfd0511a58ddd66b8d5dca" },
    };
    for (const auto& [seed, pinned] : pins) {
        SurvivalWorldGenerator& generator = makeGenerator(seed);
        std::vector<std::string> digests;
        for (const glm::ivec3 origin : surface) {
            std::shared_ptr<Chunk> chunk = makeChunk(origin);
            generator.generateChunk(*chunk);
            digests.push_back(chunkDigest(*chunk));
        }
        EXPECT_EQ(combined(digests), pinned) << seed;
    }
}

TEST_F(SurvivalTest, ChunksComeOutTheSameInAnyOrderOnAnyThread)
{
    const std::vector<std::string> inOrder = digestsOf(makeGenerator(77), pinnedOrigins);
    SurvivalWorldGenerator& other = makeGenerator(77);
    std::vector<std::string> concurrent(pinnedOrigins.size());
    std::vector<std::thread> threads;
    for (size_t thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (size_t i = pinnedOrigins.size() - 1 - thread; i < pinnedOrigins.size(); i -= 4) {
                std::shared_ptr<Chunk> chunk = makeChunk(pinnedOrigins[i]);
                runStages(other, *chunk);
                concurrent[i] = chunkDigest(*chunk);
                if (i < 4)
                    break;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(concurrent, inOrder);
    EXPECT_NE(digestsOf(makeGenerator(78), pinnedOrigins), inOrder);
}

// Chunks at the ends of the integers: the terrain region at the top of x or y, the last chunk
// before the top on every axis and the minimum corner, at the surface and below it. Every stage
// runs (neighbours beyond the integers are skipped), and two generators give the same chunks in
// opposite orders.
TEST_F(SurvivalTest, ChunksAtTheEndsOfTheIntegersComeOutTheSameInAnyOrder)
{
    constexpr int lastOrigin = INT32_MAX & -16;
    constexpr int topRegion = INT32_MAX & -256;
    const std::vector<glm::ivec3> edges = { { topRegion, 0, 0 }, { 0, topRegion, -16 }, { lastOrigin, lastOrigin, 0 },
        { lastOrigin, lastOrigin, -32 }, { lastOrigin, 0, INT32_MIN }, { lastOrigin, lastOrigin, lastOrigin },
        { INT32_MIN, INT32_MIN, 0 }, { INT32_MIN, INT32_MIN, -16 }, { INT32_MIN, INT32_MIN, INT32_MIN } };
    const auto generateAll = [&](SurvivalWorldGenerator& generator, bool backwards) {
        std::vector<std::string> digests(edges.size());
        for (size_t taken = 0; taken < edges.size(); ++taken) {
            const size_t index = backwards ? edges.size() - 1 - taken : taken;
            std::shared_ptr<Chunk> chunk = makeChunk(edges[index]);
            generator.generateChunk(*chunk);
            digests[index] = chunkDigest(*chunk);
        }
        return digests;
    };
    SurvivalWorldGenerator& generator = makeGenerator(0x5EED);
    const std::vector<std::string> forwards = generateAll(generator, false);
    EXPECT_EQ(generateAll(makeGenerator(0x5EED), true), forwards);

    // The top region's columns are computed like any other, up to the last one: none is left as
    // an empty cell.
    for (const int x : { topRegion, INT32_MAX - 1, INT32_MAX })
        EXPECT_NE(generator.terrainGenerator.getCell(x, 7), TerrainGenerator::Cell {}) << x;
    // Columns past either end have no ground to limit anything.
    int across[4];
    generator.terrainGenerator.readTops(int64_t(INT32_MAX) - 1, 7, 4, 1, across);
    EXPECT_EQ(across[2], INT32_MAX);
    EXPECT_EQ(across[3], INT32_MAX);
    EXPECT_EQ(across[1], generator.terrainGenerator.getTopZ(INT32_MAX, 7));
    generator.terrainGenerator.readTops(int64_t(INT32_MIN) - 2, 7, 3, 1, across);
    EXPECT_EQ(across[0], INT32_MAX);
    EXPECT_EQ(across[2], generator.terrainGenerator.getTopZ(INT32_MIN, 7));
}

TEST_F(SurvivalTest, GenerateChunkRunsTheStagesInOrder)
{
    SurvivalWorldGenerator& generator = makeGenerator(3);
    for (const glm::ivec3 origin : { glm::ivec3(0, 0, -16), glm::ivec3(32, 0, -128), glm::ivec3(0, 16, -160) }) {
        std::shared_ptr<Chunk> whole = makeChunk(origin);
        generator.generateChunk(*whole);
        std::shared_ptr<Chunk> staged = makeChunk(origin);
        runAllStages(generator, *staged);
        EXPECT_EQ(chunkDigest(*whole), chunkDigest(*staged));
    }
    // Above the tunnels' reach only the terrain and the decorations write.
    std::shared_ptr<Chunk> high = makeChunk({ 0, 0, 32 });
    generator.generateChunk(*high);
    std::shared_ptr<Chunk> surfaceOnly = makeChunk({ 0, 0, 32 });
    generator.terrainGenerator.generate(*surfaceOnly);
    generator.decorationGenerator.generate(*surfaceOnly);
    EXPECT_EQ(chunkDigest(*high), chunkDigest(*surfaceOnly));
    // Below -16 the decorations write nothing.
    std::shared_ptr<Chunk> deep = makeChunk({ 0, 0, -32 });
    runStages(generator, *deep);
    const std::string undecorated = chunkDigest(*deep);
    generator.decorationGenerator.generate(*deep);
    EXPECT_EQ(chunkDigest(*deep), undecorated);
}

// A block of 5 x 5 x 5 chunks around the surface, generated forwards and backwards on 8 threads
// by two generators of one seed.
TEST_F(SurvivalTest, ABlockOfChunksIsTheSameInTwoOrdersOnEightThreads)
{
    std::vector<glm::ivec3> origins;
    for (int z = -32; z <= 32; z += 16) {
        for (int y = -32; y <= 32; y += 16) {
            for (int x = 224; x <= 288; x += 16)
                origins.push_back({ x, y, z });
        }
    }
    const auto generateAll = [&](SurvivalWorldGenerator& generator, bool backwards) {
        std::vector<std::string> digests(origins.size());
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 8; ++thread) {
            threads.emplace_back([&] {
                for (size_t taken = next++; taken < origins.size(); taken = next++) {
                    const size_t index = backwards ? origins.size() - 1 - taken : taken;
                    std::shared_ptr<Chunk> chunk = makeChunk(origins[index]);
                    generator.generateChunk(*chunk);
                    digests[index] = chunkDigest(*chunk);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        return digests;
    };
    const std::vector<std::string> forwards = generateAll(makeGenerator(0x5EED), false);
    EXPECT_EQ(generateAll(makeGenerator(0x5EED), true), forwards);
}

} // namespace worldgenTest

} // namespace quarrytide
