#pragma once
// The steam generator: burns solid fuel to heat its boiler and turns water into energy, one joule
// per unit, at up to heat / 1000 units a tick, given to the network through its output side; meta
// bit 2 shows that it burns or is hot. An energy item in the recharge slot is charged. The heat
// is a count from 0, not a temperature in kelvins.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/FluidTankGenerator.h"
#include "machines/FuelHeater.h"

namespace quarrytide {

class MSteamGenerator : public FluidTankGenerator {
public:
    static constexpr int fuelSlot = 0;
    static constexpr int waterSlot = 1;
    static constexpr int rechargeSlot = 2;
    static constexpr uint32_t heatPerBurningTick = 80;
    static constexpr float coolingFactor = 0.01f;
    static constexpr uint32_t hotTemperature = 1000;

    MSteamGenerator(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The fuel slot takes what the fuel rules burn, the water slot an item holding water, the
    // recharge slot one that stores energy.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;
    // The slots, then the heat and the fuel's two counters as u32 each.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // The panel's operations.
    uint32_t getTemperature() const { return heater.temperature; }
    uint32_t getFuelCurrent() const { return heater.fuelCurrent; }
    uint32_t getFuelBatch() const { return heater.fuelBatch; }
    int getWaterLevel() { return getTankLevel(); }

    // Sets the boiler's state, as a loaded file would.
    void setHeater(const FuelHeater& state) { heater = state; }

private:
    FuelHeater heater;
};

} // namespace quarrytide
