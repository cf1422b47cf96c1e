#pragma once
// What the slots of machines take. Each slot of a machine takes only the stacks its machine can
// use there, so that a shift click, a click or a belt puts an item where it works or nowhere: a
// tank's slot a container holding the tank's fluid, a filling slot a container with room for the
// fluid, a charging slot an item that stores energy, a fuel slot what the fuel rules burn. An
// empty stack fits every slot, as taking a stack out leaves one.

#include <string>

namespace quarrytide {

class ItemStack;

namespace slotRules {

// The fluid a fluid item holds some of; empty for any other stack.
std::string heldFluid(ItemStack& stack);
// An item holding some of the fluid.
bool holdsFluid(ItemStack& stack, const std::string& fluid);
// A fluid item that could take some of the fluid in now.
bool canTakeFluid(ItemStack& stack, const std::string& fluid);
// An item that stores energy.
bool storesEnergy(ItemStack& stack);
// An item the fuel rules let burn.
bool isFuel(ItemStack& stack);

} // namespace slotRules

} // namespace quarrytide
