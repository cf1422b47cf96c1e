/*
 * Advances a fire by one tick in the order refuel, burn, cool, so a fuel item already heats in the
 * tick that takes it. From heat 100, a step of 10 and a factor of 0.05 end the tick at 105.
 */
#include "machines/FuelHeater.h"

#include "items/FuelRuleRegistry.h"

namespace quarrytide {

bool FuelHeater::update(ItemStack& fuelSlot, uint32_t heatStep, float coolingFactor)
{
    if (fuelCurrent == 0 && fuelRuleRegistry.isValidFuel(fuelSlot)) {
        // The amount is read before extractOne changes the slot.
        fuelCurrent = fuelBatch = fuelRuleRegistry.getFuelAmount(fuelSlot);
        fuelSlot.extractOne();
    }
    const bool burning = fuelCurrent != 0;
    if (burning) {
        --fuelCurrent;
        temperature += heatStep;
    }
    if (temperature != 0)
        temperature -= coolingLoss(temperature, coolingFactor);
    return burning;
}

uint32_t FuelHeater::coolingLoss(uint32_t temperature, float coolingFactor)
{
    const auto loss = static_cast<uint32_t>(static_cast<float>(temperature) * coolingFactor);
    // The minimum of 1 lets small heat reach 0 instead of lingering. update skips the call at 0,
    // where subtracting 1 would wrap the unsigned count.
    return loss < 2 ? 1 : loss;
}

} // namespace quarrytide
