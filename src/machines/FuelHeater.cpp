#include "machines/FuelHeater.h"

#include <optional>

#include "items/FuelRuleRegistry.h"
#include "world/LocalWorld.h"

namespace quarrytide {

bool FuelHeater::update(ItemStack& fuelSlot, uint32_t heatStep, float coolingFactor)
{
    if (fuelCurrent == 0 && fuelRuleRegistry.isValidFuel(fuelSlot)) {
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
    return loss < 2 ? 1 : loss;
}

void writeMachineMeta(LocalWorld& world, glm::ivec3 pos, uint8_t meta)
{
    const std::optional<uint8_t> old = world.getBlockMeta(pos);
    if (old && *old != meta)
        world.setBlockMeta(pos, meta, false);
}

}  // namespace quarrytide
