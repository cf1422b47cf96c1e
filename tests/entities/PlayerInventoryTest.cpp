/*
 * Checks which stacks a player's slots admit, and how inserting and counting spread over them, on
 * a player in an opened local world.
 */
#include "entities/Player.h"

#include <gtest/gtest.h>

#include "items/ItemTestKinds.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace {
using itemTest::kinds;

class PlayerInventory : public localWorldTest::LocalWorldFixture {
protected:
    PlayerInventory() { kinds(); }
};
} // namespace

TEST_F(PlayerInventory, EquipmentSlotsTakeOnlyEquipment)
{
    const auto player = openLoaded().addPlayer();
    struct Case {
        int slot;
        ItemStack stack;
        bool allowed;
    };
    // Slot 50 shows both sides: the empty stack passes and sticks do not, so such a slot can still
    // be cleared.
    const Case cases[] = {
        { 0, ItemStack(kinds().stick, 5), true },
        { 49, ItemStack(kinds().battery, 1), true },
        { 50, ItemStack(), true },
        { 50, ItemStack(kinds().stick, 5), false },
        { 53, ItemStack(kinds().shoes, 1), true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.slot);
        EXPECT_EQ(player->isAllowedStackInSlot(test.slot, test.stack), test.allowed);
    }
}

TEST_F(PlayerInventory, InsertingFillsTheFirstSlotsAndCounts)
{
    const auto player = openLoaded().addPlayer();
    EXPECT_EQ(player->getNumSlots(), 54);
    player->setStackInSlot(3, ItemStack(kinds().stick, 250));
    ItemStack sticks(kinds().stick, 10);
    // The part stack in slot 3 fills first, 250 + 6 = 256, and the other 4 sticks go to slot 0,
    // the first empty one.
    player->insertStack(sticks);
    EXPECT_TRUE(sticks.isEmpty());
    EXPECT_EQ(player->getStackInSlot(3).count, 256);
    EXPECT_EQ(player->getStackInSlot(0).count, 4);
    ItemStack like(kinds().stick, 1);
    // 256 + 4 = 260; the count of 1 in the sample stack plays no part.
    EXPECT_EQ(player->countItems(like), 260);
}

} // namespace quarrytide
