/*
 * Checks belts and their views as plain values, without a world: byte records, block offsets, item
 * spacing, view timing and the values used for display. A belt record has 29 bytes plus its items;
 * a view record puts an 8-byte id before it and a running byte after it, and a table is a 4-byte
 * count followed by view records. The decoders return the number of bytes read, or 0 on failure.
 * An item's stored pos is relative to the belt's clock, and absolutePosition turns it into eighths
 * of a block from the start.
 */
#include "machines/belts/Belt.h"
#include "machines/belts/BeltView.h"
#include "support/KindsOnce.h"

#include <memory>

#include <gtest/gtest.h>

#include "items/ItemRegistry.h"
#include "support/TestItems.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

// Records name an item's kind, so the kind must be registered before decoding can find it. The
// static's initialiser runs once, however many tests ask for the item.
Item& beltTestItem()
{
    static Item* const item = [] {
        auto kind = makeTestItem("main:beltTestPebble", "Pebble");
        // Taken before the move below, which leaves kind empty.
        Item* const pointer = kind.get();
        kindsOnce::registerItemOnce(std::move(kind));
        return pointer;
    }();
    return *item;
}

// Decodes from a heap block of exactly the record's size, so a read past the end leaves the
// allocation, where a memory checker can notice it.
size_t decodeExact(const Bytes& bytes, Belt& belt)
{
    const auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return deserialize(block.get(), bytes.size(), belt);
}

Belt beltAt(glm::ivec3 start, Side direction, uint32_t length)
{
    Belt belt;
    belt.start = start;
    belt.direction = direction;
    belt.length = length;
    return belt;
}
} // namespace

// Fields are little-endian at fixed offsets: start at 0, direction at 12, operational at 16, clock
// at 17, length at 21, item count at 25, items from 29. The tests with damaged records patch bytes
// by these offsets.
TEST(Belt, RecordMatchesTheDocumentedBytes)
{
    // A 2-block belt at (1, 2, 3) heading East, not operational, clock 7, no items.
    Belt belt = beltAt({ 1, 2, 3 }, Side::East, 2);
    belt.time = 7;
    EXPECT_EQ(serialize(belt),
        (Bytes { 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x07, 0, 0, 0, 0x02, 0, 0, 0, 0, 0,
            0, 0 }));
}

TEST(Belt, RecordWithItemsRoundTrips)
{
    Belt belt = beltAt({ -4, 0, 9 }, Side::North, 3);
    belt.operational = true;
    // Two steps before the 32-bit clock wraps. Position 2 is then stored as 4, because 4 +
    // 0xFFFFFFFE wraps round to 2, so inserting and reading both depend on wrapping arithmetic.
    belt.time = 0xFFFFFFFE;
    ItemStack pebbles(beltTestItem(), 5);
    belt.tryInsertAt(2, pebbles);
    belt.tryInsertAt(10, pebbles);
    ASSERT_EQ(belt.items.size(), 2u);

    Belt decoded;
    // id and version are not part of the record, and decoding resets them to 0 instead of keeping
    // old values.
    decoded.id = 99;
    const Bytes encoded = serialize(belt);
    EXPECT_EQ(decodeExact(encoded, decoded), encoded.size());
    EXPECT_EQ(decoded.id, 0u);
    EXPECT_EQ(decoded.version, 0u);
    EXPECT_EQ(decoded.start, belt.start);
    EXPECT_EQ(decoded.direction, Side::North);
    EXPECT_TRUE(decoded.operational);
    EXPECT_EQ(decoded.time, belt.time);
    ASSERT_EQ(decoded.items.size(), 2u);
    EXPECT_EQ(decoded.absolutePosition(decoded.items.front()), 2);
    EXPECT_EQ(decoded.absolutePosition(decoded.items.back()), 10);
    EXPECT_EQ(decoded.items.back().stack.item, &beltTestItem());
}

// A failed decode returns 0 and must not touch the target, so its start and empty item list are
// checked after every case.
TEST(Belt, DamagedRecordsFailAndLeaveTheBelt)
{
    Belt belt = beltAt({ 0, 0, 0 }, Side::West, 1);
    ItemStack pebble(beltTestItem(), 1);
    belt.tryInsertAt(0, pebble);
    const Bytes encoded = serialize(belt);

    Bytes badSide = encoded;
    // The first value past the six sides.
    badSide[12] = 6;
    Bytes highCount = encoded;
    // Sets the top bit of the item count, announcing far more items than the bytes can hold.
    highCount[28] = 0x80;
    // The first record lacks its last byte; the second ends after the header, whose count still
    // announces one item.
    for (const Bytes& bytes : { Bytes(encoded.begin(), encoded.end() - 1), Bytes(encoded.begin(), encoded.begin() + 29),
             badSide, highCount, Bytes {} }) {
        Belt target = beltAt({ 5, 5, 5 }, Side::Top, 4);
        EXPECT_EQ(decodeExact(bytes, target), 0u);
        EXPECT_EQ(target.start, glm::ivec3(5, 5, 5));
        EXPECT_TRUE(target.items.empty());
    }
}

TEST(Belt, RecordOfLengthZeroFails)
{
    Bytes encoded = serialize(beltAt({ 0, 0, 0 }, Side::East, 1));
    // The low byte of the length; its other three are already 0.
    encoded[21] = 0;
    Belt target;
    EXPECT_EQ(decodeExact(encoded, target), 0u);
}

// An unknown kind costs only its own item: the rest of the belt still loads, and the record counts
// as read in full.
TEST(Belt, ItemOfAKindThisBuildLacksIsLeftOut)
{
    Belt belt = beltAt({ 0, 0, 0 }, Side::East, 2);
    ItemStack pebbles(beltTestItem(), 2);
    belt.tryInsertAt(12, pebbles);
    Bytes encoded = serialize(belt);
    // An item entry in front of the pebble whose kind no registry knows.
    encoded[25] = 2;
    const std::string unknown = "main:beltTestUnknown";
    Bytes entry { 3, 0, 0, 0 };
    entry.insert(entry.end(), unknown.begin(), unknown.end());
    entry.insert(entry.end(), { 0, 0, 0, 0, 0, 0 });
    // Items begin at byte 29, so this entry comes before the pebble. The decoder has to step over
    // all of it, or the pebble at 12 would be misread.
    encoded.insert(encoded.begin() + 29, entry.begin(), entry.end());

    Belt decoded;
    EXPECT_EQ(decodeExact(encoded, decoded), encoded.size());
    ASSERT_EQ(decoded.items.size(), 1u);
    EXPECT_EQ(decoded.items.front().stack.item, &beltTestItem());
    EXPECT_EQ(decoded.absolutePosition(decoded.items.front()), 12);
}

// Heading West from x = 0, three blocks cover 0, -1 and -2. The end position, -3, is already past
// the belt, 1 lies behind its start and the last case is beside it, so none of these has an
// offset.
TEST(Belt, BlockOffsets)
{
    const Belt west = beltAt({ 0, 0, 0 }, Side::West, 3);
    EXPECT_EQ(west.getBlockOffset({ -2, 0, 0 }), 2u);
    EXPECT_EQ(west.getBlockOffset({ 0, 0, 0 }), 0u);
    EXPECT_EQ(west.getBlockOffset({ -3, 0, 0 }), std::nullopt);
    EXPECT_EQ(west.getBlockOffset({ 1, 0, 0 }), std::nullopt);
    EXPECT_EQ(west.getBlockOffset({ -1, 1, 0 }), std::nullopt);
    EXPECT_EQ(west.getEndPos(), glm::ivec3(-3, 0, 0));
}

// Items need 4 eighths between them: 13 is only 3 from 10 and is refused without taking an item or
// raising version, while 14 just fits. Items stay sorted by position whatever the order of
// insertion, with the one nearest the start in front.
TEST(Belt, InsertionKeepsHalfABlockBetweenItems)
{
    Belt belt = beltAt({ 0, 0, 0 }, Side::East, 4);
    ItemStack pebbles(beltTestItem(), 5);
    belt.tryInsertAt(10, pebbles);
    EXPECT_EQ(pebbles.count, 4);
    belt.tryInsertAt(13, pebbles);
    EXPECT_EQ(pebbles.count, 4);
    EXPECT_EQ(belt.version, 1u);
    belt.tryInsertAt(14, pebbles);
    belt.tryInsertAt(2, pebbles);
    EXPECT_EQ(pebbles.count, 2);
    ASSERT_EQ(belt.items.size(), 3u);
    EXPECT_EQ(belt.absolutePosition(belt.items.front()), 2);
    EXPECT_EQ(belt.absolutePosition(belt.items.back()), 14);
    EXPECT_EQ(belt.version, 3u);
}

// Twelve ticks make two steps. An item on 7, the last position of a 1-block belt, then holds the
// clock at 2, while tickCounter goes on to 24.
TEST(BeltView, AdvancesEverySixthTickUnlessTheFrontItemWaits)
{
    BeltView view;
    view.belt = beltAt({ 0, 0, 0 }, Side::East, 1);
    for (int i = 0; i < 12; ++i)
        view.advance();
    EXPECT_EQ(view.belt.time, 2u);

    ItemStack pebble(beltTestItem(), 1);
    view.belt.tryInsertAt(7, pebble);
    for (int i = 0; i < 12; ++i)
        view.advance();
    EXPECT_EQ(view.belt.time, 2u);
    EXPECT_EQ(view.tickCounter, 24u);
}

// While view and belt both run, a clock difference alone is no reason to update, even at 3 steps.
// A changed running flag or version is one, and for a standing belt so is a clock that is off by
// 1.
TEST(BeltView, NeedsUpdate)
{
    BeltView view;
    view.belt = beltAt({ 0, 0, 0 }, Side::East, 2);
    view.running = true;
    Belt belt = view.belt;
    belt.time += 3;
    EXPECT_FALSE(view.needsUpdate(belt, true));
    EXPECT_TRUE(view.needsUpdate(belt, false));
    // Back to equal clocks, so that only the version differs in the next check.
    belt.time = view.belt.time;
    ++belt.version;
    EXPECT_TRUE(view.needsUpdate(belt, true));

    view.running = false;
    Belt same = view.belt;
    EXPECT_FALSE(view.needsUpdate(same, false));
    same.time += 1;
    EXPECT_TRUE(view.needsUpdate(same, false));
}

// The belt record starts at byte 8, after the id, and the running flag is the last byte: 8 + 29 +
// 1 = 38. Decoding also copies the id into the belt and restarts tickCounter at 0.
TEST(BeltView, RecordMatchesTheDocumentedBytes)
{
    // A 1-block belt with id 7 at the origin heading North, operational, clock 12, running.
    BeltView view;
    view.belt = beltAt({ 0, 0, 0 }, Side::North, 1);
    view.belt.operational = true;
    view.belt.time = 12;
    view.running = true;
    const Bytes expected { 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 12, 0, 0, 0, 1, 0,
        0, 0, 0, 0, 0, 0, 1 };
    Bytes encoded;
    encodeBeltView(encoded, 7, view);
    EXPECT_EQ(encoded, expected);

    uint64_t id = 0;
    BeltView decoded;
    decoded.tickCounter = 5;
    EXPECT_EQ(decodeBeltView(expected.data(), expected.size(), id, decoded), 38u);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(decoded.tickCounter, 0u);
    EXPECT_EQ(decoded.belt.id, 7u);
    EXPECT_EQ(decoded.belt.time, 12u);
    EXPECT_TRUE(decoded.belt.operational);
    EXPECT_TRUE(decoded.running);
}

TEST(BeltView, DamagedRecordsFail)
{
    BeltView view;
    view.belt = beltAt({ 1, 1, 1 }, Side::East, 2);
    Bytes encoded;
    encodeBeltView(encoded, 3, view);
    Bytes zeroLength = encoded;
    // Offsets into the belt record shift by the 8 bytes of the id.
    zeroLength[8 + 21] = 0;
    Bytes badSide = encoded;
    badSide[8 + 12] = 9;
    // The first record ends inside the id, the second just before the running flag. Neither id nor
    // target may change on failure.
    for (const Bytes& bytes : { Bytes(encoded.begin(), encoded.begin() + 7), Bytes(encoded.begin(), encoded.end() - 1),
             zeroLength, badSide }) {
        uint64_t id = 99;
        BeltView target;
        target.running = true;
        EXPECT_EQ(decodeBeltView(bytes.data(), bytes.size(), id, target), 0u);
        EXPECT_EQ(id, 99u);
        EXPECT_TRUE(target.running);
    }
}

TEST(BeltView, TableReplacesByIdAndKeepsWhatWasReadBeforeAFailure)
{
    std::unordered_map<uint64_t, BeltView> views;
    // The byte after the count belongs to no record, so 4 is returned and not 5.
    const Bytes empty { 0, 0, 0, 0, 0xAA };
    EXPECT_EQ(decodeBeltViewTable(empty.data(), empty.size(), views), 4u);
    EXPECT_TRUE(views.empty());
    const Bytes short3 { 0, 0, 0 };
    EXPECT_EQ(decodeBeltViewTable(short3.data(), short3.size(), views), 0u);
    const Bytes highCount { 0, 0, 0, 0x80 };
    EXPECT_EQ(decodeBeltViewTable(highCount.data(), highCount.size(), views), 0u);

    std::unordered_map<uint64_t, BeltView> source;
    source[4].belt = beltAt({ 0, 0, 0 }, Side::East, 3);
    source[4].belt.version = 8;
    source[4].running = true;
    Bytes table;
    encodeBeltViewTable(table, source);
    // Marks the old entry: if decoding merged into it instead of replacing it, the 50 would
    // survive.
    views[4].tickCounter = 50;
    EXPECT_EQ(decodeBeltViewTable(table.data(), table.size(), views), table.size());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[4].tickCounter, 0u);
    // From a table the id comes back as the key only, and the belt's own id stays 0. The version,
    // 8 in the source, is not carried over either.
    EXPECT_EQ(views[4].belt.id, 0u);
    EXPECT_EQ(views[4].belt.version, 0u);
    EXPECT_EQ(views[4].belt.length, 3u);
    EXPECT_TRUE(views[4].running);

    // A table announcing two records that holds one: the first stays.
    views.clear();
    // Raises the low byte of the count to 2 while the bytes still hold one record.
    table[0] = 2;
    EXPECT_EQ(decodeBeltViewTable(table.data(), table.size(), views), 0u);
    // contains is used because views[4] would create the missing entry.
    EXPECT_TRUE(views.contains(4));
}

// Position 0 is drawn a quarter block in from the side where the belt starts, so heading West it
// is 11 - 0.25 = 10.75 and heading East 10.25.
TEST(BeltView, ItemPositionsBoxAndAnimationState)
{
    Belt west = beltAt({ 10, 20, 30 }, Side::West, 2);
    Belt east = beltAt({ 10, 20, 30 }, Side::East, 2);
    Belt north = beltAt({ 10, 20, 30 }, Side::North, 2);
    const Belt::Element first { 0, ItemStack() };
    EXPECT_EQ(getBeltItemPosition(west, first), glm::dvec3(10.75, 20.5, 30.375));
    EXPECT_EQ(getBeltItemPosition(east, first), glm::dvec3(10.25, 20.5, 30.375));
    // Clock 6 and pos 6: one and a half blocks along.
    north.time = 6;
    EXPECT_EQ(getBeltItemPosition(north, Belt::Element { 6, ItemStack() }), glm::dvec3(10.5, 21.75, 30.375));

    // The belt covers x from 9 to 11, and the box reaches two blocks further, to 7, in the
    // direction of travel.
    EXPECT_EQ(getBeltViewBox(west), (BoundingBox<double> { { 7, 20, 30 }, { 11, 21, 32 } }));
    EXPECT_EQ(getBeltViewBox(north), (BoundingBox<double> { { 10, 20, 30 }, { 11, 24, 32 } }));

    BeltView view;
    view.belt = beltAt({ 0, 0, 0 }, Side::South, 1);
    view.belt.time = 6;
    view.running = true;
    // Built like the motor's meta: side 2, plus 4 * (6 modulo 4) = 8, plus 16 for running, makes
    // 26.
    EXPECT_EQ(getBeltAnimationState(view), 26u);
    view.running = false;
    view.belt.direction = Side::North;
    view.belt.time = 7;
    EXPECT_EQ(getBeltAnimationState(view), 3u + 12u);
}

} // namespace quarrytide
