/*
 * Moves oil, petrol and energy between the refinery's store, its slots and its neighbours, and
 * converts oil once a tick. A tick has a fixed order: the items charge the energy store and refill
 * the fluid, then the switch gates both the wire and the refining step, and the petrol slot is
 * filled last, so petrol made in a tick can leave in that same tick. The amounts live in the fluid
 * and electric components, where the pipe and panel methods read them.
 */
#include "machines/MOilRefinery.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "machines/MachineMeta.h"
#include "machines/SlotRules.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
const std::string refineryOil = "main:oil";
const std::string refineryPetrol = "main:petrol";
} // namespace

MOilRefinery::MOilRefinery(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , SlottedInventory(3)
{
    addComponent<ElectricComponent>();
    auto& fluid = addComponent<FluidComponent>();
    // Petrol is the default on every side, yet getMaxFluidToRelease lets it out by the output side
    // only.
    for (const Side side : Side::all)
        fluid.setDefaultFluidOnSide(side, refineryPetrol);
}

void MOilRefinery::update()
{
    auto& electric = getComponent<ElectricComponent>();
    auto& fluid = getComponent<FluidComponent>();
    electric.rechargeFrom(slots[rechargeSlot], energyCapacity);
    fluid.refillFrom(slots[oilInputSlot]);
    if (switchedOn) {
        electric.rechargeFrom(Side::Bottom, energyCapacity);
        refine();
    }
    fluid.drainInto(slots[petrolOutputSlot], refineryPetrol);
}

void MOilRefinery::refine()
{
    auto& fluid = getComponent<FluidComponent>();
    // Both stores are tested before tryConsume, which takes the 10 J as it answers, so a refinery
    // without oil or room spends no energy. At 19980 petrol a step still runs and ends at 20000;
    // at 19981 it is refused.
    if (fluid.getFluidAmount(refineryOil) <= 0 || fluid.getFluidAmount(refineryPetrol) > petrolLimit)
        return;
    if (!getComponent<ElectricComponent>().tryConsume(energyPerTick))
        return;
    fluid.drainFluid(refineryOil, 1);
    fluid.addFluid(refineryPetrol, petrolPerOil);
}

void MOilRefinery::serializeState(std::vector<uint8_t>& out) { serializeSlotsAndSwitch(out, slots, switchedOn); }

void MOilRefinery::deserializeState(const uint8_t* data, size_t size)
{
    deserializeSlotsAndSwitch(data, size, slots, switchedOn, "MOilRefinery", pos);
}

bool MOilRefinery::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (stack.isEmpty())
        return true;
    if (slot == oilInputSlot)
        return slotRules::holdsFluid(stack, refineryOil);
    if (slot == petrolOutputSlot)
        return slotRules::canTakeFluid(stack, refineryPetrol);
    if (slot == rechargeSlot)
        return slotRules::storesEnergy(stack);
    return false;
}

bool MOilRefinery::canConnectFluidPipe(Side side) { return side.axis() == getInputSide().axis(); }

int MOilRefinery::getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid)
{
    // A call without a side skips the side test and is judged by the fluid alone.
    if ((side && *side != getInputSide()) || fluid != refineryOil)
        return 0;
    // With 15000 stored this answers 5000; the floor of 0 keeps a store above the capacity from
    // answering a negative amount.
    return std::max(0, oilCapacity - getComponent<FluidComponent>().getFluidAmount(refineryOil));
}

int MOilRefinery::getMaxFluidToRelease(std::optional<Side> side, const std::string& fluid)
{
    if ((side && *side != getOutputSide()) || fluid != refineryPetrol)
        return 0;
    return INT_MAX;
}

bool MOilRefinery::canConnectElectricWire(Side side) { return side == Side::Bottom; }

int MOilRefinery::getOilAmount() { return getComponent<FluidComponent>().getFluidAmount(refineryOil); }

int MOilRefinery::getPetrolAmount() { return getComponent<FluidComponent>().getFluidAmount(refineryPetrol); }

int MOilRefinery::getStoredEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

// The remainder keeps the result within the six sides: a meta of 8 gives side 2.
Side MOilRefinery::getInputSide() { return Side { readMachineMeta(*this) % 6 }; }

Side MOilRefinery::getOutputSide() { return getInputSide().opposite(); }

} // namespace quarrytide
