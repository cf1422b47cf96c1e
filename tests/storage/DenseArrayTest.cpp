/*
 * Checks an array that packs unsigned entries of 0 to 32 bits without gaps: its bit layout, how it
 * widens when a value needs more bits, bulk and range access, ownership on copy and move, and its
 * byte encoding. Expected bytes are written out by hand for small arrays, while larger ones are
 * compared with a plain vector or with a second array filled entry by entry.
 */
#include "storage/DenseArray.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

// At width 0 the pointer is null and the size 0, which gives an empty vector.
Bytes storage(const DenseArray& array) { return Bytes(array.getData(), array.getData() + array.getNumBytes()); }

// Decodes from a heap block of exactly the input's size, so that a memory checker can notice a
// read past the end, which spare capacity in a vector might hide. The result is the number of
// bytes consumed, or 0 for a refused input.
size_t decodeExact(const Bytes& input, DenseArray& array)
{
    const auto block = std::make_unique<uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), block.get());
    return deserialize(block.get(), input.size(), array);
}
} // namespace

TEST(DenseArray, PacksEntriesMostSignificantBitFirst)
{
    DenseArray three(3, 2);
    three.set(0, 5);
    three.set(1, 3);
    // 5 is 101 and 3 is 011; followed by two padding zeros they make 10101100, which is 0xAC.
    EXPECT_EQ(storage(three), Bytes { 0xAC });
    // The header is one byte of width and four bytes of entry count, lowest byte first; the packed
    // bytes follow.
    EXPECT_EQ(serialize(three), (Bytes { 0x03, 0x02, 0x00, 0x00, 0x00, 0xAC }));

    DenseArray twelve(12, 2);
    twelve.set(0, 0xABC);
    EXPECT_EQ(storage(twelve), (Bytes { 0xAB, 0xC0, 0x00 }));
    // Entry 1 starts in the middle of byte 1.
    twelve.set(1, 0x123);
    EXPECT_EQ(storage(twelve), (Bytes { 0xAB, 0xC1, 0x23 }));
    EXPECT_EQ(twelve.get(0), 0xABCu);
    EXPECT_EQ(twelve.get(1), 0x123u);

    // The argument is a bit offset, not an index: bits 4 to 11 of AB C1 23 are B and C.
    EXPECT_EQ(twelve.extractByte(4), 0xBCu);
    EXPECT_EQ(twelve.extractByte(20), 0x30u); // the last 4 bits, then bits past the end as 0
    EXPECT_EQ(twelve.extractByte(24), 0x00u);
}

// Assigning every entry at once stores what setting them one by one at that width stores, at
// widths that do and do not fill whole bytes, and cuts each value to the width.
TEST(DenseArray, AssigningEveryEntryEqualsSettingThemOneByOne)
{
    std::mt19937 random(7);
    for (const uint8_t width : { 0, 1, 3, 5, 7, 8, 12, 17, 31, 32 }) {
        for (const uint32_t count : { 1u, 3u, 4096u }) {
            std::vector<uint32_t> values(count);
            for (uint32_t& value : values)
                value = static_cast<uint32_t>(random());
            // The array starts with another width and a nonzero entry, so assign has to replace
            // both.
            DenseArray assigned(2, count);
            assigned.set(0, 3);
            assigned.assign(width, values.data());
            DenseArray single(width, count);
            // Values are cut here because set would widen the array instead. Width 32 is its own
            // case, since shifting a 32-bit 1 by 32 is undefined.
            for (uint32_t i = 0; i < count; ++i)
                single.set(i, width == 32 ? values[i] : values[i] & ((1u << width) - 1));
            EXPECT_EQ(assigned.getBitsPerEntry(), width);
            EXPECT_EQ(storage(assigned), storage(single)) << int(width) << ' ' << count;
        }
    }
}

TEST(DenseArray, WidthZeroHoldsNothingUntilAValueNeedsBits)
{
    DenseArray array(0, 4096);
    EXPECT_EQ(array.getNumBytes(), 0u);
    EXPECT_EQ(array.getData(), nullptr);
    EXPECT_EQ(array.get(4095), 0u);
    // The 7s show that getRange writes zeros even when there is no storage to read.
    std::vector<uint32_t> layer(256, 7);
    array.getRange(3840, 256, layer.data());
    EXPECT_EQ(layer, std::vector<uint32_t>(256, 0));
    array.set(17, 0);
    EXPECT_EQ(array.getBitsPerEntry(), 0);

    array.set(5, 1);
    EXPECT_EQ(array.getBitsPerEntry(), 1);
    // 4096 entries of one bit fill 512 bytes.
    EXPECT_EQ(array.getNumBytes(), 512u);
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(array.get(i), i == 5 ? 1u : 0u) << i;
}

TEST(DenseArray, SetWidensToTheValuesSignificantBits)
{
    DenseArray array(2, 4);
    for (uint32_t i = 0; i < 4; ++i)
        array.set(i, i);
    // 17 is 10001 and needs five bits, so all four entries are repacked: 20 bits, rounded up to 3
    // bytes.
    array.set(1, 17);
    EXPECT_EQ(array.getBitsPerEntry(), 5);
    EXPECT_EQ(array.getNumBytes(), 3u);
    EXPECT_EQ(array.get(0), 0u);
    EXPECT_EQ(array.get(1), 17u);
    EXPECT_EQ(array.get(2), 2u);
    EXPECT_EQ(array.get(3), 3u);

    // Palette growth: reaching 2^w widens by exactly one bit; smaller values never narrow it.
    array.set(0, 32);
    EXPECT_EQ(array.getBitsPerEntry(), 6);
    array.set(0, 0);
    EXPECT_EQ(array.getBitsPerEntry(), 6);

    array.set(2, 0xFFFFFFFF);
    EXPECT_EQ(array.getBitsPerEntry(), 32);
    array.set(3, 0x80000000);
    EXPECT_EQ(array.getBitsPerEntry(), 32);
    EXPECT_EQ(array.get(1), 17u);
    EXPECT_EQ(array.get(2), 0xFFFFFFFFu);
    EXPECT_EQ(array.get(3), 0x80000000u);
}

TEST(DenseArray, RandomWritesAtEveryWidthReadBack)
{
    std::mt19937 random(99);
    for (uint8_t width = 1; width <= 32; ++width) {
        // As 37 is odd, each width that is not a multiple of 8 leaves the last byte partly filled.
        const uint32_t count = 37;
        DenseArray array(width, count);
        std::vector<uint32_t> expected(count, 0);
        // The 1 is 64 bits wide so that the shift by 32 is defined and gives a mask of 32 ones.
        const uint64_t mask = (uint64_t { 1 } << width) - 1;
        for (int round = 0; round < 200; ++round) {
            const uint32_t index = random() % count;
            const auto value = static_cast<uint32_t>(random() & mask);
            array.set(index, value);
            expected[index] = value;
        }
        // The mask kept every value within the width, so no set had cause to widen.
        ASSERT_EQ(array.getBitsPerEntry(), width);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(array.get(i), expected[i]) << "width " << int(width) << " entry " << i;
        // A range read from every start gives the same entries.
        for (uint32_t first = 0; first < count; ++first) {
            // The filler exposes an entry that getRange fails to write.
            std::vector<uint32_t> range(count - first, 0xDEADBEEF);
            array.getRange(first, count - first, range.data());
            ASSERT_TRUE(std::equal(range.begin(), range.end(), expected.begin() + first))
                << "width " << int(width) << " from " << first;
        }
        // The padding bits of the last byte stay 0.
        const uint64_t usedBits = uint64_t { width } * count;
        if (usedBits % 8 != 0) {
            // At width 3, 111 bits are used and 7 of them fall in the last byte, so one padding
            // bit is left and the mask is 1.
            const unsigned paddingMask = (1u << (8 - usedBits % 8)) - 1;
            EXPECT_EQ(array.getData()[array.getNumBytes() - 1] & paddingMask, 0u) << int(width);
        }
    }
}

TEST(DenseArray, TransformMapsEveryEntryAtTheNewWidth)
{
    DenseArray array(2, 5);
    for (uint32_t i = 0; i < 5; ++i)
        array.set(i, i % 4);
    const std::vector<uint32_t> palette { 100, 2000, 30000, 400000 };
    // 19 bits are just enough for 400000, which lies between 2^18 and 2^19. The lambda gets the
    // old entry, here an index from 0 to 3.
    array.transform(19, [&](uint32_t entry) { return palette[entry]; });
    EXPECT_EQ(array.getBitsPerEntry(), 19);
    EXPECT_EQ(array.getNumBytes(), (19u * 5 + 7) / 8);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(array.get(i), palette[i % 4]);

    // Going to width 0 drops the storage but keeps the entry count, so entry 3 can still be read.
    array.transform(0, [](uint32_t) { return 0u; });
    EXPECT_EQ(array.getNumBytes(), 0u);
    EXPECT_EQ(array.get(3), 0u);
}

TEST(DenseArray, CopiesAreDeepAndMovesLeaveAnEmptyArray)
{
    DenseArray original(4, 3);
    original.set(2, 9);
    DenseArray copy(original);
    copy.set(2, 1);
    EXPECT_EQ(original.get(2), 9u);
    EXPECT_NE(copy.getData(), original.getData());

    DenseArray& self = copy;
    // Self-assignment must keep the contents; freeing the old storage before copying would lose
    // the 1.
    copy = self;
    EXPECT_EQ(copy.get(2), 1u);
    copy = original;
    EXPECT_EQ(copy.get(2), 9u);

    DenseArray moved(std::move(copy));
    EXPECT_EQ(moved.get(2), 9u);
    // Reading the moved-from array is intended: it must end up empty, with no pointer left to the
    // storage that moved now owns.
    EXPECT_EQ(copy.getBitsPerEntry(), 0);
    EXPECT_EQ(copy.getNumEntries(), 0u);
    EXPECT_EQ(copy.getNumBytes(), 0u);
    EXPECT_EQ(copy.getData(), nullptr);
    DenseArray target(8, 100);
    target = std::move(moved);
    EXPECT_EQ(target.getNumEntries(), 3u);
    EXPECT_EQ(target.get(2), 9u);
    EXPECT_EQ(moved.getNumEntries(), 0u);
    EXPECT_EQ(moved.getData(), nullptr);

    // Clear sets a new width and count and zeroes the entries: 70 bits take 9 bytes, and the 9 at
    // index 2 is gone.
    target.clear(7, 10);
    EXPECT_EQ(target.getBitsPerEntry(), 7);
    EXPECT_EQ(target.getNumBytes(), 9u);
    EXPECT_EQ(target.get(2), 0u);
}

TEST(DenseArray, EncodingRoundTrips)
{
    DenseArray array(0, 4096);
    // The array widens as the values grow; the largest lie between 256 and 299, hence the width of
    // 9 below.
    for (uint32_t i = 0; i < 4096; i += 7)
        array.set(i, i % 300);
    const Bytes encoded = serialize(array);
    ASSERT_EQ(encoded.size(), 5 + array.getNumBytes());
    EXPECT_EQ(encoded[0], 9);
    EXPECT_EQ(Bytes(encoded.begin() + 1, encoded.begin() + 5), (Bytes { 0x00, 0x10, 0x00, 0x00 }));

    // Another width and count to start with, so decoding must replace both.
    DenseArray decoded(3, 3);
    Bytes withTrailing = encoded;
    withTrailing.push_back(0xEE);
    // The extra byte is not consumed, so a caller can go on reading right after the array.
    EXPECT_EQ(decodeExact(withTrailing, decoded), encoded.size());
    EXPECT_EQ(decoded.getBitsPerEntry(), 9);
    EXPECT_EQ(decoded.getNumEntries(), 4096u);
    EXPECT_EQ(storage(decoded), storage(array));

    // At width 0 the encoding is the header alone.
    EXPECT_EQ(serialize(DenseArray(0, 4096)), (Bytes { 0, 0, 0x10, 0, 0 }));
    EXPECT_EQ(decodeExact(Bytes { 0, 0, 0x10, 0, 0 }, decoded), 5u);
    EXPECT_EQ(decoded.getNumEntries(), 4096u);
    EXPECT_EQ(decoded.getNumBytes(), 0u);
}

TEST(DenseArray, DamagedEncodingsAreRefusedAndLeaveTheArray)
{
    const Bytes cases[] = {
        { 0x03, 0x02, 0x00, 0x00 }, // shorter than the header
        { 0x03, 0x02, 0x00, 0x00, 0x00 }, // header announces one byte that is missing
        { 0x08, 0x00, 0x10, 0x00, 0x00, 1, 2, 3 }, // 4096 bytes announced, 3 present
        { 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2 }, // a 16 GiB announcement is not allocated
        { 0x21, 0x01, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5 }, // width above 32
        { 0xFF, 0x01, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
            23, 24, 25, 26, 27, 28, 29, 30, 31, 32 },
    };
    for (const Bytes& input : cases) {
        // Each case gets a fresh array with known contents, so a decoder that changed the width,
        // count or entries before refusing would show.
        DenseArray array(3, 2);
        array.set(0, 5);
        EXPECT_EQ(decodeExact(input, array), 0u) << input.size();
        EXPECT_EQ(array.getBitsPerEntry(), 3);
        EXPECT_EQ(array.getNumEntries(), 2u);
        EXPECT_EQ(array.get(0), 5u);
    }
}

} // namespace quarrytide
