/*
 * Checks that a node's values come from hashing a key with the node's seed, and that calling a
 * node with a key yields a child whose seed is the parent's value for that key. A reference helper
 * rebuilds the hash message byte by byte with SHA256, so the node is measured against something
 * independent of its own code. The accelerated hash, single and paired, is then held to the
 * portable one over generated inputs.
 */
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "foundation/SHA256.h"
#include "worldgen/GeneratorNode.h"

namespace quarrytide {

// Key and seed are both zero here, so this value can't show which of the two comes first in the
// message; the test with mixed keys below settles that.
TEST(GeneratorNodeTest, ValuesAreTheLeadingBytesOfTheKeyAndSeedHash)
{
    // The first 8 bytes of the SHA-256 of 16 zero bytes are 37 47 08 ff f7 71 9d d5.
    EXPECT_EQ(GeneratorNode(0)[0], 0xd59d71f7ff084737ull);
    EXPECT_EQ(GeneratorNode(0).permute(0), 0xd59d71f7ff084737ull);
}

TEST(GeneratorNodeTest, ChildrenAreSeededWithTheParentsValue)
{
    const GeneratorNode node(12345);
    EXPECT_EQ(node(7).getSeed(), node[7]);
    EXPECT_EQ(node(7)[1], GeneratorNode(node[7])[1]);
    EXPECT_NE(node[1], GeneratorNode(12346)[1]);
    std::set<uint64_t> values;
    GeneratorNode chain = node;
    // Each step reseeds the chain with its own value for key 1. A seed met twice would repeat a
    // value and leave fewer than 100 in the set.
    for (int i = 0; i < 100; ++i) {
        values.insert(chain[0]);
        chain = chain(1);
    }
    EXPECT_EQ(values.size(), 100u);
}

namespace {
// The first 8 digest bytes, read little-endian, of the 16-byte message key then seed.
uint64_t leadingDigestBytes(uint64_t key, uint64_t seed)
{
    uint8_t message[16];
    for (int i = 0; i < 8; ++i) {
        message[i] = uint8_t(key >> (8 * i));
        message[8 + i] = uint8_t(seed >> (8 * i));
    }
    SHA256 hash;
    hash.feed(message, 16);
    SHA256::Digest digest;
    hash.digest(digest);
    uint64_t value = 0;
    // Starting at byte 7 leaves byte 0 lowest, so 37 47 ... d5 reads as 0xd5...4737.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | digest.bytes[size_t(i)];
    return value;
}
} // namespace

TEST(GeneratorNodeTest, ChildValueIsTheHashOfTheKeyThenTheParentsValue)
{
    const GeneratorNode node(0x0123456789ABCDEFull);
    for (const uint64_t k : { 0ull, 5ull, 0xFFFFFFFFFFFFFFFFull }) {
        for (const uint64_t j : { 0ull, 1ull, 0x8000000000000000ull })
            EXPECT_EQ(node(k)[j], leadingDigestBytes(j, node[k])) << k << " " << j;
    }
}

TEST(GeneratorNodeTest, ShaInstructionPathMatchesThePlainHash)
{
    if (!generatorNodeHash::acceleratedAvailable())
        GTEST_SKIP() << "this CPU has no SHA instructions";
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t key = random();
        const uint64_t seed = i % 3 == 0 ? uint64_t(i) : random();
        ASSERT_EQ(generatorNodeHash::accelerated(key, seed), generatorNodeHash::portable(key, seed))
            << key << " " << seed;
        // Even rounds pair neighbouring keys, odd rounds unrelated ones; both lanes share the
        // seed.
        const uint64_t otherKey = i % 2 == 0 ? key + 1 : random();
        const std::array<uint64_t, 2> pair = generatorNodeHash::acceleratedPair(key, otherKey, seed);
        ASSERT_EQ(pair[0], generatorNodeHash::portable(key, seed)) << key << " " << seed;
        ASSERT_EQ(pair[1], generatorNodeHash::portable(otherKey, seed)) << otherKey << " " << seed;
    }
    EXPECT_EQ(generatorNodeHash::accelerated(0, 0), 0xd59d71f7ff084737ull);
}

} // namespace quarrytide
