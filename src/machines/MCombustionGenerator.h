#pragma once
// The combustion generator: while switched on it burns 5 petrol a tick from its tank for 70 J,
// as long as its 1000 J buffer has room for them, and gives the energy to the network through its
// output side (bits 0-1 of its block's meta; bit 2 shows that it burns). Petrol comes by pipe on
// the top or from a fluid item; an energy item in the recharge slot is charged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class MCombustionGenerator : public Machine, public IInventory, public IFluidMachine, public IElectricMachine {
public:
    static constexpr int petrolSlot = 0;
    static constexpr int rechargeSlot = 1;
    static constexpr int32_t tankCapacity = 20000;
    static constexpr int32_t energyCapacity = 1000;
    static constexpr int32_t petrolPerTick = 5;
    static constexpr int32_t energyPerTick = 70;
    static constexpr uint8_t burningBit = 4;

    MCombustionGenerator(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    ItemStack getStackInSlot(int slot) override;
    void setStackInSlot(int slot, ItemStack stack) override;
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    bool canConnectFluidPipe(Side side) override;
    // Petrol through the top or from an item, up to a full tank.
    int getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid) override;
    bool canConnectElectricWire(Side side) override;
    bool canDrainEnergyFromSide(Side side) override;

    // The panel's operations.
    bool isSwitchedOn() const { return switchedOn; }
    void setSwitch(bool on) { switchedOn = on; }
    int getPetrolLevel();
    int getStoredEnergy();
    Side getOutputSide();

private:
    MachineSlots slots { 2 };
    bool switchedOn = false;
};

}  // namespace quarrytide
