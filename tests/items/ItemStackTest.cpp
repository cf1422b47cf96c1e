#include "items/ItemStack.h"

#include <list>
#include <memory>

#include <gtest/gtest.h>

#include "items/ItemRegistry.h"
#include "support/TestItems.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

// The test's own kinds, registered once in the process's registry.
struct Kinds {
    Item* stick;
    Item* pickaxe;
};

const Kinds& kinds()
{
    static const Kinds registered = [] {
        auto stick = makeTestItem("main:stick", "Stick");
        auto pickaxe = makeTestItem("main:pickaxe", "Pickaxe");
        pickaxe->setMaxStackSize(1);
        Kinds result { stick.get(), pickaxe.get() };
        itemRegistry.registerItem(std::move(stick));
        itemRegistry.registerItem(std::move(pickaxe));
        return result;
    }();
    return registered;
}

Bytes stickRecord(uint8_t countByte)
{
    Bytes bytes { 'm', 'a', 'i', 'n', ':', 's', 't', 'i', 'c', 'k', 0, countByte, 1, 0, 0, 0, 0 };
    return bytes;
}

template <typename T> size_t decodeExact(const Bytes& bytes, T& value)
{
    const auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return deserialize(block.get(), bytes.size(), value);
}
} // namespace

TEST(ItemStack, RecordOfStacks)
{
    EXPECT_EQ(serialize(ItemStack(*kinds().stick, 1)), stickRecord(0));
    EXPECT_EQ(serialize(ItemStack(*kinds().stick, 256)), stickRecord(0xFF));
    EXPECT_EQ(serialize(ItemStack(*kinds().stick, 0)), (Bytes { 0 }));
    EXPECT_EQ(serialize(ItemStack()), (Bytes { 0 }));

    ItemStack decoded;
    EXPECT_EQ(decodeExact(stickRecord(4), decoded), 17u);
    EXPECT_EQ(decoded.item, kinds().stick);
    EXPECT_EQ(decoded.count, 5);
}

TEST(ItemStack, AnUnknownKindReadsAsEmptyAndTheNextRecordIsRead)
{
    kinds();
    Bytes bytes { 'm', 'a', 'i', 'n', ':', 'g', 'o', 'n', 'e', 0, 3, 2, 0, 0, 0, 7, 7 };
    const Bytes stick = stickRecord(1);
    bytes.insert(bytes.end(), stick.begin(), stick.end());
    std::vector<ItemStack> stacks;
    Bytes list { 2, 0, 0, 0 };
    list.insert(list.end(), bytes.begin(), bytes.end());
    ASSERT_EQ(decodeExact(list, stacks), list.size());
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_TRUE(stacks[0].isEmpty());
    EXPECT_EQ(stacks[0].item, nullptr);
    EXPECT_EQ(stacks[1].count, 2);
}

TEST(ItemStack, DamagedRecordsFail)
{
    kinds();
    const Bytes noCount { 'm', 'a', 'i', 'n', ':', 's', 't', 'i', 'c', 'k', 0 };
    const Bytes noTerminator { 'm', 'a', 'i', 'n' };
    Bytes shortState = stickRecord(0);
    shortState.pop_back();
    Bytes hugeState = stickRecord(0);
    hugeState[15] = 0x80;
    for (const Bytes& bytes : { Bytes {}, noCount, noTerminator, shortState, hugeState }) {
        ItemStack stack(*kinds().stick, 3);
        EXPECT_EQ(decodeExact(bytes, stack), 0u);
    }
}

TEST(ItemStack, ContainersOnFailure)
{
    kinds();
    Bytes twoAnnouncedOneGiven { 2, 0, 0, 0 };
    const Bytes stick = stickRecord(0);
    twoAnnouncedOneGiven.insert(twoAnnouncedOneGiven.end(), stick.begin(), stick.end());

    std::vector<ItemStack> vector(3);
    EXPECT_EQ(decodeExact(twoAnnouncedOneGiven, vector), 0u);
    EXPECT_EQ(vector.size(), 3u);

    std::list<ItemStack> list;
    EXPECT_EQ(decodeExact(twoAnnouncedOneGiven, list), 0u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().item, kinds().stick);
}

TEST(ItemStack, ExtractOne)
{
    ItemStack sticks(*kinds().stick, 3);
    const ItemStack one = sticks.extractOne();
    EXPECT_EQ(one.item, kinds().stick);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(sticks.count, 2);

    ItemStack last(*kinds().stick, 1);
    EXPECT_EQ(last.extractOne().count, 1);
    EXPECT_TRUE(last.isEmpty());
    EXPECT_EQ(last.item, nullptr);

    ItemStack pickaxe(*kinds().pickaxe, 1);
    const ItemStack taken = pickaxe.extractOne();
    EXPECT_EQ(taken.item, kinds().pickaxe);
    EXPECT_TRUE(pickaxe.isEmpty());

    ItemStack empty;
    EXPECT_TRUE(empty.extractOne().isEmpty());
}

TEST(ItemStack, MergeTransfers)
{
    ItemStack here(*kinds().stick, 250);
    ItemStack held(*kinds().stick, 10);
    here.leftMergeFrom(held);
    EXPECT_EQ(here.count, 256);
    EXPECT_EQ(held.count, 4);

    here.leftMergeFrom(held);
    EXPECT_EQ(here.count, 4);
    EXPECT_EQ(held.count, 256);

    ItemStack slot(*kinds().stick, 5);
    ItemStack hand;
    slot.rightMergeFrom(hand);
    EXPECT_EQ(slot.count, 2);
    EXPECT_EQ(hand.count, 3);
    EXPECT_EQ(hand.item, kinds().stick);
}

}  // namespace quarrytide
