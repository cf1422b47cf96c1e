/*
 * Each tick refills the tank from the water slot, advances the heater on the fuel slot, shows the
 * output side and burning state in the meta, then turns drained water into energy and charges the
 * item in the recharge slot. The order matters: the heat reached this tick sets this tick's water
 * draw, and the item can take energy made in the same tick.
 */
#include "machines/MSteamGenerator.h"

#include "machines/MachineMeta.h"
#include "machines/SlotRules.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "storage/Serialization.h"

namespace quarrytide {

MSteamGenerator::MSteamGenerator(LocalWorld& world, glm::ivec3 pos)
    : FluidTankGenerator(world, pos, 3, "main:water")
{
}

bool MSteamGenerator::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (slot == fuelSlot && !stack.isEmpty())
        return slotRules::isFuel(stack);
    return isAllowedInTankOrRechargeSlot(slot, stack, waterSlot, rechargeSlot);
}

void MSteamGenerator::update()
{
    auto& electric = getComponent<ElectricComponent>();
    auto& fluid = getComponent<FluidComponent>();
    fluid.refillFrom(slots[waterSlot]);
    const bool burned = heater.update(slots[fuelSlot], heatPerBurningTick, coolingFactor);
    uint8_t meta = static_cast<uint8_t>(getOutputSide().value);
    // The bit is set from the first burning tick, and stays after the fuel ends until the heat
    // falls below 1000.
    if (burned || heater.temperature >= hotTemperature)
        meta |= burningBit;
    writeMachineMeta(*this, meta);
    // Integer division drops the remainder: a heat of 999 asks for 0 units, 2500 for 2.
    const auto wanted = static_cast<int32_t>(heater.temperature / hotTemperature);
    electric.rechargeBy(fluid.drainFluid(tankFluid, wanted), energyCapacity);
    electric.drainEnergyInto(slots[rechargeSlot]);
}

void MSteamGenerator::serializeState(std::vector<uint8_t>& out)
{
    slots.serialize(out);
    serializeInto(out, heater.temperature, heater.fuelCurrent, heater.fuelBatch);
}

// Each value is read while bytes remain for it; those read before a missing one stay.
void MSteamGenerator::deserializeState(const uint8_t* data, size_t size)
{
    const size_t used = slots.deserialize(data, size, "MSteamGenerator", pos);
    if (used)
        deserializeValuesWhilePresent(
            data, size, used, { &heater.temperature, &heater.fuelCurrent, &heater.fuelBatch });
}

} // namespace quarrytide
