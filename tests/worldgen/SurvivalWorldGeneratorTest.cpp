#include "worldgen/SurvivalWorldGenerator.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

using SurvivalTest = WorldgenFixture;

namespace {
// Chunks from above the surface down to the mantle, across region borders.
const std::vector<glm::ivec3> pinnedOrigins = { { 0, 0, 32 }, { 0, 0, 16 }, { 0, 0, 0 }, { 0, 0, -16 },
    { 16, -16, -16 }, { -16, 32, -32 }, { -256, -256, -64 }, { 48, 80, -112 }, { 0, 0, -128 }, { -32, 16, -144 },
    { 240, 240, -256 } };

// The stages this generator has so far, in their order.
void runStages(SurvivalWorldGenerator& generator, Chunk& chunk)
{
    generator.terrainGenerator.generate(chunk);
    generator.undergroundGenerator.generate(chunk);
    generator.tunnelGenerator.generate(chunk);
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

TEST_F(SurvivalTest, GenerateChunkRunsTheStagesInOrder)
{
    SurvivalWorldGenerator& generator = makeGenerator(3);
    for (const glm::ivec3 origin : { glm::ivec3(0, 0, -16), glm::ivec3(32, 0, -128), glm::ivec3(0, 16, -160) }) {
        std::shared_ptr<Chunk> whole = makeChunk(origin);
        generator.generateChunk(*whole);
        std::shared_ptr<Chunk> staged = makeChunk(origin);
        runStages(generator, *staged);
        EXPECT_EQ(chunkDigest(*whole), chunkDigest(*staged));
    }
    // Above the tunnels' reach only the terrain writes.
    std::shared_ptr<Chunk> high = makeChunk({ 0, 0, 32 });
    generator.generateChunk(*high);
    std::shared_ptr<Chunk> terrainOnly = makeChunk({ 0, 0, 32 });
    generator.terrainGenerator.generate(*terrainOnly);
    EXPECT_EQ(chunkDigest(*high), chunkDigest(*terrainOnly));
}

} // namespace worldgenTest

}  // namespace quarrytide
