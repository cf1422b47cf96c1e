/*
 * Runs the generator's tick in a fixed order: refill the tank from the petrol slot, burn, write
 * the meta, charge the item in the recharge slot. Petrol poured in can thus burn in the same tick,
 * and fresh energy can reach the item at once.
 */
#include "machines/MCombustionGenerator.h"

#include "machines/MachineMeta.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "storage/Serialization.h"

namespace quarrytide {

MCombustionGenerator::MCombustionGenerator(LocalWorld& world, glm::ivec3 pos)
    : FluidTankGenerator(world, pos, 2, "main:petrol")
{
}

bool MCombustionGenerator::isAllowedStackInSlot(int slot, ItemStack stack)
{
    return isAllowedInTankOrRechargeSlot(slot, stack, petrolSlot, rechargeSlot);
}

void MCombustionGenerator::update()
{
    auto& electric = getComponent<ElectricComponent>();
    auto& fluid = getComponent<FluidComponent>();
    fluid.refillFrom(slots[petrolSlot]);
    // The output side forms the base of the meta and is written on idle ticks too; burning only
    // adds its bit.
    uint8_t meta = static_cast<uint8_t>(getOutputSide().value);
    // Burning is all or nothing: with room for 69 J no petrol is used, with 70 J the full step
    // runs.
    const bool burns
        = switchedOn && getTankLevel() >= petrolPerTick && electric.getEnergy() <= energyCapacity - energyPerTick;
    if (burns) {
        fluid.drainFluid(tankFluid, petrolPerTick);
        electric.rechargeBy(energyPerTick, energyCapacity);
        meta |= burningBit;
    }
    writeMachineMeta(*this, meta);
    electric.drainEnergyInto(slots[rechargeSlot]);
}

void MCombustionGenerator::serializeState(std::vector<uint8_t>& out)
{
    serializeSlotsAndSwitch(out, slots, switchedOn);
}

void MCombustionGenerator::deserializeState(const uint8_t* data, size_t size)
{
    deserializeSlotsAndSwitch(data, size, slots, switchedOn, "MCombustionGenerator", pos);
}

} // namespace quarrytide
