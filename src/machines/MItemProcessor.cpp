/*
 * Runs one step of item processing per update and offers the same slots to the panel, belts and
 * extractors. cycle tallies the upgrades, charges the buffer, asks the subclass what the input
 * becomes, pays for the tick and adds to the progress until finishItem moves the result to the
 * output slot. Slots, progress and stored energy carry over between updates, and the data triggers
 * are worked out from the slots and the energy when the active channels are asked for.
 */
#include "machines/MItemProcessor.h"

#include <algorithm>

#include "items/IEnergyContainingItem.h"
#include "items/Item.h"
#include "items/ItemFilter.h"
#include "items/MachineUpgrade.h"
#include "machines/MachineSlots.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/ElectricLink.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {

// Each efficiency point saves a 66th of the energy a tick costs.
constexpr int efficiencyDivisor = 66;

MachineUpgrade* upgradeOf(const ItemStack& stack) { return dynamic_cast<MachineUpgrade*>(stack.item); }

} // namespace

// inputSlot() and the other slot accessors index without a check, so the list must keep its seven
// entries.
MItemProcessor::MItemProcessor(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , slots(slotCount)
{
    addComponent<ElectricComponent>();
    addComponent<MultiBlockComponent>();
    addComponent<DataCableComponent>();
    addComponent<BeltComponent>();
}

void MItemProcessor::update()
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    const bool worked = cycle();
    if (!meta)
        return;
    const auto shown = static_cast<uint8_t>((*meta & orientationBits) | (worked ? workingBit : 0));
    if (shown != *meta)
        world.setBlockMeta(pos, shown, false);
}

void MItemProcessor::serializeState(std::vector<uint8_t>& out) { serializeInto(out, slots, progress, triggerChannels); }

// getCompletedProgress is pure virtual here, so loading has to wait until the subclass is
// constructed. A slot list that fails ends the load before progress and triggers are touched.
void MItemProcessor::deserializeState(const uint8_t* data, size_t size)
{
    size_t used = deserializeSlotList("MItemProcessor", pos, data, size, slots);
    if (!used || size - used < sizeof(progress))
        return;
    used += deserialize(data + used, size - used, progress);
    // Below the kind's completed progress, as the cycle leaves it; a damaged value would wrap or
    // never finish an item.
    progress = std::clamp(progress, 0, std::max(0, getCompletedProgress() - 1));
    if (used == size)
        return;
    deserialize(data + used, size - used, triggerChannels);
    dropInvalidTriggerEntries(triggerChannels, maxTrigger);
}

int MItemProcessor::getNumSlots() { return slotCount; }

ItemStack MItemProcessor::getStackInSlot(int slot) { return copySlot(slots, slot); }

void MItemProcessor::setStackInSlot(int slot, ItemStack stack)
{
    // Progress belongs to the input that was replaced. The slot rules are not checked here, so a
    // caller that needs them asks isAllowedStackInSlot first.
    if (replaceSlot(slots, slot, std::move(stack)) && slot == inputSlotIndex)
        progress = 0;
}

bool MItemProcessor::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (stack.isEmpty())
        return true;
    if (slot == inputSlotIndex)
        return true;
    if (slot == rechargeSlotIndex)
        return dynamic_cast<IEnergyContainingItem*>(stack.item) != nullptr;
    if (isUpgradeSlot(slot))
        return isAllowedUpgrade(slot, stack);
    return false;
}

bool MItemProcessor::canConnectElectricWire(Side) { return false; }

Side MItemProcessor::getDataInputSide() { return Side::Top; }

DataLink::ChannelSet MItemProcessor::getActiveChannels()
{
    DataLink::ChannelSet channels;
    checkTrigger(channels, Trigger::InputSlotEmpty);
    checkTrigger(channels, Trigger::NotEnoughPower);
    return channels;
}

void MItemProcessor::onItemStackEntering(Side, ItemStack& stack) { inputSlot().insertFrom(stack); }

ItemStack MItemProcessor::tryExtractItem(Side, ItemFilter& filter, unsigned)
{
    if (outputSlot().isEmpty() || !filter.matches(outputSlot()))
        return {};
    return outputSlot().extractOne();
}

bool MItemProcessor::canConnectExtractor(Side) { return true; }

void MItemProcessor::getExtractionModes(Side, std::vector<ExtractionModeSpec>& out)
{
    // A copy of a built record: g++ 12 misreads the inlined construction from the literal.
    static const ExtractionModeSpec outputSlotMode { 0, "From the output slot" };
    out.push_back(outputSlotMode);
}

int MItemProcessor::getStoredEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

bool MItemProcessor::syncChannelTable(ChannelTable& copy) const
{
    bool changed = false;
    // Indexes stand for Trigger values, so a new trigger needs triggerCount raised too. Two unset
    // channels compare equal and count as no change.
    for (size_t index = 0; index < triggerCount; ++index) {
        const std::optional<DataLink::Channel> own = getTriggerOutputChannel(static_cast<Trigger>(index));
        if (copy[index] == own)
            continue;
        copy[index] = own;
        changed = true;
    }
    return changed;
}

bool MItemProcessor::setTriggerToChannel(Trigger trigger, std::optional<DataLink::Channel> channel)
{
    return setTriggerChannel(triggerChannels, trigger, channel, maxTrigger);
}

std::optional<DataLink::Channel> MItemProcessor::getTriggerOutputChannel(Trigger trigger) const
{
    return findTriggerChannel(triggerChannels, trigger);
}

void MItemProcessor::calculateStats(int& efficiency, int& speed)
{
    speed = 1;
    efficiency = 0;
    for (int slot = firstUpgradeSlot; slot < slotCount; ++slot) {
        const ItemStack& stack = slots[static_cast<size_t>(slot)];
        const MachineUpgrade* const upgrade = upgradeOf(stack);
        if (!upgrade)
            continue;
        speed += stack.count * upgrade->getSpeedBonus();
        efficiency += stack.count * upgrade->getEfficiencyBonus();
    }
}

int MItemProcessor::getEffectivePowerUsage(int efficiency, int speed)
{
    // The saving is rounded down: a usage of 20 at speed 3 is 60, and 11 efficiency points save 11
    // * 60 / 66 = 10, leaving 50, while a single point saves 60 / 66 = 0.
    const int usage = getPowerUsage() * speed;
    // Only a stored state can hold the upgrades for more than 66 efficiency points; a negative
    // cost would fill the buffer.
    return std::max(0, usage - efficiency * usage / efficiencyDivisor);
}

bool MItemProcessor::isTriggerActive(Trigger trigger)
{
    if (trigger == Trigger::InputSlotEmpty)
        return inputSlot().isEmpty();
    // Everything but InputSlotEmpty ends up here, so a further trigger needs its own branch. The
    // test is against one tick's cost with the present upgrades, whether or not there is an input.
    int efficiency = 0;
    int speed = 1;
    calculateStats(efficiency, speed);
    return getStoredEnergy() < getEffectivePowerUsage(efficiency, speed);
}

void MItemProcessor::checkTrigger(DataLink::ChannelSet& channels, Trigger trigger)
{
    const std::optional<DataLink::Channel> channel = getTriggerOutputChannel(trigger);
    if (channel && isTriggerActive(trigger))
        channels.set(*channel);
}

bool MItemProcessor::cycle()
{
    int efficiency = 0;
    int speed = 1;
    calculateStats(efficiency, speed);
    ElectricComponent& electric = getComponent<ElectricComponent>();
    // Charging precedes the checks below, so the buffer can also fill while the machine is idle.
    // The energy item is drawn on before the casing's port.
    electric.rechargeFrom(rechargeSlot(), energyTarget);
    electric.rechargeFrom(getComponent<MultiBlockComponent>().getEnergyInput(), energyTarget);
    if (inputSlot().isEmpty()) {
        progress = 0;
        return false;
    }
    ItemStack out = getOutputItem(inputSlot());
    if (out.isEmpty() || !hasRoomFor(out)) {
        progress = 0;
        return false;
    }
    // Lack of energy only pauses the item: the progress stays, unlike in the two cases above.
    if (!electric.tryConsume(getEffectivePowerUsage(efficiency, speed)))
        return false;
    progress += speed;
    if (progress < getCompletedProgress())
        return true;
    // Subtracting keeps the surplus for the next item: with 100 needed, 98 plus a speed of 5 makes
    // 103 and leaves 3.
    progress -= getCompletedProgress();
    finishItem(out);
    return true;
}

bool MItemProcessor::isAllowedUpgrade(int slot, ItemStack& stack)
{
    if (!upgradeOf(stack))
        return false;
    // Kinds are compared by item pointer. The slot itself is skipped, so a stack may go where its
    // own kind already lies.
    for (int other = firstUpgradeSlot; other < slotCount; ++other) {
        if (other != slot && slots[static_cast<size_t>(other)].item == stack.item)
            return false;
    }
    return true;
}

bool MItemProcessor::hasRoomFor(ItemStack& out)
{
    ItemStack& output = outputSlot();
    if (output.isEmpty())
        return true;
    // With a maximum of 64 and a result of 2, a mergeable output of 62 still has room and one of
    // 63 has not.
    return output.item->canMerge(output, out) && output.count <= output.item->getMaxStackSize() - out.count;
}

// Relies on hasRoomFor having passed: the counts are added with no further check. One input is
// used up per result, and an input that reaches 0 is replaced by an empty stack.
void MItemProcessor::finishItem(ItemStack& out)
{
    if (outputSlot().isEmpty())
        outputSlot() = out;
    else
        outputSlot().count += out.count;
    if (--inputSlot().count == 0)
        inputSlot() = ItemStack();
}

} // namespace quarrytide
