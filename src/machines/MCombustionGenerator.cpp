#include "machines/MCombustionGenerator.h"

#include <algorithm>
#include <utility>

#include "machines/MachineMeta.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
const std::string combustionPetrol = "main:petrol";
} // namespace

MCombustionGenerator::MCombustionGenerator(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<FluidComponent>();
}

void MCombustionGenerator::update()
{
    auto& electric = getComponent<ElectricComponent>();
    auto& fluid = getComponent<FluidComponent>();
    fluid.refillFrom(slots[petrolSlot]);
    uint8_t meta = static_cast<uint8_t>(getOutputSide().value);
    const bool burns = switchedOn && fluid.getFluidAmount(combustionPetrol) >= petrolPerTick
        && electric.getEnergy() <= energyCapacity - energyPerTick;
    if (burns) {
        fluid.drainFluid(combustionPetrol, petrolPerTick);
        electric.rechargeBy(energyPerTick, energyCapacity);
        meta |= burningBit;
    }
    writeMachineMeta(*this, meta);
    electric.drainEnergyInto(slots[rechargeSlot]);
}

void MCombustionGenerator::serializeState(std::vector<uint8_t>& out)
{
    slots.serialize(out);
    serializeInto(out, switchedOn);
}

void MCombustionGenerator::deserializeState(const uint8_t* data, size_t size)
{
    const size_t used = slots.deserialize(data, size, "MCombustionGenerator", pos);
    if (used && used < size)
        switchedOn = data[used] != 0;
}

int MCombustionGenerator::getNumSlots() { return slots.count(); }

ItemStack MCombustionGenerator::getStackInSlot(int slot) { return slots.get(slot); }

void MCombustionGenerator::setStackInSlot(int slot, ItemStack stack) { slots.set(slot, std::move(stack)); }

bool MCombustionGenerator::isAllowedStackInSlot(int, ItemStack) { return true; }

bool MCombustionGenerator::canConnectFluidPipe(Side side) { return side == Side::Top; }

int MCombustionGenerator::getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid)
{
    if ((side && *side != Side::Top) || fluid != combustionPetrol)
        return 0;
    return std::max(0, tankCapacity - getComponent<FluidComponent>().getFluidAmount(fluid));
}

bool MCombustionGenerator::canConnectElectricWire(Side side) { return side == getOutputSide(); }

bool MCombustionGenerator::canDrainEnergyFromSide(Side side) { return side == getOutputSide(); }

int MCombustionGenerator::getPetrolLevel() { return getComponent<FluidComponent>().getFluidAmount(combustionPetrol); }

int MCombustionGenerator::getStoredEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

Side MCombustionGenerator::getOutputSide() { return Side { readMachineMeta(*this) & 3 }; }

}  // namespace quarrytide
