/*
 * Pins the 32-bit MurmurHash3 to known values and fixes how it behaves when input arrives in
 * pieces. A feed mixes whole four-byte blocks, then its own leftover bytes, and digest finishes a
 * copy of the state with the total length. Splitting the input at a multiple of four therefore
 * changes nothing, while splitting it elsewhere gives another hash.
 */
#include "foundation/MurmurHash3.h"

#include <cstring>

#include <gtest/gtest.h>

#include "foundation/JHash.h"

namespace quarrytide {

namespace {
// Hashes the text with a fresh state and a single feed, the reference that split feeds are
// compared with.
uint32_t hashOnce(const char* text, uint32_t seed)
{
    MurmurHash3 hash(seed);
    hash.feed(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    return hash.digest();
}

void feedText(MurmurHash3& hash, const char* text)
{
    hash.feed(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}
} // namespace

TEST(MurmurHash3, OneFeedIsTheStandardHash)
{
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t expected;
    };
    // The lengths leave tails of zero, one, two and three bytes, so each tail path is taken: 13
    // bytes leave one over and 43 leave three.
    const Case cases[] = {
        { "", 0, 0 },
        { "", 1, 0x514E28B7 },
        { "", 0xFFFFFFFF, 0x81F16F39 },
        { "a", 0x9747B28C, 0x7FA09EA6 },
        { "ab", 0x9747B28C, 0x74875592 },
        { "abc", 0x9747B28C, 0xC84A62DD },
        { "abcd", 0x9747B28C, 0xF0478627 },
        { "aaaa", 0x9747B28C, 0x5A97808A },
        { "Hello, world!", 0x9747B28C, 0x24884CBA },
        { "The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashOnce(c.text, c.seed), c.expected) << '"' << c.text << "\" seed " << c.seed;

    MurmurHash3 zeros(0);
    // Zero bytes have to be fed with an explicit length, since strlen would stop at the first one.
    const uint8_t fourZeros[4] = {};
    zeros.feed(fourZeros, 4);
    EXPECT_EQ(zeros.digest(), 0x2362F9DEu);
}

TEST(MurmurHash3, EachFeedMixesItsOwnTail)
{
    MurmurHash3 split(0);
    feedText(split, "ab");
    feedText(split, "cd");
    EXPECT_NE(split.digest(), hashOnce("abcd", 0));
    // Two tails mixed one after the other, no block rotation between them, total length 4.
    const uint32_t ab = 'a' | 'b' << 8;
    // Tail bytes are packed lowest first, so "cd" becomes 0x6463.
    const uint32_t cd = 'c' | 'd' << 8;
    EXPECT_EQ(
        split.digest(), MurmurHash3::finalizeMix(MurmurHash3::mixConstants(ab) ^ MurmurHash3::mixConstants(cd) ^ 4));

    // "abcd" is one whole block with no tail, so two feeds equal one feed of eight bytes.
    MurmurHash3 whole(0x12345678);
    feedText(whole, "abcd");
    feedText(whole, "abcd");
    EXPECT_EQ(whole.digest(), hashOnce("abcdabcd", 0x12345678));

    // A name fed again and again into one state, as the store does one level deeper each time.
    MurmurHash3 repeated(0x12345678);
    feedText(repeated, "windex.dat");
    const uint32_t depth0 = repeated.digest();
    EXPECT_EQ(depth0, hashOnce("windex.dat", 0x12345678));
    feedText(repeated, "windex.dat");
    EXPECT_NE(repeated.digest(), depth0);
    // Ten bytes are two blocks and the tail "at". In the joined text those two bytes would instead
    // form a block with the "wi" that follows.
    EXPECT_NE(repeated.digest(), hashOnce("windex.datwindex.dat", 0x12345678));
}

TEST(MurmurHash3, DigestLeavesTheStateAlone)
{
    // Eight bytes and then four keep to block boundaries, so the only thing that could spoil the
    // final comparison is a digest that changed the state.
    MurmurHash3 hash(7);
    feedText(hash, "abcdefgh");
    EXPECT_EQ(hash.digest(), hash.digest());
    feedText(hash, "ijkl");
    EXPECT_EQ(hash.digest(), hashOnce("abcdefghijkl", 7));
}

TEST(JHash, KnownValues)
{
    EXPECT_EQ(jhash(0), 0u);
    EXPECT_EQ(jhash(1), 0x124EA49Du);
    EXPECT_NE(jhash(2), jhash(3));
}

} // namespace quarrytide
