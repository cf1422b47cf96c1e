/*
 * Fixes the byte format of the serializers and the contract of the decoders. Encoded bytes are
 * compared with literal arrays, so a change of layout fails even when encoder and decoder still
 * agree with each other. A decode returns the number of bytes it consumed, or 0 when it fails, and
 * the tests also check what a failure leaves in the output, which differs between vectors, lists
 * and maps. The last tests combine many kinds of value in one record and decode it truncated and
 * from random bytes.
 */
#include "storage/Serialization.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

enum class SmallKind : uint8_t { A = 1, B = 0xFE };
enum class WideKind : int32_t { Negative = -2, Large = 0x01020304 };

// Decodes from a heap block of exactly the input's size, so that AddressSanitizer builds see
// every read past the end.
template <typename... Values> size_t decodeExact(const Bytes& input, Values&... values)
{
    // An empty input still gets a valid pointer to a block of zero length, so even a one-byte read
    // there is out of bounds.
    const auto block = std::make_unique<uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), block.get());
    return deserialize(block.get(), input.size(), values...);
}

// The expected size is checked in both directions, so a decoder that consumes too few or too many
// bytes is noticed even when the value comes out right.
template <typename T> T roundTrip(const T& value, size_t expectedBytes)
{
    const Bytes encoded = serialize(value);
    EXPECT_EQ(encoded.size(), expectedBytes);
    T decoded {};
    EXPECT_EQ(decodeExact(encoded, decoded), expectedBytes);
    return decoded;
}

// Records the largest single allocation, to show that decoders do not size storage by a count
// taken from the input.
size_t largestAllocation = 0;

// It has no state of its own: all element types report to the one largestAllocation, in bytes
// rather than elements. Any two instances compare equal, so a container may free through one copy
// what another allocated. The converting constructor lets a container rebind it to another type.
template <typename T> struct RecordingAllocator {
    using value_type = T;
    RecordingAllocator() = default;
    template <typename U> RecordingAllocator(const RecordingAllocator<U>&) { }
    T* allocate(size_t count)
    {
        largestAllocation = std::max(largestAllocation, count * sizeof(T));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, size_t count) { std::allocator<T>().deallocate(pointer, count); }
    bool operator==(const RecordingAllocator&) const = default;
};
} // namespace

TEST(Serialization, IntegersAreLittleEndianAtTheirOwnWidth)
{
    EXPECT_EQ(serialize(uint8_t { 0xAB }), (Bytes { 0xAB }));
    EXPECT_EQ(serialize(int8_t { -1 }), (Bytes { 0xFF }));
    EXPECT_EQ(serialize(uint16_t { 0x1234 }), (Bytes { 0x34, 0x12 }));
    EXPECT_EQ(serialize(int16_t { -2 }), (Bytes { 0xFE, 0xFF }));
    EXPECT_EQ(serialize(uint32_t { 1 }), (Bytes { 1, 0, 0, 0 }));
    EXPECT_EQ(serialize(int32_t { -2 }), (Bytes { 0xFE, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(serialize(uint64_t { 0x0102030405060708 }), (Bytes { 8, 7, 6, 5, 4, 3, 2, 1 }));
    EXPECT_EQ(serialize(std::numeric_limits<int64_t>::min()), (Bytes { 0, 0, 0, 0, 0, 0, 0, 0x80 }));

    EXPECT_EQ(roundTrip(std::numeric_limits<int64_t>::min(), 8), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(roundTrip(int16_t { -12345 }, 2), -12345);
    EXPECT_EQ(roundTrip(uint32_t { 0xDEADBEEF }, 4), 0xDEADBEEFu);

    // Three bytes cannot fill a uint32_t, so the decode fails and the old value stays.
    uint32_t value = 7;
    EXPECT_EQ(decodeExact(Bytes { 1, 2, 3 }, value), 0u);
    EXPECT_EQ(value, 7u);
    // The codec is called directly because decodeExact would copy the input to the start of a
    // fresh block. Starting at offset 1 puts the eight bytes at an address that is not aligned for
    // uint64_t.
    uint64_t unaligned = 0;
    const Bytes shifted { 0xEE, 8, 7, 6, 5, 4, 3, 2, 1 };
    EXPECT_EQ(IntSerialCodec<uint64_t>::decode(shifted.data() + 1, 8, unaligned), 8u);
    EXPECT_EQ(unaligned, 0x0102030405060708u);
}

TEST(Serialization, EnumerationsBoolsAndFloatingPoint)
{
    // An enumeration takes the width of its underlying type, one byte for SmallKind and four for
    // WideKind.
    EXPECT_EQ(serialize(SmallKind::B), (Bytes { 0xFE }));
    EXPECT_EQ(serialize(WideKind::Negative), (Bytes { 0xFE, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(roundTrip(WideKind::Large, 4), WideKind::Large);

    EXPECT_EQ(serialize(true, false), (Bytes { 1, 0 }));
    // The encoder writes true as 1, but the decoder also takes 2 as true.
    bool flag = false;
    EXPECT_EQ(decodeExact(Bytes { 0x02 }, flag), 1u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(decodeExact(Bytes { 0x00 }, flag), 1u);
    EXPECT_FALSE(flag);
    EXPECT_EQ(decodeExact(Bytes {}, flag), 0u);

    EXPECT_EQ(serialize(1.0f), (Bytes { 0x00, 0x00, 0x80, 0x3F }));
    EXPECT_EQ(serialize(-2.0), (Bytes { 0, 0, 0, 0, 0, 0, 0, 0xC0 }));
    // Equality would prove nothing here, since -0.0 equals 0.0 and a NaN never equals itself, so
    // the sign and the raw bits are compared instead.
    EXPECT_TRUE(std::signbit(roundTrip(-0.0, 8)));
    const float nanWithPayload = std::bit_cast<float>(0x7FC12345u);
    EXPECT_EQ(std::bit_cast<uint32_t>(roundTrip(nanWithPayload, 4)), 0x7FC12345u);
    double notEnough = 0;
    EXPECT_EQ(decodeExact(Bytes(7, 0), notEnough), 0u);
}

TEST(Serialization, VectorsBoxesSidesIdsAndVersions)
{
    EXPECT_EQ(serialize(glm::ivec2 { 1, -1 }), (Bytes { 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(serialize(glm::vec3 { 1, 0, 0 }), (Bytes { 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(roundTrip(glm::dvec3 { 0.5, -7, 1e300 }, 24), (glm::dvec3 { 0.5, -7, 1e300 }));
    glm::ivec3 shortVector {};
    EXPECT_EQ(decodeExact(Bytes(11, 0), shortVector), 0u);

    // The first corner is larger than the second in x and y, and the expected bytes show both
    // written as given, without sorting.
    const BoundingBox<int> box { { 1, 2, 3 }, { -1, 0, 0x01020304 } };
    EXPECT_EQ(
        serialize(box), (Bytes { 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 4, 3, 2, 1 }));
    EXPECT_EQ(roundTrip(box, 24), box);

    EXPECT_EQ(serialize(Side::Top), (Bytes { 5, 0, 0, 0 }));
    EXPECT_EQ(roundTrip(Side::South, 4), Side::South);

    // The sixteen bytes are written as they stand, with no count in front.
    UniqueID id;
    for (int i = 0; i < 16; ++i)
        id.bytes[i] = static_cast<uint8_t>(0xF0 + i);
    EXPECT_EQ(serialize(id), Bytes(id.bytes.begin(), id.bytes.end()));
    EXPECT_EQ(roundTrip(id, 16), id);
    UniqueID shortId;
    EXPECT_EQ(decodeExact(Bytes(15, 1), shortId), 0u);

    // These bytes spell out the version of the build, so this expectation has to change together
    // with Version::ofThisBuild.
    EXPECT_EQ(serialize(Version::ofThisBuild), (Bytes { 0, 0, 14 }));
    EXPECT_EQ(roundTrip(Version { 1, 2, 3 }, 3), (Version { 1, 2, 3 }));
}

TEST(Serialization, SidesOutsideZeroToFiveAreRefused)
{
    // The values are the nearest neighbours on both sides of the valid range and the largest
    // int32_t. A Side has the same four-byte form as an int32_t, so a plain integer can stand in
    // for a bad one.
    for (const int32_t value : { -1, 6, 0x7FFFFFFF }) {
        Side side = Side::North;
        EXPECT_EQ(decodeExact(serialize(value), side), 0u) << value;
        EXPECT_EQ(side, Side::North);
    }
}

TEST(Serialization, TextsEndWithTheirFirstZeroByte)
{
    EXPECT_EQ(serialize(uint32_t { 1 }, std::string("ab")), (Bytes { 1, 0, 0, 0, 0x61, 0x62, 0 }));
    EXPECT_EQ(serialize(std::string()), (Bytes { 0 }));

    std::string text = "previous";
    EXPECT_EQ(decodeExact(Bytes { 0 }, text), 1u);
    EXPECT_EQ(text, "");
    // Only 'a', 'b' and the zero are consumed, 3 of the 6 bytes; the rest is left for whatever
    // value follows.
    EXPECT_EQ(decodeExact(Bytes { 'a', 'b', 0, 'c', 'd', 0 }, text), 3u);
    EXPECT_EQ(text, "ab");

    // Without a zero byte there is no end to the text, so the decode fails and must not hand over
    // the part it has read.
    text = "kept";
    EXPECT_EQ(decodeExact(Bytes { 'a', 'b' }, text), 0u);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(decodeExact(Bytes {}, text), 0u);
    EXPECT_EQ(text, "kept");
}

TEST(Serialization, VectorsCountThenElements)
{
    EXPECT_EQ(serialize(std::vector<uint32_t> {}), (Bytes { 0, 0, 0, 0 }));
    EXPECT_EQ(serialize(std::vector<uint16_t> { 1, 0x0203 }), (Bytes { 2, 0, 0, 0, 1, 0, 3, 2 }));
    EXPECT_EQ(serialize(Bytes { 9, 8 }), (Bytes { 2, 0, 0, 0, 9, 8 }));
    EXPECT_EQ(serialize(std::vector<std::string> { "a", "" }), (Bytes { 2, 0, 0, 0, 'a', 0, 0 }));

    const std::vector<std::vector<std::string>> nested { { "x", "yz" }, {}, { "" } };
    // The outer count takes 4 bytes, the first list 4 + 5 ("x" and "yz" with their zeros), the
    // empty list 4, and the last 4 + 1 for its empty text, 22 in all.
    EXPECT_EQ(roundTrip(nested, 4 + 4 + 5 + 4 + 4 + 1), nested);
    const Bytes blob { 1, 2, 3, 0, 255 };
    EXPECT_EQ(roundTrip(blob, 9), blob);
    // Flags are not packed: three of them take a 4-byte count and one byte each.
    const std::vector<bool> flags { true, false, true };
    EXPECT_EQ(roundTrip(flags, 7), flags);
}

TEST(Serialization, FailedVectorDecodesLeaveTheOutputAsItWas)
{
    const std::vector<uint32_t> before { 42, 43 };
    const Bytes cases[] = {
        { 0, 0, 0 }, // shorter than a count
        { 0, 0, 0, 0x80 }, // count with bit 31
        { 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0 }, // three announced, two present
        { 1, 0, 0, 0, 1, 0, 0 }, // a truncated element
    };
    for (const Bytes& input : cases) {
        std::vector<uint32_t> values = before;
        EXPECT_EQ(decodeExact(input, values), 0u);
        EXPECT_EQ(values, before);
    }
    for (const Bytes& input : { Bytes { 0, 0, 0 }, Bytes { 0, 0, 0, 0x80 }, Bytes { 3, 0, 0, 0, 1, 2 } }) {
        Bytes bytes { 7 };
        EXPECT_EQ(decodeExact(input, bytes), 0u);
        EXPECT_EQ(bytes, Bytes { 7 });
    }
    // The first text is complete and the second lacks its zero byte. The finished "a" must not
    // reach the output either, unlike the list decoder, which keeps such elements.
    std::vector<std::string> texts { "kept" };
    EXPECT_EQ(decodeExact(Bytes { 2, 0, 0, 0, 'a', 0, 'b' }, texts), 0u);
    EXPECT_EQ(texts, std::vector<std::string> { "kept" });
}

TEST(Serialization, HugeCountsAllocateNoMoreThanTheInputHolds)
{
    // 2^31 - 1 elements announced, a handful of bytes behind the count.
    const Bytes input { 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    // The maximum is shared by all element types and never falls by itself, so it starts from zero
    // to cover just the three decodes below.
    largestAllocation = 0;
    std::vector<uint64_t, RecordingAllocator<uint64_t>> wide;
    EXPECT_EQ(decodeExact(input, wide), 0u);
    std::vector<std::string, RecordingAllocator<std::string>> texts;
    EXPECT_EQ(decodeExact(input, texts), 0u);
    std::vector<uint8_t, RecordingAllocator<uint8_t>> bytes;
    EXPECT_EQ(decodeExact(input, bytes), 0u);
    // The input is 16 bytes long, while sizing the uint64_t vector by its count would ask for
    // about 16 GiB. None of the twelve bytes after the count is zero, so no text is completed and
    // none needs to be stored.
    EXPECT_LE(largestAllocation, input.size());

    // These containers use the standard allocator, so only the refusal is checked here, not the
    // size of the allocations.
    Bytes plainBytes;
    EXPECT_EQ(decodeExact(input, plainBytes), 0u);
    std::list<uint32_t> list;
    EXPECT_EQ(decodeExact(input, list), 0u);
    std::map<uint8_t, uint8_t> map;
    EXPECT_EQ(decodeExact(input, map), 0u);
}

TEST(Serialization, ListsKeepWhatDecodedBeforeAFailure)
{
    const std::list<int16_t> values { -1, 2, 3 };
    EXPECT_EQ(serialize(values), (Bytes { 3, 0, 0, 0, 0xFF, 0xFF, 2, 0, 3, 0 }));
    EXPECT_EQ(roundTrip(values, 10), values);

    // The four old elements are dropped once the count is accepted. Then -1 and 2 decode, and the
    // third element has only one of its two bytes.
    std::list<int16_t> partial { 9, 9, 9, 9 };
    EXPECT_EQ(decodeExact(Bytes { 3, 0, 0, 0, 0xFF, 0xFF, 2, 0, 3 }, partial), 0u);
    EXPECT_EQ(partial, (std::list<int16_t> { -1, 2 }));

    // A count with bit 31 set is refused before the list is cleared, whereas a count of zero is
    // valid and empties it.
    std::list<int16_t> untouched { 9 };
    EXPECT_EQ(decodeExact(Bytes { 0, 0, 0, 0x80 }, untouched), 0u);
    EXPECT_EQ(untouched, std::list<int16_t> { 9 });
    EXPECT_EQ(decodeExact(Bytes { 0, 0, 0, 0 }, untouched), 4u);
    EXPECT_TRUE(untouched.empty());
}

TEST(Serialization, MapsAssignIntoWhatTheyHold)
{
    const std::map<std::string, uint8_t> ordered { { "b", 3 }, { "a", 2 } };
    EXPECT_EQ(serialize(ordered), (Bytes { 2, 0, 0, 0, 'a', 0, 2, 'b', 0, 3 }));

    // Decoding merges instead of replacing: "a" changes from 1 to 2, "b" is added and "z" stays. A
    // caller that wants only the decoded entries has to start with an empty map.
    std::map<std::string, uint8_t> map { { "a", 1 }, { "z", 26 } };
    EXPECT_EQ(decodeExact(serialize(ordered), map), 10u);
    EXPECT_EQ(map, (std::map<std::string, uint8_t> { { "a", 2 }, { "b", 3 }, { "z", 26 } }));

    std::map<std::string, uint8_t> kept { { "k", 1 } };
    EXPECT_EQ(decodeExact(Bytes { 0, 0, 0, 0 }, kept), 4u);
    EXPECT_EQ(kept, (std::map<std::string, uint8_t> { { "k", 1 } }));

    // The second entry's value is missing: the first stays, the whole fails.
    EXPECT_EQ(decodeExact(Bytes { 2, 0, 0, 0, 'a', 0, 5, 'b', 0 }, kept), 0u);
    EXPECT_EQ(kept, (std::map<std::string, uint8_t> { { "a", 5 }, { "k", 1 } }));
    EXPECT_EQ(decodeExact(Bytes { 1, 0, 0 }, kept), 0u);

    // The order of a hashed map is unspecified, so only its size and round trip are checked. The
    // count takes 4 bytes, the first entry 4 + 4 + 2 and the second 4 + 4, 22 in all.
    const std::unordered_map<uint32_t, std::vector<std::string>> hashed { { 1, { "x" } }, { 70000, {} } };
    EXPECT_EQ(roundTrip(hashed, 4 + 4 + 4 + 2 + 4 + 4), hashed);
}

TEST(Serialization, OptionalsAreTaggedWithZeroOrFF)
{
    EXPECT_EQ(serialize(std::optional<uint16_t>()), (Bytes { 0x00 }));
    EXPECT_EQ(serialize(std::optional<uint16_t>(0x0102)), (Bytes { 0xFF, 2, 1 }));

    std::optional<uint16_t> value = 5;
    // The zero tag is the whole encoding of an empty optional, so one byte is consumed and the old
    // value is dropped.
    EXPECT_EQ(decodeExact(Bytes { 0x00, 0xAA }, value), 1u);
    EXPECT_FALSE(value);
    EXPECT_EQ(decodeExact(Bytes { 0xFF, 7, 0 }, value), 3u);
    EXPECT_EQ(value, 7);

    // The inputs are a missing tag, two tags that are neither 0 nor 0xFF, and a good tag with none
    // or half of its value behind it.
    for (const Bytes& bad : { Bytes {}, Bytes { 0x01, 0, 0 }, Bytes { 0xFE }, Bytes { 0xFF }, Bytes { 0xFF, 1 } }) {
        std::optional<uint16_t> untouched = 9;
        EXPECT_EQ(decodeExact(bad, untouched), 0u);
        EXPECT_EQ(untouched, 9);
    }
}

TEST(Serialization, FixedArraysAndBitSets)
{
    EXPECT_EQ(serialize(std::array<uint16_t, 2> { 1, 2 }), (Bytes { 1, 0, 2, 0 }));
    // A fixed array has no count, so four elements need exactly 32 bytes: 24 are too few, and of
    // 33 the last is left over.
    std::array<uint64_t, 4> four {};
    EXPECT_EQ(decodeExact(Bytes(24, 1), four), 0u);
    EXPECT_EQ(decodeExact(Bytes(33, 1), four), 32u);
    EXPECT_EQ(four[3], 0x0101010101010101u);
    std::array<uint8_t, 3> raw {};
    EXPECT_EQ(decodeExact(Bytes { 1, 2 }, raw), 0u);
    EXPECT_EQ(decodeExact(Bytes { 1, 2, 3 }, raw), 3u);
    EXPECT_EQ(raw, (std::array<uint8_t, 3> { 1, 2, 3 }));

    std::bitset<128> bits;
    // Bits fill each byte from the lowest up, so bit 9 is bit 1 of byte 1, which gives 0x02.
    bits.set(9);
    Bytes expected(16, 0);
    expected[1] = 0x02;
    EXPECT_EQ(serialize(bits), expected);

    std::bitset<10> small;
    small.set(0).set(9);
    EXPECT_EQ(serialize(small), (Bytes { 0x01, 0x02 }));
    std::bitset<10> decoded;
    decoded.set(4);
    // Bits beyond the tenth in the last byte are ignored; bit 4 is cleared.
    EXPECT_EQ(decodeExact(Bytes { 0x81, 0xFE }, decoded), 2u);
    // 0x81 sets bits 0 and 7. Of 0xFE only the low two bits count, which set bit 9 and leave bit 8
    // clear. The text form starts with bit 9.
    EXPECT_EQ(decoded, std::bitset<10>("1010000001"));
    EXPECT_EQ(decodeExact(Bytes { 0x81 }, decoded), 0u);
}

TEST(Serialization, ArgumentListsNeedEveryValueToStartInsideTheInput)
{
    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_EQ(decodeExact(Bytes { 1, 0, 0, 0 }, first, second), 0u);
    // A failing list is not rolled back: values decoded before the failure keep their new
    // contents, so callers must look at the result before using any of them.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(decodeExact(Bytes { 1, 0, 0, 0, 2, 0, 0, 0, 0xEE }, first, second), 8u);
    EXPECT_EQ(second, 2u);

    // A value that could decode from nothing still needs a byte to begin in.
    std::string text;
    uint8_t byte = 0;
    EXPECT_EQ(decodeExact(Bytes { 'a', 0 }, text, byte), 0u);
    EXPECT_EQ(decodeExact(Bytes { 'a', 0, 9 }, text, byte), 3u);

    const Bytes envelope = serialize(uint64_t { 77 }, std::string("main:call"), std::optional<Side>(Side::East),
        std::vector<glm::ivec3> { { 1, 2, 3 } });
    uint64_t id = 0;
    std::string name;
    std::optional<Side> side;
    std::vector<glm::ivec3> positions;
    EXPECT_EQ(decodeExact(envelope, id, name, side, positions), envelope.size());
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(name, "main:call");
    EXPECT_EQ(side, Side::East);
    EXPECT_EQ(positions, (std::vector<glm::ivec3> { { 1, 2, 3 } }));

    // serializeInto appends, so the encoding starts after the byte already present and the
    // comparison skips that byte.
    Bytes appended { 0xAA };
    serializeInto(appended, uint64_t { 77 }, std::string("main:call"), std::optional<Side>(Side::East),
        std::vector<glm::ivec3> { { 1, 2, 3 } });
    EXPECT_EQ(Bytes(appended.begin() + 1, appended.end()), envelope);
}

namespace {
// Holds one field for each of several kinds of encoding. The bytes carry no field names or types,
// so the order in decode must match the order in which the truncation test serializes the fields.
struct Record {
    std::vector<std::string> names;
    std::map<uint16_t, std::optional<Bytes>> blobs;
    std::list<glm::ivec3> positions;
    std::bitset<12> flags;
    std::array<int16_t, 3> triple {};
    Side side = Side::West;
    double weight = 0;

    size_t decode(const Bytes& input)
    {
        return decodeExact(input, names, blobs, positions, flags, triple, side, weight);
    }
};
} // namespace

TEST(Serialization, EveryTruncationOfARecordFails)
{
    Record original;
    original.names = { "alpha", "", "gamma" };
    original.blobs = { { 1, Bytes { 1, 2, 3 } }, { 2, std::nullopt } };
    original.positions = { { 1, -2, 3 }, { 4, 5, -6 } };
    original.flags.set(11);
    original.triple = { -1, 0, 1 };
    original.side = Side::Bottom;
    original.weight = 2.5;
    const Bytes full = serialize(original.names, original.blobs, original.positions, original.flags, original.triple,
        original.side, original.weight);

    Record decoded;
    ASSERT_EQ(decoded.decode(full), full.size());
    EXPECT_EQ(decoded.names, original.names);
    EXPECT_EQ(decoded.blobs, original.blobs);
    EXPECT_EQ(decoded.positions, original.positions);
    EXPECT_EQ(decoded.flags, original.flags);
    EXPECT_EQ(decoded.triple, original.triple);
    EXPECT_EQ(decoded.side, original.side);
    EXPECT_EQ(decoded.weight, original.weight);

    // The weight comes last and needs all of its 8 bytes, so even a cut of one byte must fail.
    // Each length gets a fresh Record because lists and maps keep what an earlier failed decode
    // put into them.
    for (size_t length = 0; length < full.size(); ++length) {
        Record partial;
        EXPECT_EQ(partial.decode(Bytes(full.begin(), full.begin() + length)), 0u) << length;
    }
}

TEST(Serialization, RandomInputNeverOverrunsItsLength)
{
    // The fixed seed gives the same inputs on every run, so a failure can be repeated. Lengths run
    // from 0 to 47 bytes.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        Bytes input(random() % 48);
        for (uint8_t& byte : input) {
            // Mostly small values, so that counts and tags are often plausible.
            const uint32_t pick = random();
            // About three bytes in four become 0, 1 or 2. The others take bits 8 to 15 of pick and
            // can have any value, including the 0xFF tag of an optional.
            byte = static_cast<uint8_t>(pick % 4 == 0 ? pick >> 8 : pick % 3);
        }
        Record record;
        // Whether a random record decodes is left open; only the reported length is limited. Reads
        // past the end are left to AddressSanitizer, through the exactly sized block in
        // decodeExact.
        EXPECT_LE(record.decode(input), input.size());
    }
}

} // namespace quarrytide
