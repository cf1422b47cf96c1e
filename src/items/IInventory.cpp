#include "items/IInventory.h"

#include <algorithm>

#include "items/Item.h"

namespace quarrytide {

int IInventory::countItems(ItemStack& like)
{
    if (!like.item)
        return 0;
    int total = 0;
    for (int slot = 0; slot < getNumSlots(); ++slot) {
        ItemStack stack = getStackInSlot(slot);
        if (!stack.isEmpty() && like.item->canMerge(like, stack))
            total += stack.count;
    }
    return total;
}

void IInventory::insertStack(ItemStack& stack)
{
    for (int slot = 0; slot < getNumSlots(); ++slot) {
        if (stack.isEmpty())
            return;
        ItemStack held = getStackInSlot(slot);
        // A slot whose rules refuse the stack takes none of it, even where the same kind lies
        // (a machine's output slot holding what it made).
        if (held.isEmpty() || !isAllowedStackInSlot(slot, stack))
            continue;
        const int before = stack.count;
        held.insertFrom(stack);
        // Only a slot that took items is written: every write reaches the player's client.
        if (stack.count != before)
            setStackInSlot(slot, std::move(held));
    }
    if (stack.isEmpty())
        return;
    for (int slot = 0; slot < getNumSlots(); ++slot) {
        if (!getStackInSlot(slot).isEmpty() || !isAllowedStackInSlot(slot, stack))
            continue;
        setStackInSlot(slot, std::move(stack));
        stack = ItemStack();
        return;
    }
}

bool IInventory::canInsertStack(ItemStack& stack)
{
    if (stack.isEmpty())
        return true;
    int remaining = stack.count;
    for (int slot = 0; slot < getNumSlots() && remaining > 0; ++slot) {
        ItemStack held = getStackInSlot(slot);
        if (held.isEmpty()) {
            // insertStack puts the whole rest into one empty slot, but only one that takes it.
            if (isAllowedStackInSlot(slot, stack))
                return true;
            continue;
        }
        if (isAllowedStackInSlot(slot, stack))
            remaining -= std::min(remaining, held.getMaxInsertableFrom(stack));
    }
    return remaining == 0;
}

} // namespace quarrytide
