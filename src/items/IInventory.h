#pragma once
// Something that holds numbered slots of item stacks: the player and the inventory machines. The
// helpers work only through the four slot operations: every slot is read as a copy, from 0
// upwards, and the number of slots is asked again after every slot, since it may change.

#include "items/ItemStack.h"

namespace quarrytide {

class IInventory {
public:
    virtual ~IInventory() = default;

    virtual int getNumSlots() = 0;
    // A copy of the stack in the slot.
    virtual ItemStack getStackInSlot(int slot) = 0;
    // Replaces the slot's stack with a copy of the given one.
    virtual void setStackInSlot(int slot, ItemStack stack) = 0;
    virtual bool isAllowedStackInSlot(int slot, ItemStack stack) = 0;

    // The number of items that can merge with like.
    int countItems(ItemStack& like);
    // Puts as much of the stack in as fits: first into the slots that hold items and allow the
    // stack (only those that took some are written back), then the rest whole into the first
    // empty slot that allows it. What does not fit stays in stack.
    void insertStack(ItemStack& stack);
    // Whether insertStack would take the whole stack: a slot counts as room only when it allows
    // the stack.
    bool canInsertStack(ItemStack& stack);
};

} // namespace quarrytide
