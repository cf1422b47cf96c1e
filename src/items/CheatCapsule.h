#pragma once
// A cheat item bound to one fluid: it names that fluid, claims 99999 units, gives whatever is
// asked of any fluid without running dry, and accepts nothing.

#include <string>

#include "items/IEquipment.h"
#include "items/IFluidContainingItem.h"
#include "items/Item.h"

namespace quarrytide {

class CheatCapsule : public BasicItem, public IFluidContainingItem, public IEquipment {
public:
    static constexpr int claimedAmount = 99999;

    // Named after the fluid's display name ("Water Cheat Capsule"); the fluid registry is filled
    // before the items, and an id it does not hold stands in for the display name.
    CheatCapsule(std::string id, std::string fluidId, Material& material);

    std::string getFluidName(ItemStack& stack) override;
    int getFluidAmount(ItemStack& stack) override;
    // The whole amount (nothing for an amount below 1), whatever the fluid.
    int pullFluid(ItemStack& stack, const std::string& fluid, int amount) override;
    int pullFluidForEquipment(ItemStack& stack, const std::string& fluid, int amount) override;
    // Nothing.
    int pushFluid(ItemStack& stack, const std::string& fluid, int amount) override;
    bool canTakeFluid(ItemStack&, const std::string&) override { return false; }

private:
    const std::string fluidId;
};

} // namespace quarrytide
