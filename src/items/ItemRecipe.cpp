/*
 * Checks and carries out crafting against a player's inventory. canBeMade counts what the player
 * carries for each input and asks whether the output has room; make then takes the inputs slot by
 * slot and inserts the output. make relies on that check, since takeInput reports no shortfall
 * when the slots run out. Counting and taking both go through accepts and stop before the
 * equipment slots, so they agree on which items qualify.
 */
#include "items/ItemRecipe.h"

#include <algorithm>

#include "entities/Player.h"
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

bool ItemRecipe::canBeMade(Player& player)
{
    for (ItemStack& input : identity.inputs) {
        // Inputs of one kind draw on the same items, so each is checked against all of them.
        int needed = 0;
        // The input meets itself in this loop too. With inputs of 2 and 3 of one kind, both rounds
        // need 5, so a player carrying 4 fails although either input alone would pass.
        for (ItemStack& other : identity.inputs) {
            if (accepts(input, other))
                needed += other.count;
        }
        if (countCarriedItems(player, input) < needed)
            return false;
    }
    // A copy, so that the recipe's own output stays whole whatever the player does with the stack
    // it is given.
    ItemStack output = identity.output;
    return player.canInsertStack(output);
}

void ItemRecipe::make(Player& player)
{
    if (!achievementMilestone.empty())
        player.achieve(achievementMilestone, achievementId);
    for (const ItemStack& input : identity.inputs)
        takeInput(player, input);
    ItemStack output = identity.output;
    player.insertStack(output);
}

int ItemRecipe::countCarriedItems(Player& player, ItemStack& like)
{
    int total = 0;
    for (int slot = 0; slot < Player::firstEquipmentSlot; ++slot) {
        ItemStack stack = player.getStackInSlot(slot);
        if (!stack.isEmpty() && accepts(like, stack))
            total += stack.count;
    }
    return total;
}

void ItemRecipe::takeInput(Player& player, const ItemStack& input)
{
    // accepts takes non-const stacks and input is const, hence the copy.
    ItemStack wanted = input;
    int needed = input.count;
    // What the player wears is never an input.
    for (int slot = 0; slot < Player::firstEquipmentSlot && needed > 0; ++slot) {
        // A local stack: what is taken from it reaches the inventory only through setStackInSlot.
        // For 5 needed from slots of 3 and 4, the first is emptied and the second is written back
        // with 2.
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
