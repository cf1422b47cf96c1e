#pragma once
// The pot: a fuel-fired smelter without power. Burning fuel heats it; from a heat of 1000 on it
// smelts its input by the smelting rules, faster the hotter it is. It comes as a stone pot and an
// iron pot, which heats faster, holds more heat and needs half the work per item. Its block's meta
// shows the heat level (bits 0-1) and the fire (bit 2). The heat is a count from 0, not a
// temperature in kelvins.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/FuelHeater.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class MPot : public Machine, public SlottedInventory {
public:
    static constexpr int fuelSlot = 0;
    static constexpr int inputSlot = 1;
    static constexpr int outputSlot = 2;
    static constexpr uint32_t workingTemperature = 1000;
    static constexpr uint8_t burningBit = 4;

    MPot(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The slots, then the heat, the progress and the fuel's two counters as u32 each.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // A new input starts with no progress.
    void setStackInSlot(int slot, ItemStack stack) override;
    // Fuel in the fuel slot, anything in the input slot, nothing in the output slot.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // The panel's operations.
    uint32_t getTemperature() const { return heater.temperature; }
    uint32_t getProgress() const { return progress; }
    uint32_t getFuelCurrent() const { return heater.fuelCurrent; }
    uint32_t getFuelBatch() const { return heater.fuelBatch; }
    // Whether the block here is the iron pot; any other block counts as the stone pot.
    bool isIron();
    static uint32_t getCompletedProgress(bool iron) { return iron ? 900 : 1800; }

    // Sets the firebox's state, as a loaded file would.
    void setHeater(const FuelHeater& state) { heater = state; }

private:
    // Adds the tick's work on the input and finishes an item when the work is done.
    void smelt(bool iron);

    FuelHeater heater;
    uint32_t progress = 0;
};

} // namespace quarrytide
