/*
 * Derives the clock's signals from the world's tick count whenever they are asked for, so no phase
 * is stored and none can drift. The update only manages energy: it charges from the item, then
 * from the bottom wire, and pays for the tick. The signal side looks at the energy store alone,
 * which is how a clock without power falls silent.
 */
#include "machines/MQuartzClock.h"

#include "machines/MachineSides.h"
#include "machines/MachineSlots.h"
#include "machines/SlotRules.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MQuartzClock::MQuartzClock(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , slots(1)
{
    addComponent<ElectricComponent>();
    addComponent<DataCableComponent>();
}

void MQuartzClock::update()
{
    ElectricComponent& electric = getComponent<ElectricComponent>();
    electric.rechargeFrom(energySlot(), energyTarget);
    electric.rechargeFrom(Side::Bottom, energyTarget);
    // The result can be ignored because getActiveChannels tests the stored energy itself.
    electric.tryConsume(energyPerTick);
}

void MQuartzClock::serializeState(std::vector<uint8_t>& out) { serializeInto(out, periods, slots); }

void MQuartzClock::deserializeState(const uint8_t* data, size_t size)
{
    const size_t used = deserialize(data, size, periods);
    // Data that ends after the periods is accepted and leaves the slot as it is.
    if (!used || used == size)
        return;
    deserializeSlotList("MQuartzClock", pos, data + used, size - used, slots);
}

int MQuartzClock::getNumSlots() { return static_cast<int>(slots.size()); }

ItemStack MQuartzClock::getStackInSlot(int slot) { return copySlot(slots, slot); }

void MQuartzClock::setStackInSlot(int slot, ItemStack stack) { replaceSlot(slots, slot, std::move(stack)); }

bool MQuartzClock::isAllowedStackInSlot(int slot, ItemStack stack)
{
    return stack.isEmpty() || (slot == 0 && slotRules::storesEnergy(stack));
}

bool MQuartzClock::canConnectElectricWire(Side side) { return side == Side::Bottom; }

Side MQuartzClock::getDataInputSide() { return faceFromMeta(world, pos); }

DataLink::ChannelSet MQuartzClock::getActiveChannels()
{
    DataLink::ChannelSet channels;
    if (getEnergy() < energyPerTick)
        return channels;
    const uint64_t ticks = world.getGameTicks();
    for (size_t channel = 0; channel < channelCount; ++channel) {
        const uint64_t period = periods[channel];
        // Testing for 0 first avoids a division by zero. With a period of 20, tick 45 gives 45 /
        // 20 = 2, which is even, so the channel is on; tick 25 gives 1 and it is off.
        if (period != 0 && ((ticks / period) & 1) == 0)
            channels.set(static_cast<DataLink::Channel>(channel));
    }
    return channels;
}

int32_t MQuartzClock::getEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

bool MQuartzClock::setPeriod(size_t channel, uint64_t period)
{
    if (channel >= channelCount)
        return false;
    periods[channel] = period;
    return true;
}

} // namespace quarrytide
