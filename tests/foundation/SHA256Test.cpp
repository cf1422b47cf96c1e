/*
 * Checks a streaming SHA-256 against published digests and against Crypto++ on pseudo-random
 * messages. A hash object takes its message through one or more feed calls and then writes the
 * result with digest; how the bytes are split between the calls must not change it.
 */
#include "foundation/SHA256.h"

#include <random>
#include <string>
#include <vector>

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "foundation/Format.h"

namespace quarrytide {

namespace {
std::string hexDigest(const std::string& message)
{
    SHA256 hash;
    hash.feed(message.data(), message.size());
    SHA256::Digest digest;
    hash.digest(digest);
    return formatString("$+", digest);
}
} // namespace

TEST(SHA256, StandardVectors)
{
    EXPECT_EQ(hexDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message has 56 bytes: with the 0x80 marker and the 8-byte length it needs 65, so the
    // padding spills into a second 64-byte block.
    EXPECT_EQ(hexDigest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hexDigest(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SHA256, MatchesCryptoppOnEveryLengthAndFeedSplit)
{
    // The seed is fixed, so a failing length fails again with the same bytes.
    std::mt19937 random(2024);
    for (size_t length = 0; length <= 300; ++length) {
        std::vector<uint8_t> message(length);
        for (uint8_t& byte : message)
            byte = static_cast<uint8_t>(random());

        SHA256::Digest expected;
        CryptoPP::SHA256().CalculateDigest(expected.bytes.data(), message.data(), message.size());

        SHA256 whole;
        whole.feed(message.data(), message.size());
        SHA256::Digest wholeDigest;
        whole.digest(wholeDigest);
        EXPECT_EQ(wholeDigest, expected) << length;

        // The same bytes in pieces of random sizes, empty pieces included.
        SHA256 pieces;
        for (size_t at = 0; at < length;) {
            // Pieces have 0 to 79 bytes, so some leave a 64-byte block unfinished and others run
            // past its end.
            const size_t piece = std::min<size_t>(random() % 80, length - at);
            pieces.feed(message.data() + at, piece);
            at += piece;
        }
        SHA256::Digest piecesDigest;
        pieces.digest(piecesDigest);
        EXPECT_EQ(piecesDigest, expected) << length;
    }
}

TEST(SHA256, DigestsCompareAndBigEndianHelpers)
{
    SHA256::Digest a;
    SHA256::Digest b;
    EXPECT_EQ(a, b);
    b.bytes[31] = 1;
    EXPECT_NE(a, b);
    a.bytes[0] = 0x0F;
    // Each byte prints as two digits, so the leading zero of 0x0F must survive.
    EXPECT_EQ(formatString("$+", a), "0f" + std::string(62, '0'));

    uint8_t out[8];
    SHA256::uint32_to_be(0x01020304, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t> { 1, 2, 3, 4 }));
    SHA256::uint64_to_be(0x0102030405060708, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
}

} // namespace quarrytide
