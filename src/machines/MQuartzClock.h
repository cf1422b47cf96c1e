#pragma once
// The machine of the quartz clock: a data source that, while powered, switches each of the four
// data channels on and off with a period of its own, in step with the world's tick counter, so
// that every clock with the same period is in phase. It runs on 4 J a tick from a wire at its
// bottom face or from an energy item in its one slot.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MQuartzClock : public Machine, public IInventory, public IElectricMachine, public IDataMachine {
public:
    static constexpr int32_t energyTarget = 1000;
    static constexpr int32_t energyPerTick = 4;
    static constexpr size_t channelCount = 4;
    using PeriodList = std::array<uint64_t, channelCount>;

    MQuartzClock(LocalWorld& world, glm::ivec3 pos);

    // Charges from the slot's item, then from the wire, and pays its running cost.
    void update() override;
    // The four periods as u64 (32 bytes), then the slot list.
    void serializeState(std::vector<uint8_t>& out) override;
    // The slot list is read only when the periods were; a list of another length than one keeps
    // the constructed slot, with a warning.
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    // An empty stack for an index outside the slot.
    ItemStack getStackInSlot(int slot) override;
    // Nothing for an index outside the slot.
    void setStackInSlot(int slot, ItemStack stack) override;
    // The slot takes an item that stores energy, which the clock draws from.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    bool canConnectElectricWire(Side side) override;
    // The meta byte: data leaves on the face the clock was placed towards.
    Side getDataInputSide() override;
    // Without the energy for a tick, none. Otherwise channel k is on when its period p is not 0
    // and the game tick falls in the first half of a 2p cycle, computed as (ticks / p) & 1 so that
    // no period, however large, overflows.
    DataLink::ChannelSet getActiveChannels() override;

    ItemStack& energySlot() { return slots.front(); }
    int32_t getEnergy();
    Side getOutputSide() { return getDataInputSide(); }
    const PeriodList& getPeriods() const { return periods; }
    // The panel's edit; refuses (false) a channel above 3, since it comes from a client.
    bool setPeriod(size_t channel, uint64_t period);

private:
    std::vector<ItemStack> slots;
    PeriodList periods {};
};

} // namespace quarrytide
