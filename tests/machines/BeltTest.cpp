#include "machines/belts/Belt.h"
#include "machines/belts/BeltView.h"

#include <memory>

#include <gtest/gtest.h>

#include "items/ItemRegistry.h"
#include "support/TestItems.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

Item& beltTestItem()
{
    static Item* const item = [] {
        auto kind = makeTestItem("main:beltTestPebble", "Pebble");
        Item* const pointer = kind.get();
        itemRegistry.registerItem(std::move(kind));
        return pointer;
    }();
    return *item;
}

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
    belt.time = 0xFFFFFFFE;
    ItemStack pebbles(beltTestItem(), 5);
    belt.tryInsertAt(2, pebbles);
    belt.tryInsertAt(10, pebbles);
    ASSERT_EQ(belt.items.size(), 2u);

    Belt decoded;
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

TEST(Belt, DamagedRecordsFailAndLeaveTheBelt)
{
    Belt belt = beltAt({ 0, 0, 0 }, Side::West, 1);
    ItemStack pebble(beltTestItem(), 1);
    belt.tryInsertAt(0, pebble);
    const Bytes encoded = serialize(belt);

    Bytes badSide = encoded;
    badSide[12] = 6;
    Bytes highCount = encoded;
    highCount[28] = 0x80;
    for (const Bytes& bytes : { Bytes(encoded.begin(), encoded.end() - 1), Bytes(encoded.begin(), encoded.begin() + 29),
             badSide, highCount, Bytes {} }) {
        Belt target = beltAt({ 5, 5, 5 }, Side::Top, 4);
        EXPECT_EQ(decodeExact(bytes, target), 0u);
        EXPECT_EQ(target.start, glm::ivec3(5, 5, 5));
        EXPECT_TRUE(target.items.empty());
    }
}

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

TEST(BeltView, NeedsUpdate)
{
    BeltView view;
    view.belt = beltAt({ 0, 0, 0 }, Side::East, 2);
    view.running = true;
    Belt belt = view.belt;
    belt.time += 3;
    EXPECT_FALSE(view.needsUpdate(belt, true));
    EXPECT_TRUE(view.needsUpdate(belt, false));
    belt.time = view.belt.time;
    ++belt.version;
    EXPECT_TRUE(view.needsUpdate(belt, true));

    view.running = false;
    Belt same = view.belt;
    EXPECT_FALSE(view.needsUpdate(same, false));
    same.time += 1;
    EXPECT_TRUE(view.needsUpdate(same, false));
}

}  // namespace quarrytide
