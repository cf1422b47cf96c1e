#include <set>

#include <gtest/gtest.h>

#include "worldgen/GeneratorNode.h"

namespace quarrytide {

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
    for (int i = 0; i < 100; ++i) {
        values.insert(chain[0]);
        chain = chain(1);
    }
    EXPECT_EQ(values.size(), 100u);
}

}  // namespace quarrytide
