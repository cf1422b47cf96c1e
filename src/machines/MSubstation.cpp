/*
 * Each tick compares the store with its level after the previous tick's charging to get the
 * outflow, charges it from the input item and the casing port, and then charges the output item.
 * The charge level goes into the block meta only when it changed. The stored energy also decides
 * which data channels are active, evaluated afresh on each query from a map of conditions. That
 * map is filled by setCondition and by loading, and both keep out channels that are not bits of
 * the set.
 */
#include "machines/MSubstation.h"

#include <utility>

#include "machines/MachineSlots.h"
#include "machines/SlotRules.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/ElectricLink.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MSubstation::MSubstation(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , stacks(slotCount)
{
    addComponent<ElectricComponent>();
    addComponent<MultiBlockComponent>();
    addComponent<DataCableComponent>();
}

void MSubstation::update()
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    ElectricComponent& electric = getComponent<ElectricComponent>();
    // Taken before any charging, so it splits the tick's two measurements. If the last charging
    // ended at 5000 and 4700 is left now, powerOut is 300; charging to 5100 then makes powerIn
    // 400.
    const int32_t start = electric.getEnergy();
    // What left the store since the last tick's charging: the output item and the network.
    if (lastEnergy)
        stats.powerOut = *lastEnergy - start;
    electric.rechargeFrom(inputSlot(), capacity);
    electric.rechargeFrom(getComponent<MultiBlockComponent>().getEnergyInput(), capacity);
    lastEnergy = electric.getEnergy();
    stats.powerIn = *lastEnergy - start;
    // Runs after lastEnergy is recorded, so what the output item takes is counted in the next
    // tick's powerOut.
    electric.drainEnergyInto(outputSlot());
    showLevel(meta);
}

void MSubstation::showLevel(std::optional<uint8_t> oldMeta)
{
    if (!oldMeta)
        return;
    const int level = levelOf(getEnergy());
    // Level 2 with orientation 1 gives (2 << 2) | 1 = 9. Only the two orientation bits of the old
    // meta survive.
    const auto shown = static_cast<uint8_t>((level << levelShift) | (*oldMeta & orientationBits));
    if (shown != *oldMeta)
        world.setBlockMeta(pos, shown, false);
}

// The division rounds down, so level 3 needs a full store: 1,999,999 J still gives 2, and level 1
// starts at 666,667 J.
int MSubstation::levelOf(int32_t energy)
{
    // In 64 bits, so that no stored energy overflows the product.
    return static_cast<int>(int64_t { maxLevel } * energy / capacity);
}

void MSubstation::serializeState(std::vector<uint8_t>& out)
{
    const std::vector<uint8_t> statBytes = serialize(stats.powerIn, stats.powerOut);
    serializeInto(out, stacks, conditions, statBytes);
}

void MSubstation::deserializeState(const uint8_t* data, size_t size)
{
    size_t used = deserializeSlotList("MSubstation", pos, data, size, stacks);
    if (!used || used == size)
        return;
    const size_t conditionBytes = deserialize(data + used, size - used, conditions);
    // Filtering comes before the failure check, so that entries left by a decode that broke off
    // are filtered too.
    std::erase_if(conditions, [](const auto& entry) { return !isChannelBit(entry.first); });
    if (!conditionBytes)
        return;
    used += conditionBytes;
    std::vector<uint8_t> statBytes;
    if (used == size || !deserialize(data + used, size - used, statBytes))
        return;
    deserializeValuesWhilePresent(statBytes.data(), statBytes.size(), 0, { &stats.powerIn, &stats.powerOut });
}

int MSubstation::getNumSlots() { return slotCount; }

ItemStack MSubstation::getStackInSlot(int slot) { return copySlot(stacks, slot); }

void MSubstation::setStackInSlot(int slot, ItemStack stack) { replaceSlot(stacks, slot, std::move(stack)); }

bool MSubstation::isAllowedStackInSlot(int slot, ItemStack stack)
{
    return stack.isEmpty() || (slot >= 0 && slot < slotCount && slotRules::storesEnergy(stack));
}

bool MSubstation::canConnectElectricWire(Side) { return true; }

bool MSubstation::canDrainEnergyFromSide(Side) { return true; }

Side MSubstation::getDataInputSide() { return Side::Top; }

DataLink::ChannelSet MSubstation::getActiveChannels()
{
    DataLink::ChannelSet channels;
    for (const auto& [channel, condition] : conditions) {
        if (isConditionTrue(condition))
            channels.set(channel);
    }
    return channels;
}

int MSubstation::getEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

bool MSubstation::setCondition(DataLink::Channel channel, Operator op, int32_t value)
{
    if (!isChannelBit(channel))
        return false;
    // Replaces an earlier condition on the same channel. The counter advances even when the new
    // condition equals the old one.
    conditions.insert_or_assign(channel, Condition { op, value });
    ++channelUpdateCounter;
    return true;
}

// Both comparisons are strict: at exactly the set value neither Below nor Above holds. The default
// also covers operator bytes from a file that match no enumerator.
bool MSubstation::isConditionTrue(const Condition& condition)
{
    const int32_t energy = getEnergy();
    switch (condition.op) {
    case Operator::Below:
        return energy < condition.value;
    case Operator::Above:
        return energy > condition.value;
    default:
        return false;
    }
}

} // namespace quarrytide
