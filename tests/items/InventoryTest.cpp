/*
 * Checks how an inventory counts, inserts and judges room for stacks, using a vector-backed
 * implementation that supplies the slot methods and inherits the logic under test. Each table case
 * builds a fresh inventory from its slots and refused list, runs one operation, then compares slot
 * counts, the remainder and the recorded writes. The write log lets a case tell an untouched slot
 * from one rewritten with the same content.
 */
#include "items/IInventory.h"

#include <gtest/gtest.h>

#include "ItemTestKinds.h"

namespace quarrytide {

namespace {
using itemTest::kinds;

// Slots in a vector; slots listed in refused take no sticks. Records every write.
class TestInventory : public IInventory {
public:
    // Parameters share the members' names, so the inner name in each initializer is the parameter.
    // Starting contents go straight into the vector, past setStackInSlot, so the write log begins
    // empty.
    explicit TestInventory(std::vector<ItemStack> slots, std::vector<int> refused = {})
        : slots(std::move(slots))
        , refused(std::move(refused))
    {
    }

    int getNumSlots() override { return static_cast<int>(slots.size()); }
    // Hands out a copy, so a change to it reaches the vector only through setStackInSlot. The
    // index is not range-checked.
    ItemStack getStackInSlot(int slot) override { return slots[static_cast<size_t>(slot)]; }
    void setStackInSlot(int slot, ItemStack stack) override
    {
        writes.push_back(slot);
        slots[static_cast<size_t>(slot)] = std::move(stack);
    }
    bool isAllowedStackInSlot(int slot, ItemStack stack) override
    {
        const bool isRefused = std::find(refused.begin(), refused.end(), slot) != refused.end();
        // A refused slot still accepts bricks and empty stacks; the refusal needs both the listed
        // slot and the stick kind.
        return !(isRefused && stack.item == &kinds().stick);
    }

    std::vector<int> counts() const
    {
        std::vector<int> result;
        for (const ItemStack& stack : slots)
            result.push_back(stack.count);
        return result;
    }

    std::vector<ItemStack> slots;
    std::vector<int> refused;
    std::vector<int> writes;
};

ItemStack sticks(int count) { return ItemStack(kinds().stick, count); }
ItemStack bricks(int count) { return ItemStack(kinds().brick, count); }
} // namespace

TEST(Inventory, CountItemsCountsWhatMerges)
{
    TestInventory inventory({ sticks(10), bricks(3), ItemStack(), sticks(200) });
    ItemStack like = sticks(1);
    EXPECT_EQ(inventory.countItems(like), 210);
    // A stack with no kind counts as 0 even though slot 2 is empty too: empty slots do not match
    // it.
    ItemStack nothing;
    EXPECT_EQ(inventory.countItems(nothing), 0);
}

TEST(Inventory, InsertStackMergesFirstThenFillsOneAllowedEmptySlot)
{
    struct Case {
        const char* name;
        std::vector<ItemStack> slots;
        std::vector<int> refused;
        int inserted;
        std::vector<int> countsAfter;
        int left;
        std::vector<int> writes;
    };
    // In the first case slot 0 takes 6 of the 10 sticks (250 to 256) and slot 2 the other 4 (5 to
    // 9). The empty slot 1 lies between them but stays unused, because merging goes before
    // filling.
    const Case cases[] = {
        { "merge into two stacks", { sticks(250), ItemStack(), sticks(5) }, {}, 10, { 256, 0, 9 }, 0, { 0, 2 } },
        { "the refusing slot is skipped", { bricks(4), ItemStack(), ItemStack() }, { 1 }, 10, { 4, 0, 10 }, 0, { 2 } },
        { "no room keeps the rest", { sticks(250), bricks(1) }, {}, 10, { 256, 1 }, 4, { 0 } },
        { "full stacks and a refusing slot: nothing is written", { sticks(256), bricks(1), ItemStack() }, { 2 }, 10,
            { 256, 1, 0 }, 10, {} },
        { "no slots", {}, {}, 10, {}, 10, {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TestInventory inventory(test.slots, test.refused);
        ItemStack stack = sticks(test.inserted);
        // The stack passed in is reduced in place, so its count afterwards is what did not fit: 10
        // sticks against 250 leave 4.
        inventory.insertStack(stack);
        EXPECT_EQ(inventory.counts(), test.countsAfter);
        EXPECT_EQ(stack.count, test.left);
        EXPECT_EQ(inventory.writes, test.writes);
    }
}

TEST(Inventory, CanInsertStack)
{
    struct Case {
        const char* name;
        std::vector<ItemStack> slots;
        std::vector<int> refused;
        int count;
        bool expected;
    };
    // Room adds up across slots: 250 and 252 offer 6 + 4 = 10, exactly enough. With the empty slot
    // refusing, 250 alone takes 6 but not 7.
    const Case cases[] = {
        { "250 and bricks", { sticks(250), bricks(1) }, {}, 10, false },
        { "250 and 252", { sticks(250), sticks(252) }, {}, 10, true },
        { "an empty slot that allows the stack", { bricks(1), ItemStack() }, {}, 10, true },
        { "an empty slot that refuses it is no room", { bricks(1), ItemStack() }, { 1 }, 10, false },
        { "a refusing empty slot before room on a stack", { ItemStack(), sticks(250) }, { 0 }, 6, true },
        { "a refusing empty slot and too little room", { ItemStack(), sticks(250) }, { 0 }, 7, false },
        { "empty stack, no slots", {}, {}, 0, true },
        { "no slots", {}, {}, 10, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TestInventory inventory(test.slots, test.refused);
        // A count of 0 gives a stack without a kind, rather than zero sticks.
        ItemStack stack = test.count ? sticks(test.count) : ItemStack();
        EXPECT_EQ(inventory.canInsertStack(stack), test.expected);
        EXPECT_TRUE(inventory.writes.empty());
    }
}

} // namespace quarrytide
