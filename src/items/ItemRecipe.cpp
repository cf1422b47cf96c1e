#include "items/ItemRecipe.h"

#include <algorithm>

#include "entities/Player.h"
#include "items/IInventory.h"
#include "items/Item.h"
#include "items/ItemFilter.h"

namespace quarrytide {

namespace {

// Whether the stack a takes the items of stack b, as the kind of a decides.
bool accepts(ItemStack& a, ItemStack& b) { return a.item && a.item->canMerge(a, b); }

} // namespace

ItemRecipe& ItemRecipe::withAchievement(std::string milestoneId, int achievement)
{
    achievementMilestone = std::move(milestoneId);
    achievementId = achievement;
    return *this;
}

bool ItemRecipe::canBeMade(IInventory& inventory)
{
    for (ItemStack& input : identity.inputs) {
        if (inventory.countItems(input) < input.count)
            return false;
    }
    int freeSpace = 0;
    for (int slot = 0; slot < inventory.getNumSlots(); ++slot) {
        ItemStack stack = inventory.getStackInSlot(slot);
        if (stack.isEmpty())
            return true;
        if (accepts(stack, identity.output))
            freeSpace += stack.item->getMaxStackSize() - stack.count;
    }
    return freeSpace >= identity.output.count;
}

void ItemRecipe::make(Player& player)
{
    if (!achievementMilestone.empty())
        player.achieve(achievementMilestone, achievementId);
    for (const ItemStack& input : identity.inputs)
        takeInput(player, input);
    putOutput(player);
}

void ItemRecipe::takeInput(Player& player, const ItemStack& input)
{
    ItemStack wanted = input;
    int needed = input.count;
    for (int slot = 0; slot < player.getNumSlots() && needed > 0; ++slot) {
        ItemStack stack = player.getStackInSlot(slot);
        if (stack.isEmpty() || !accepts(wanted, stack))
            continue;
        const int taken = std::min(needed, static_cast<int>(stack.count));
        needed -= taken;
        if (taken == stack.count) {
            player.setStackInSlot(slot, ItemStack());
            continue;
        }
        stack.count -= taken;
        player.setStackInSlot(slot, std::move(stack));
    }
}

void ItemRecipe::putOutput(Player& player)
{
    ItemStack rest = identity.output;
    for (int slot = 0; slot < player.getNumSlots() && !rest.isEmpty(); ++slot) {
        ItemStack stack = player.getStackInSlot(slot);
        if (stack.isEmpty() || !accepts(stack, rest))
            continue;
        const int added = std::max(0, std::min(static_cast<int>(rest.count), stack.item->getMaxStackSize() - stack.count));
        stack.count += added;
        rest.count -= added;
        player.setStackInSlot(slot, std::move(stack));
    }
    if (rest.isEmpty())
        return;
    for (int slot = 0; slot < player.getNumSlots(); ++slot) {
        if (player.getStackInSlot(slot).isEmpty()) {
            player.setStackInSlot(slot, std::move(rest));
            return;
        }
    }
}

bool ItemRecipe::matchesQuery(std::string query)
{
    ItemFilterByName filter(query);
    return matches(filter);
}

bool ItemRecipe::matches(ItemFilterByName& filter)
{
    for (ItemStack& input : identity.inputs) {
        if (filter.matches(input))
            return true;
    }
    return filter.matches(identity.output);
}

} // namespace quarrytide
