#pragma once
// The common machine of the electric furnace and the macerator: powered one-input processors at
// the heart of a casing structure. Seven slots (input, output, an energy item, four upgrades), a
// buffer charged from the energy item and the casing's electric-input port, a progress counter
// that advances by the speed in every paid tick, and two data triggers that report an empty input
// and a lack of energy. A subclass says what an input becomes, what a tick costs and how much
// progress an item takes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MItemProcessor : public Machine,
                       public IInventory,
                       public IElectricMachine,
                       public IDataMachine,
                       public IBeltMachine {
public:
    enum class Trigger : uint8_t { InputSlotEmpty = 0, NotEnoughPower = 1 };
    static constexpr Trigger maxTrigger = Trigger::NotEnoughPower;
    static constexpr size_t triggerCount = 2;
    using ChannelTable = std::array<std::optional<DataLink::Channel>, triggerCount>;

    static constexpr int slotCount = 7;
    static constexpr int inputSlotIndex = 0;
    static constexpr int outputSlotIndex = 1;
    static constexpr int rechargeSlotIndex = 2;
    static constexpr int firstUpgradeSlot = 3;
    static constexpr int32_t energyTarget = 10000;
    // Bits 0 and 1 hold the structure's orientation; bit 2 shows that the machine worked.
    static constexpr uint8_t orientationBits = 0x3;
    static constexpr uint8_t workingBit = 0x4;

    MItemProcessor(LocalWorld& world, glm::ivec3 pos);

    // One cycle, then the working bit of the meta byte.
    void update() override;
    // The slot list, progress as an i32, then the trigger table (a u32 count, then per entry the
    // trigger and channel bytes).
    void serializeState(std::vector<uint8_t>& out) override;
    // Stops quietly at the first field that is missing. A slot list of another length than 7
    // keeps the constructed slots (with a warning); trigger entries that name no trigger or no
    // channel are dropped.
    void deserializeState(const uint8_t* data, size_t size) override;

    // What one item of the input becomes; empty when it cannot be processed.
    virtual ItemStack getOutputItem(ItemStack& input) = 0;
    // Energy per tick at speed 1.
    virtual int getPowerUsage() = 0;
    // Progress needed per item.
    virtual int getCompletedProgress() = 0;

    int getNumSlots() override;
    // An empty stack for an index outside the slots.
    ItemStack getStackInSlot(int slot) override;
    // Nothing for an index outside the slots; replacing the input resets the progress.
    void setStackInSlot(int slot, ItemStack stack) override;
    // Input: anything; output: only an empty stack; recharge: energy items; upgrades: one stack
    // per upgrade kind.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Energy enters only through the casing's port.
    bool canConnectElectricWire(Side side) override;
    Side getDataInputSide() override;
    // The channels of the active triggers.
    DataLink::ChannelSet getActiveChannels() override;

    // Takes into the input what fits, without a check of the rules; the progress stays.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // One item of the output when the filter matches it.
    ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode) override;
    bool canConnectExtractor(Side side) override;
    void getExtractionModes(Side side, std::vector<ExtractionModeSpec>& out) override;

    ItemStack& inputSlot() { return slots[inputSlotIndex]; }
    ItemStack& outputSlot() { return slots[outputSlotIndex]; }
    ItemStack& rechargeSlot() { return slots[rechargeSlotIndex]; }

    // The panel's operations.
    int getStoredEnergy();
    int getProgress() const { return progress; }
    // Copies the machine's channels into the panel's copy where they differ; whether any did.
    bool syncChannelTable(ChannelTable& copy) const;
    // Sets or, without a channel, removes the trigger's channel. Refuses (false, nothing changed)
    // a trigger above 1 and a channel above 3: the values come from clients.
    bool setTriggerToChannel(Trigger trigger, std::optional<DataLink::Channel> channel);
    std::optional<DataLink::Channel> getTriggerOutputChannel(Trigger trigger) const;

    // Speed 1 plus each upgrade stack's count times its kind's speed bonus; efficiency the sum of
    // the counts times the efficiency bonuses.
    void calculateStats(int& efficiency, int& speed);
    // The power usage times the speed, less a 66th of that per efficiency point; never below 0.
    int getEffectivePowerUsage(int efficiency, int speed);
    bool isTriggerActive(Trigger trigger);
    void checkTrigger(DataLink::ChannelSet& channels, Trigger trigger);
    // Charges, then works one tick when there is something to do and the energy to pay for it.
    // Whether it worked.
    bool cycle();

private:
    bool isUpgradeSlot(int slot) const { return slot >= firstUpgradeSlot && slot < slotCount; }
    bool isAllowedUpgrade(int slot, ItemStack& stack);
    bool hasRoomFor(ItemStack& out);
    void finishItem(ItemStack& out);

    std::vector<ItemStack> slots;
    int32_t progress = 0;
    std::unordered_map<Trigger, DataLink::Channel> triggerChannels;
};

} // namespace quarrytide
