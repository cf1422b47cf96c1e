/*
 * Keeps one fluid's name as the default fluid of the Top side in FluidComponent and derives the
 * other answers from it. Each tick the input slot is drained into the component first, then the
 * output slot is filled under the name read at that moment. The pipe queries and the slot rule use
 * the same name, so pipes and items agree on the fluid.
 */
#include "machines/MBarrel.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "blocks/Block.h"
#include "blocks/FluidRegistry.h"
#include "items/IFluidContainingItem.h"
#include "items/Item.h"
#include "machines/MachineMeta.h"
#include "machines/SlotRules.h"
#include "machines/components/FluidComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MBarrel::MBarrel(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , SlottedInventory(2)
{
    addComponent<FluidComponent>();
}

void MBarrel::update()
{
    auto& fluid = getComponent<FluidComponent>();
    fluid.refillFrom(slots[inputSlot]);
    fluid.drainInto(slots[outputSlot], getFluidName());
}

void MBarrel::serializeState(std::vector<uint8_t>& out) { slots.serialize(out); }

void MBarrel::deserializeState(const uint8_t* data, size_t size) { slots.deserialize(data, size, "MBarrel", pos); }

bool MBarrel::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (stack.isEmpty())
        return true;
    const std::string bound = getFluidName();
    if (slot == inputSlot) {
        const std::string held = slotRules::heldFluid(stack);
        // While no fluid is bound, the tier decides; afterwards the name must match exactly.
        return !held.empty() && (bound.empty() ? canStoreFluid(held) : held == bound);
    }
    if (slot == outputSlot)
        return bound.empty() ? dynamic_cast<IFluidContainingItem*>(stack.item) != nullptr
                             : slotRules::canTakeFluid(stack, bound);
    return false;
}

bool MBarrel::canConnectFluidPipe(Side side) { return side == Side::Top; }

int MBarrel::getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid)
{
    if (side && *side != Side::Top)
        return 0;
    if (!canStoreFluid(fluid))
        return 0;
    auto& component = getComponent<FluidComponent>();
    // The binding happens inside this query, before the room is worked out, so asking is enough to
    // fix the fluid. A fluid the tier refuses has already returned above and cannot bind.
    if (!component.getDefaultFluidOnSide(Side::Top))
        component.setDefaultFluidOnSide(Side::Top, fluid);
    if (fluid != getFluidName())
        return 0;
    // With 99400 units held this answers 600; the floor at 0 covers an amount above capacity.
    return std::max(0, capacity - component.getFluidAmount(fluid));
}

int MBarrel::getMaxFluidToRelease(std::optional<Side> side, const std::string&)
{
    if (side && *side != Side::Top)
        return 0;
    return INT_MAX;
}

std::string MBarrel::getFluidName()
{
    return getComponent<FluidComponent>().getDefaultFluidOnSide(Side::Top).value_or("");
}

int MBarrel::getFluidAmount()
{
    const std::string fluid = getFluidName();
    return fluid.empty() ? 0 : getComponent<FluidComponent>().getFluidAmount(fluid);
}

bool MBarrel::canStoreFluid(const std::string& fluid)
{
    // A block that is no barrel gives null here, and the answer is then false.
    const auto* const barrel = dynamic_cast<IBarrelBlock*>(getMachineBlock(*this));
    const Fluid* const kind = fluidRegistry.getFluidByName(fluid);
    return barrel && kind && barrel->getBarrelTier() >= kind->barrelTier;
}

} // namespace quarrytide
