#include "machines/MSteamGenerator.h"

#include <algorithm>
#include <utility>

#include "machines/MachineMeta.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
const std::string boilerWater = "main:water";
} // namespace

MSteamGenerator::MSteamGenerator(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<FluidComponent>();
}

void MSteamGenerator::update()
{
    auto& electric = getComponent<ElectricComponent>();
    auto& fluid = getComponent<FluidComponent>();
    fluid.refillFrom(slots[waterSlot]);
    const bool burned = heater.update(slots[fuelSlot], heatPerBurningTick, coolingFactor);
    uint8_t meta = static_cast<uint8_t>(getOutputSide().value);
    if (burned || heater.temperature >= hotTemperature)
        meta |= burningBit;
    writeMachineMeta(*this, meta);
    const auto wanted = static_cast<int32_t>(heater.temperature / hotTemperature);
    electric.rechargeBy(fluid.drainFluid(boilerWater, wanted), energyCapacity);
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
        deserializeValuesWhilePresent(data, size, used, { &heater.temperature, &heater.fuelCurrent, &heater.fuelBatch });
}

int MSteamGenerator::getNumSlots() { return slots.count(); }

ItemStack MSteamGenerator::getStackInSlot(int slot) { return slots.get(slot); }

void MSteamGenerator::setStackInSlot(int slot, ItemStack stack) { slots.set(slot, std::move(stack)); }

bool MSteamGenerator::isAllowedStackInSlot(int, ItemStack) { return true; }

bool MSteamGenerator::canConnectFluidPipe(Side side) { return side == Side::Top; }

int MSteamGenerator::getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid)
{
    if ((side && *side != Side::Top) || fluid != boilerWater)
        return 0;
    return std::max(0, tankCapacity - getComponent<FluidComponent>().getFluidAmount(fluid));
}

bool MSteamGenerator::canConnectElectricWire(Side side) { return side == getOutputSide(); }

bool MSteamGenerator::canDrainEnergyFromSide(Side side) { return side == getOutputSide(); }

int MSteamGenerator::getWaterLevel() { return getComponent<FluidComponent>().getFluidAmount(boilerWater); }

int MSteamGenerator::getStoredEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

Side MSteamGenerator::getOutputSide() { return Side { readMachineMeta(*this) & 3 }; }

}  // namespace quarrytide
