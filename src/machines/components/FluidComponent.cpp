/*
 * Keeps an amount per fluid name and asks the machine, at each transfer with the network or an
 * item, how much may pass. Pipe transfers name a face, while item transfers pass no side. The
 * machine's own addFluid and drainFluid skip those limits, so the capacity is the machine's to
 * keep.
 */
#include "machines/components/FluidComponent.h"

#include <algorithm>

#include "items/IFluidContainingItem.h"
#include "items/Item.h"
#include "items/ItemStack.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/components/WiringSides.h"
#include "storage/Serialization.h"
#include "world/Wiring.h"

namespace quarrytide {

FluidComponent::FluidComponent(Machine& machine)
    : MachineComponent(machine)
    , fluidMachine(requireMachineInterface<IFluidMachine>(machine, "fluid component"))
{
}

void FluidComponent::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, connectedSides, fluids, defaultFluids);
}

void FluidComponent::deserializeState(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    connectedSides = data[0];
    // The mask took byte 0. The fluids and then the defaults follow in the order serializeState
    // wrote them.
    if (size > 1)
        deserialize(data + 1, size - 1, fluids, defaultFluids);
    // An amount below 0 only comes from a damaged file; the transfers and the room left in a
    // machine (capacity - amount) would run past the int range with it.
    std::erase_if(fluids, [](const auto& entry) { return entry.second < 0; });
}

void FluidComponent::onRemoving() { withdrawWiringSides(machine, FluidWiring::compIndex, connectedSides); }

void FluidComponent::onPreUpdate()
{
    reportWiringSides(machine, FluidWiring::compIndex, connectedSides,
        [this](Side side) { return fluidMachine.canConnectFluidPipe(side); });
}

FluidLink& FluidComponent::getLinkInFront(Side side) { return linksInFront.get(machine.getWorld(), machine.pos, side); }

std::optional<std::string> FluidComponent::getDefaultFluidOnSide(Side side) const
{
    // The side value indexes six slots directly, so it must be 0 to 5.
    return defaultFluids[static_cast<size_t>(side.value)];
}

void FluidComponent::setDefaultFluidOnSide(Side side, std::optional<std::string> fluid)
{
    defaultFluids[static_cast<size_t>(side.value)] = std::move(fluid);
}

int32_t FluidComponent::getFluidAmount(const std::string& fluid) const
{
    // Looked up with find, because indexing the map would create an entry for each fluid merely
    // asked about.
    const auto it = fluids.find(fluid);
    return it == fluids.end() ? 0 : it->second;
}

void FluidComponent::addFluid(const std::string& fluid, int32_t amount) { fluids[fluid] += amount; }

int32_t FluidComponent::drainFluid(const std::string& fluid, int32_t amount)
{
    const auto it = fluids.find(fluid);
    if (it == fluids.end())
        return 0;
    const int32_t taken = std::min(it->second, amount);
    it->second -= taken;
    return taken;
}

int32_t FluidComponent::pullFluid(Side side, const std::string& fluid, int32_t amount)
{
    const auto it = fluids.find(fluid);
    if (it == fluids.end())
        return 0;
    // Holding 500, asked for 300 and allowed to release 200, it gives 200. The iterator is in use
    // across the machine's answer, which must not add or remove fluids.
    const int32_t taken = std::min({ it->second, amount, fluidMachine.getMaxFluidToRelease(side, fluid) });
    it->second -= taken;
    if (it->second == 0)
        fluids.erase(it);
    return taken;
}

int32_t FluidComponent::pushFluid(Side side, const std::string& fluid, int32_t amount)
{
    const int32_t taken = std::min(fluidMachine.getMaxFluidToAccept(side, fluid), amount);
    // Indexing creates a missing entry at 0, so a refused push must not get this far or it would
    // leave an empty entry behind.
    if (taken != 0)
        fluids[fluid] += taken;
    return taken;
}

namespace {
IFluidContainingItem* fluidItemOf(ItemStack& stack)
{
    return stack.isEmpty() ? nullptr : dynamic_cast<IFluidContainingItem*>(stack.item);
}
} // namespace

void FluidComponent::refillFrom(ItemStack& stack)
{
    IFluidContainingItem* const item = fluidItemOf(stack);
    if (!item)
        return;
    const std::string fluid = item->getFluidName(stack);
    // Keeps an empty name from becoming a key in the map.
    if (fluid.empty())
        return;
    // No side is passed, which lets the machine set a limit for items apart from those of its
    // faces.
    const int32_t accept = fluidMachine.getMaxFluidToAccept(std::nullopt, fluid);
    if (accept == 0)
        return;
    fluids[fluid] += item->pullFluid(stack, fluid, accept);
}

void FluidComponent::drainInto(ItemStack& stack, const std::string& fluid)
{
    IFluidContainingItem* const item = fluidItemOf(stack);
    const auto it = fluids.find(fluid);
    if (!item || it == fluids.end())
        return;
    const int32_t release = fluidMachine.getMaxFluidToRelease(std::nullopt, fluid);
    // With 500 held and 200 releasable, the item is offered 200; if it takes 150, 350 remain.
    // Neither the machine nor the item may add or remove fluids here during these calls, since the
    // iterator is used again afterwards.
    it->second -= item->pushFluid(stack, fluid, std::min(release, it->second));
    if (it->second == 0)
        fluids.erase(it);
}

} // namespace quarrytide
