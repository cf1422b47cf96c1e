#pragma once
// What the combustion and steam generators share: a tank of 20000 units of one fluid, filled by
// pipe through the top or from an item, a 1000 J buffer that the network drains through the
// output side (bits 0-1 of the block's meta), and slots that each generator gives its own rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class FluidTankGenerator : public Machine, public SlottedInventory, public IFluidMachine, public IElectricMachine {
public:
    static constexpr int32_t tankCapacity = 20000;
    static constexpr int32_t energyCapacity = 1000;
    // Meta bit 2: the block shows the generator lit.
    static constexpr uint8_t burningBit = 4;

    FluidTankGenerator(LocalWorld& world, glm::ivec3 pos, size_t slotCount, std::string tankFluid);

    // Only the top takes a pipe.
    bool canConnectFluidPipe(Side side) override;
    // The tank's fluid through the top or from an item, up to a full tank.
    int getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid) override;
    bool canConnectElectricWire(Side side) override;
    bool canDrainEnergyFromSide(Side side) override;

    int getStoredEnergy();
    Side getOutputSide();

protected:
    int getTankLevel();
    // The rules of the slots both generators have: the tank's slot takes an item holding the
    // tank's fluid, the recharge slot an item that stores energy, any slot an empty stack.
    bool isAllowedInTankOrRechargeSlot(int slot, ItemStack& stack, int tankSlot, int rechargeSlot);

    const std::string tankFluid;
};

} // namespace quarrytide
