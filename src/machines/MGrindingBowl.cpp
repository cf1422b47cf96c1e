/*
 * Counts hand grinds on the input slot and delivers the grinding result when the count is full;
 * progress belongs to the item now in that slot, so it is saved with the slots and reset when the
 * slot is set.
 */
#include "machines/MGrindingBowl.h"

#include <utility>

#include "items/Item.h"

namespace quarrytide {

MGrindingBowl::MGrindingBowl(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , SlottedInventory(2)
{
}

void MGrindingBowl::grind()
{
    ItemStack& input = slots[inputSlot];
    ItemStack& output = slots[outputSlot];
    if (input.isEmpty())
        return;
    ItemStack result = input.item->getGrindingOutput(input);
    if (result.isEmpty())
        return;
    // Checked before counting, so a bowl without room gains no progress.
    const bool full = !output.isEmpty()
        && (!result.item->canMerge(result, output) || output.count + result.count > result.item->getMaxStackSize());
    if (full)
        return;
    // From 19, the twentieth grind reaches 20 and goes on to deliver; earlier ones stop here.
    if (++progress < grindsPerItem)
        return;
    progress = 0;
    deliverOneItem(input, output, std::move(result));
}

void MGrindingBowl::serializeState(std::vector<uint8_t>& out)
{
    slots.serialize(out);
    serializeInto(out, progress);
}

void MGrindingBowl::deserializeState(const uint8_t* data, size_t size)
{
    const size_t used = slots.deserialize(data, size, "MGrindingBowl", pos);
    if (used)
        deserializeValuesWhilePresent(data, size, used, { &progress });
}

void MGrindingBowl::setStackInSlot(int slot, ItemStack stack)
{
    if (slot == inputSlot)
        progress = 0;
    slots.set(slot, std::move(stack));
}

bool MGrindingBowl::isAllowedStackInSlot(int slot, ItemStack stack) { return stack.isEmpty() || slot == inputSlot; }

} // namespace quarrytide
