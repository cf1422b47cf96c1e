/*
 * Crafts a chosen recipe over many paid ticks. setRecipe copies a registry record's inputs and
 * output into the table, and update runs cycle, which charges, tests stock and room through
 * canMakeNext, pays, and calls makeNext on the craft's last tick. The belt, extractor and panel
 * methods work on the same slot list: 0 to 17 inputs, 18 to 35 outputs, 36 recharge.
 * inputItemChannels runs parallel to recipeInputs by index, so both setRecipe and loading resize
 * it to match.
 */
#include "machines/MEngineeringTable.h"

#include <algorithm>

#include "items/Item.h"
#include "items/ItemFilter.h"
#include "items/ItemRecipe.h"
#include "items/ItemRecipeRegistry.h"
#include "machines/MachineSlots.h"
#include "machines/SlotRules.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {

// Reads the table's fields in order and stops at the first that fails, or that uses up the data
// while fields remain.
class TableStateReader {
public:
    TableStateReader(const uint8_t* data, size_t size)
        : data(data)
        , size(size)
    {
    }

    // Returns whether reading may go on, not whether the value was set: data that ends exactly
    // after a value still stores it, yet stops the reader, unless last marks the final field. A
    // length of 0 from deserialize counts as a failure.
    template <typename T> bool read(T& value, bool last = false)
    {
        if (stopped)
            return false;
        const size_t read = deserialize(data + used, size - used, value);
        used += read;
        stopped = !read || (!last && used == size);
        return !stopped;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t used = 0;
    bool stopped = false;
};

bool mergesInto(ItemStack& target, ItemStack& stack) { return target.item && target.item->canMerge(target, stack); }

bool isFull(const ItemStack& stack) { return stack.count >= stack.item->getMaxStackSize(); }

} // namespace

MEngineeringTable::MEngineeringTable(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , slots(slotCount)
{
    addComponent<ElectricComponent>();
    addComponent<DataCableComponent>();
}

void MEngineeringTable::update()
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    const bool worked = cycle();
    if (!meta)
        return;
    // Keeps the energy side in the low two bits, which getEnergyInputSide reads back, and replaces
    // the rest: side 2 gives 6 while working and 2 while idle.
    const auto shown = static_cast<uint8_t>((*meta & 3) | (worked ? workingBit : 0));
    if (shown != *meta)
        world.setBlockMeta(pos, shown, false);
}

void MEngineeringTable::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, slots, progress, switchedOn, recipeInputs, recipeOutput, triggerChannels, inputItemChannels);
}

void MEngineeringTable::deserializeState(const uint8_t* data, size_t size)
{
    const size_t used = deserializeSlotList("MEngineeringTable", pos, data, size, slots);
    // A used of 0 gives no position to read on from, and fewer than four further bytes hold no
    // progress. Either way the remaining fields keep their values.
    if (!used || size - used < sizeof(progress))
        return;
    TableStateReader reader(data + used, size - used);
    // The order must match serializeState. The chain ends at the first stop, so later fields keep
    // the values they had.
    if (reader.read(progress) && reader.read(switchedOn) && reader.read(recipeInputs) && reader.read(recipeOutput)
        && reader.read(triggerChannels))
        reader.read(inputItemChannels, true);
    // A craft finishes when the progress reaches its last tick; a value outside would wrap or
    // never finish.
    progress = std::clamp(progress, 0, ticksPerCraft - 1);
    dropInvalidTriggerEntries(triggerChannels, maxTrigger);
    fitInputChannelsToRecipe();
}

int MEngineeringTable::getNumSlots() { return slotCount; }

ItemStack MEngineeringTable::getStackInSlot(int slot) { return copySlot(slots, slot); }

void MEngineeringTable::setStackInSlot(int slot, ItemStack stack) { replaceSlot(slots, slot, std::move(stack)); }

bool MEngineeringTable::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (stack.isEmpty() || (slot >= 0 && slot < inputSlotCount))
        return true;
    return slot == rechargeSlotIndex && slotRules::storesEnergy(stack);
}

bool MEngineeringTable::canConnectElectricWire(Side side) { return side == getEnergyInputSide(); }

Side MEngineeringTable::getEnergyInputSide() { return Side { world.getBlockMeta(pos).value_or(0) & 3 }; }

Side MEngineeringTable::getDataInputSide() { return Side::Bottom; }

DataLink::ChannelSet MEngineeringTable::getActiveChannels()
{
    DataLink::ChannelSet channels;
    checkTrigger(channels, Trigger::NotEnoughPower);
    // Inputs may share a channel; one of them running short is enough to set it.
    for (size_t index = 0; index < inputItemChannels.size() && index < recipeInputs.size(); ++index) {
        const std::optional<DataLink::Channel> channel = inputItemChannels[index];
        if (channel && !haveEnoughInputItem(recipeInputs[index]))
            channels.set(*channel);
    }
    return channels;
}

void MEngineeringTable::onDataInputVerb(const std::string& verb)
{
    applySwitchVerb(verb, switchedOn, "MEngineeringTable");
}

void MEngineeringTable::onItemStackEntering(Side, ItemStack& stack)
{
    for (int slot = 0; slot < inputSlotCount && !stack.isEmpty(); ++slot) {
        ItemStack& target = slots[static_cast<size_t>(slot)];
        if (!target.isEmpty() && !isFull(target) && mergesInto(target, stack))
            target.leftMergeFrom(stack);
    }
    if (stack.isEmpty())
        return;
    const auto inputEnd = slots.begin() + inputSlotCount;
    const auto empty = std::find_if(slots.begin(), inputEnd, [](const ItemStack& slot) { return slot.isEmpty(); });
    // With no empty slot, the rest stays in the caller's stack.
    if (empty == inputEnd)
        return;
    *empty = std::move(stack);
    // A moved-from stack has no promised content; the caller must see an empty one, or the items
    // could count twice.
    stack = ItemStack();
}

ItemStack MEngineeringTable::tryExtractItem(Side, ItemFilter& filter, unsigned)
{
    for (int slot = firstOutputSlot; slot < firstOutputSlot + outputSlotCount; ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        if (!stack.isEmpty() && filter.matches(stack))
            return stack.extractOne();
    }
    return {};
}

bool MEngineeringTable::canConnectExtractor(Side) { return true; }

void MEngineeringTable::getExtractionModes(Side, std::vector<ExtractionModeSpec>& out)
{
    // A copy of a built record: g++ 12 misreads the inlined construction from the literal.
    static const ExtractionModeSpec outputSlotsMode { 0, "From output slots" };
    out.push_back(outputSlotsMode);
}

int MEngineeringTable::getStoredEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

bool MEngineeringTable::setRecipe(uint32_t id)
{
    const ItemRecipe* const recipe = itemRecipeRegistry.getRecipeByID(id);
    if (!recipe)
        return false;
    progress = 0;
    recipeInputs = recipe->identity.inputs;
    recipeOutput = recipe->identity.output;
    // The old channels belonged to the old inputs by index, so they are cleared, not carried over.
    inputItemChannels.assign(recipeInputs.size(), std::nullopt);
    // Makes setInputItemToChannel refuse commands made for the earlier selection: one carrying
    // counter 4 fails once this reaches 5.
    ++recipeUpdateCounter;
    return true;
}

// Brings the caller's copy up to date and returns whether it differed, so the caller can tell when
// there is a change to pass on.
bool MEngineeringTable::syncChannelTable(ChannelTable& copy) const
{
    const std::optional<DataLink::Channel> own = getTriggerOutputChannel(Trigger::NotEnoughPower);
    if (copy[0] == own)
        return false;
    copy[0] = own;
    return true;
}

bool MEngineeringTable::setTriggerToChannel(Trigger trigger, std::optional<DataLink::Channel> channel)
{
    return setTriggerChannel(triggerChannels, trigger, channel, maxTrigger);
}

std::optional<DataLink::Channel> MEngineeringTable::getTriggerOutputChannel(Trigger trigger) const
{
    return findTriggerChannel(triggerChannels, trigger);
}

bool MEngineeringTable::syncItemInputChannelTable(InputChannelList& copy) const
{
    if (copy.size() != inputItemChannels.size()) {
        copy = inputItemChannels;
        return true;
    }
    bool changed = false;
    for (size_t index = 0; index < copy.size(); ++index) {
        if (copy[index] == inputItemChannels[index])
            continue;
        copy[index] = inputItemChannels[index];
        changed = true;
    }
    return changed;
}

bool MEngineeringTable::setInputItemToChannel(uint32_t counter, size_t index, std::optional<DataLink::Channel> channel)
{
    if (counter != recipeUpdateCounter || index >= inputItemChannels.size())
        return false;
    if (channel && !DataCableComponent::isValidChannel(*channel))
        return false;
    inputItemChannels[index] = channel;
    return true;
}

std::optional<DataLink::Channel> MEngineeringTable::getInputItemOutputChannel(size_t index) const
{
    if (index >= inputItemChannels.size())
        return std::nullopt;
    return inputItemChannels[index];
}

int MEngineeringTable::getPowerUsage() const
{
    // Summed in 64 bits so that large counts cannot overflow before the clamp. Nine items cost 4
    // per tick; one item costs 1, as 1 / 2 gives 0, and an empty recipe also yields 1.
    int64_t items = 0;
    for (const ItemStack& input : recipeInputs)
        items += input.count;
    return static_cast<int>(std::clamp<int64_t>(items / 2, 1, INT32_MAX));
}

bool MEngineeringTable::haveEnoughInputItem(ItemStack& input)
{
    // An input without an item passes when it asks for nothing; takeInput then skips its loop and
    // does not touch the null item.
    if (!input.item)
        return input.count <= 0;
    int64_t found = 0;
    for (int slot = 0; slot < inputSlotCount; ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        if (!stack.isEmpty() && input.item->canMerge(input, stack))
            found += stack.count;
    }
    return found >= input.count;
}

bool MEngineeringTable::canMakeNext()
{
    for (ItemStack& input : recipeInputs) {
        if (!haveEnoughInputItem(input))
            return false;
    }
    // One empty slot counts as enough for the whole output, since makeNext puts the rest there.
    // Otherwise the free space of mergeable stacks is summed: gaps of 3 and 2 take an output of 5.
    int64_t room = 0;
    for (int slot = firstOutputSlot; slot < firstOutputSlot + outputSlotCount; ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        if (stack.isEmpty())
            return true;
        if (mergesInto(stack, recipeOutput))
            room += stack.item->getMaxStackSize() - stack.count;
    }
    return room >= recipeOutput.count;
}

void MEngineeringTable::makeNext()
{
    for (ItemStack& input : recipeInputs)
        takeInput(input);
    ItemStack output = recipeOutput;
    for (int slot = firstOutputSlot; slot < firstOutputSlot + outputSlotCount && !output.isEmpty(); ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        if (stack.isEmpty() || !mergesInto(stack, output))
            continue;
        // The lower bound matters for a stack above its maximum, where the difference is negative
        // and would move items back out of it.
        const int moved = std::clamp(stack.item->getMaxStackSize() - stack.count, 0, output.count);
        stack.count += moved;
        output.count -= moved;
        if (output.count == 0)
            output = ItemStack();
    }
    if (output.isEmpty())
        return;
    const auto outputBegin = slots.begin() + firstOutputSlot;
    const auto outputEnd = outputBegin + outputSlotCount;
    const auto empty = std::find_if(outputBegin, outputEnd, [](const ItemStack& slot) { return slot.isEmpty(); });
    if (empty != outputEnd)
        *empty = std::move(output);
}

// The argument is not looked at, as the enum has a single value. Without a recipe the usage is 1,
// so the trigger is active at zero energy.
bool MEngineeringTable::isTriggerActive(Trigger) { return getStoredEnergy() < getPowerUsage(); }

void MEngineeringTable::checkTrigger(DataLink::ChannelSet& channels, Trigger trigger)
{
    const std::optional<DataLink::Channel> channel = getTriggerOutputChannel(trigger);
    if (channel && isTriggerActive(trigger))
        channels.set(*channel);
}

bool MEngineeringTable::cycle()
{
    ElectricComponent& electric = getComponent<ElectricComponent>();
    // The recharge slot is used before the switch test, thus also while the table is off; the wire
    // is used only while it is on.
    electric.rechargeFrom(rechargeSlot(), energyTarget);
    if (!switchedOn) {
        progress = 0;
        return false;
    }
    electric.rechargeFrom(getEnergyInputSide(), energyTarget);
    // Tested before paying, so a table that cannot craft spends no energy. Losing an input or the
    // output room midway drops the progress already paid for.
    if (recipeOutput.isEmpty() || recipeInputs.empty() || !canMakeNext()) {
        progress = 0;
        return false;
    }
    // A failed payment pauses the craft: the progress stays, and the next paid tick goes on from
    // there.
    if (!electric.tryConsume(getPowerUsage()))
        return false;
    // Progress 0 to 58 counts up and returns; at 59 the sixtieth payment falls through and
    // finishes the craft. This is why loading limits the progress to 59.
    if (progress++ < ticksPerCraft - 1)
        return true;
    progress = 0;
    makeNext();
    return true;
}

// Gathers the count over several slots if needed: 5 missing with stacks of 3 and 4 empties the
// first and leaves 2 in the second.
void MEngineeringTable::takeInput(ItemStack& input)
{
    int missing = input.count;
    for (int slot = 0; slot < inputSlotCount && missing > 0; ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        if (stack.isEmpty() || !input.item->canMerge(input, stack))
            continue;
        const int taken = std::min(missing, stack.count);
        missing -= taken;
        stack.count -= taken;
        if (stack.count == 0)
            stack = ItemStack();
    }
}

void MEngineeringTable::fitInputChannelsToRecipe()
{
    // The active-channel test pairs the channels with the inputs by index.
    inputItemChannels.resize(recipeInputs.size());
    // Loaded channels have not passed the test in setInputItemToChannel, so it is made here. A bad
    // one becomes none, while its entry stays to keep the indices aligned.
    for (std::optional<DataLink::Channel>& channel : inputItemChannels) {
        if (channel && !DataCableComponent::isValidChannel(*channel))
            channel.reset();
    }
}

} // namespace quarrytide
