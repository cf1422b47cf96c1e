#pragma once
// The steam generator: burns solid fuel to heat its boiler and turns water into energy, one joule
// per unit, at up to heat / 1000 units a tick. Energy leaves through its output side (bits 0-1 of
// its block's meta; bit 2 shows that it burns or is hot). Water comes by pipe on the top or from
// a fluid item; an energy item in the recharge slot is charged. The heat is a count from 0, not
// a temperature in kelvins.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "machines/FuelHeater.h"
#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class MSteamGenerator : public Machine, public IInventory, public IFluidMachine, public IElectricMachine {
public:
    static constexpr int fuelSlot = 0;
    static constexpr int waterSlot = 1;
    static constexpr int rechargeSlot = 2;
    static constexpr int32_t tankCapacity = 20000;
    static constexpr int32_t energyCapacity = 1000;
    static constexpr uint32_t heatPerBurningTick = 80;
    static constexpr float coolingFactor = 0.01f;
    static constexpr uint32_t hotTemperature = 1000;
    static constexpr uint8_t burningBit = 4;

    MSteamGenerator(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    ItemStack getStackInSlot(int slot) override;
    void setStackInSlot(int slot, ItemStack stack) override;
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    bool canConnectFluidPipe(Side side) override;
    // Water through the top or from an item, up to a full tank.
    int getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid) override;
    bool canConnectElectricWire(Side side) override;
    bool canDrainEnergyFromSide(Side side) override;

    // The panel's operations.
    uint32_t getTemperature() const { return heater.temperature; }
    uint32_t getFuelCurrent() const { return heater.fuelCurrent; }
    uint32_t getFuelBatch() const { return heater.fuelBatch; }
    int getWaterLevel();
    int getStoredEnergy();
    Side getOutputSide();

    // Sets the boiler's state, as a loaded file would.
    void setHeater(const FuelHeater& state) { heater = state; }

private:
    MachineSlots slots { 3 };
    FuelHeater heater;
};

}  // namespace quarrytide
