/*
 * Smelts the input slot's item with heat from burning fuel. Each tick first lets the heater burn
 * and cool with the figures of the pot's kind, then shows the result in the block's meta, and only
 * then smelts, so the work uses the heat of the same tick. Progress is kept between ticks but
 * falls to 0 as soon as the input, the output slot or the heat does not allow work.
 */
#include "machines/MPot.h"

#include <utility>

#include "blocks/Block.h"
#include "items/FuelRuleRegistry.h"
#include "items/Item.h"
#include "items/SmeltingRuleRegistry.h"
#include "machines/MachineMeta.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
struct PotKind {
    uint32_t heatStep;
    float coolingFactor;
};
constexpr PotKind stonePot { 10, 0.0033f };
constexpr PotKind ironPot { 40, 0.01f };
} // namespace

MPot::MPot(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , SlottedInventory(3)
{
}

bool MPot::isIron()
{
    Block* const block = getMachineBlock(*this);
    return block && block->getId() == "main:ironPot";
}

void MPot::update()
{
    const bool iron = isIron();
    const PotKind& kind = iron ? ironPot : stonePot;
    const bool burned = heater.update(slots[fuelSlot], kind.heatStep, kind.coolingFactor);
    // The remainder holds the heat level to bits 0-1, so that it cannot spill into the burning
    // bit.
    writeMachineMeta(*this, static_cast<uint8_t>((heater.temperature / 1000) % 4 + (burned ? burningBit : 0)));
    smelt(iron);
    if (heater.temperature < workingTemperature)
        progress = 0;
}

void MPot::smelt(bool iron)
{
    ItemStack& input = slots[inputSlot];
    ItemStack& output = slots[outputSlot];
    if (!smeltingRuleRegistry.canSmelt(input)) {
        progress = 0;
        return;
    }
    ItemStack result = smeltingRuleRegistry.getSmeltingResult(input);
    // The whole result must fit: 63 items plus a result of 2 is too many for a stack limit of 64.
    // The empty test comes first because the others go through output.item.
    const bool full = !output.isEmpty()
        && (!output.item->canMerge(output, result) || output.count + result.count > output.item->getMaxStackSize());
    if (full) {
        progress = 0;
        return;
    }
    // A heat of 2500 adds 2 a tick, so an item takes 450 ticks in the iron pot and 900 in the
    // stone pot; below 1000 the division adds nothing.
    progress += heater.temperature / 1000;
    if (progress < getCompletedProgress(iron))
        return;
    progress = 0;
    deliverOneItem(input, output, std::move(result));
}

void MPot::serializeState(std::vector<uint8_t>& out)
{
    slots.serialize(out);
    serializeInto(out, heater.temperature, progress, heater.fuelCurrent, heater.fuelBatch);
}

// Each value is read while bytes remain for it; those read before a missing one stay.
void MPot::deserializeState(const uint8_t* data, size_t size)
{
    const size_t used = slots.deserialize(data, size, "MPot", pos);
    if (used)
        deserializeValuesWhilePresent(
            data, size, used, { &heater.temperature, &progress, &heater.fuelCurrent, &heater.fuelBatch });
}

void MPot::setStackInSlot(int slot, ItemStack stack)
{
    if (slot == inputSlot)
        progress = 0;
    slots.set(slot, std::move(stack));
}

bool MPot::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (stack.isEmpty())
        return true;
    if (slot == fuelSlot)
        return fuelRuleRegistry.isValidFuel(stack);
    return slot == inputSlot;
}

} // namespace quarrytide
