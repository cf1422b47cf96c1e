/*
 * Each tick tops up the energy store, then tries one working step on the dust in the input slot,
 * and finally shows the result in the block's meta and the centrifuges. A step passes its checks
 * in order, dust, room, energy, so energy is spent only when the step will count. Progress carries
 * over between ticks and is saved behind the slots; it stays between 0 and 299 outside cycle.
 * Belts share the same slots, so they can add or take dust while a unit is in progress.
 */
#include "machines/MUraniumRefinery.h"

#include <climits>

#include "blocks/MultiBlock.h"
#include "items/IEnergyContainingItem.h"
#include "items/Item.h"
#include "items/ItemFilter.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "storage/Serialization.h"
#include "world/ElectricLink.h"
#include "world/LocalWorld.h"

namespace quarrytide {

const std::string MUraniumRefinery::inputItem = "main:uraniumDust";
const std::string MUraniumRefinery::productFluid = "main:refu";

namespace {
// The item pointer is tested first because a stack may have none.
bool isUraniumDust(const ItemStack& stack) { return stack.item && stack.item->getId() == MUraniumRefinery::inputItem; }
} // namespace

MUraniumRefinery::MUraniumRefinery(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , SlottedInventory(slotCount)
{
    addComponent<BeltComponent>();
    addComponent<MultiBlockComponent>();
    addComponent<ElectricComponent>();
    auto& fluid = addComponent<FluidComponent>();
    for (const Side side : Side::all)
        fluid.setDefaultFluidOnSide(side, productFluid);
}

void MUraniumRefinery::update()
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    const bool working = cycle();
    // The machine works even when the meta could not be read; only the display is skipped.
    if (meta)
        showWorking(*meta, working);
}

bool MUraniumRefinery::cycle()
{
    auto& electric = getComponent<ElectricComponent>();
    electric.rechargeFrom(rechargeSlot(), energyTarget);
    electric.rechargeFrom(getComponent<MultiBlockComponent>().getEnergyInput(), energyTarget);
    // Without dust the progress is lost, whereas a full tank or missing energy below only pauses
    // it.
    if (!isUraniumDust(inputSlot())) {
        progress = 0;
        return false;
    }
    auto& fluid = getComponent<FluidComponent>();
    // At exactly 19500 the work goes on, since 500 more units end at 20000.
    if (fluid.getFluidAmount(productFluid) > fluidLimit)
        return false;
    if (!electric.tryConsume(energyPerTick))
        return false;
    // The 300th paid tick raises progress from 299 to 300 and falls through to finish the dust,
    // which has then cost 300 * 50 = 15000 J. The dust stays in its slot until that tick.
    if (++progress < ticksPerDust)
        return true;
    progress = 0;
    inputSlot().extractOne();
    fluid.addFluid(productFluid, fluidPerDust);
    return true;
}

void MUraniumRefinery::showWorking(uint8_t oldMeta, bool working)
{
    // Changes the working bit alone: meta 1 becomes 5 while working and returns to 1 when idle.
    const auto shown = static_cast<uint8_t>((oldMeta & ~workingBit) | (working ? workingBit : 0));
    // The centrifuges are written only when the refinery's own bit flips, so a steady state costs
    // no block writes.
    if (shown == oldMeta)
        return;
    world.setBlockMeta(pos, shown, false);
    for (const glm::ivec3 cell : centrifugeCells(pos, shown))
        world.setBlockMeta(cell, working ? 1 : 0, false);
}

std::array<glm::ivec3, 3> MUraniumRefinery::centrifugeCells(glm::ivec3 pos, uint8_t meta)
{
    const glm::ivec2 into = MultiBlock::Structure::getIntoVector(meta & orientationBits);
    const glm::ivec3 step(into.x, into.y, 0);
    // With an into vector of (1, 0), a refinery at x = 10 has its centrifuges at x = 12, 13 and
    // 14, at its own height.
    return { pos + 2 * step, pos + 3 * step, pos + 4 * step };
}

void MUraniumRefinery::serializeState(std::vector<uint8_t>& out)
{
    slots.serialize(out);
    serializeInto(out, progress);
}

void MUraniumRefinery::deserializeState(const uint8_t* data, size_t size)
{
    const size_t used = slots.deserialize(data, size, "MUraniumRefinery", pos);
    if (!used || size - used < sizeof(progress))
        return;
    // Decoded into a local first, so that a value out of range leaves the current progress as it
    // is.
    int32_t stored = 0;
    deserialize(data + used, size - used, stored);
    // A count outside a dust's ticks would never finish the dust or finish it at once.
    if (stored >= 0 && stored < ticksPerDust)
        progress = stored;
}

bool MUraniumRefinery::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (stack.isEmpty())
        return true;
    if (slot == inputSlotIndex)
        return isUraniumDust(stack);
    if (slot == rechargeSlotIndex)
        return dynamic_cast<IEnergyContainingItem*>(stack.item) != nullptr;
    return false;
}

void MUraniumRefinery::onItemStackEntering(Side, ItemStack& stack)
{
    if (!stack.isEmpty())
        insertStack(stack);
}

ItemStack MUraniumRefinery::tryExtractItem(Side, ItemFilter& filter, unsigned)
{
    // Slot order puts dust before the energy item, and both can be taken. Taking the last dust
    // makes the next cycle reset the progress.
    for (int slot = 0; slot < slotCount; ++slot) {
        ItemStack& stack = slots[slot];
        if (!stack.isEmpty() && filter.matches(stack))
            return stack.extractOne();
    }
    return {};
}

bool MUraniumRefinery::canConnectExtractor(Side) { return true; }

bool MUraniumRefinery::canConnectElectricWire(Side) { return true; }

bool MUraniumRefinery::canConnectFluidPipe(Side) { return true; }

int MUraniumRefinery::getMaxFluidToRelease(std::optional<Side>, const std::string& fluid)
{
    // INT_MAX sets no limit of its own on how much product may leave.
    return fluid == productFluid ? INT_MAX : 0;
}

int MUraniumRefinery::getEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

int MUraniumRefinery::getRefuAmount() { return getComponent<FluidComponent>().getFluidAmount(productFluid); }

} // namespace quarrytide
