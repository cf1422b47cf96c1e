#pragma once
// The machine of the engineering table: an automatic crafting station. While switched on and
// powered it crafts the recipe chosen on its panel from its 18 input slots into its 18 output
// slots, one craft every 60 paid ticks. Belts fill the inputs, item extractors empty the outputs,
// the data verbs "TurnOn" and "TurnOff" switch it, and data channels report a lack of energy and
// each missing recipe input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

class MEngineeringTable : public Machine,
                          public IInventory,
                          public IElectricMachine,
                          public IDataMachine,
                          public IBeltMachine {
public:
    enum class Trigger : uint8_t { NotEnoughPower = 0 };
    static constexpr Trigger maxTrigger = Trigger::NotEnoughPower;
    using ChannelTable = std::array<std::optional<DataLink::Channel>, 1>;
    using InputChannelList = std::vector<std::optional<DataLink::Channel>>;

    static constexpr int inputSlotCount = 18;
    static constexpr int firstOutputSlot = 18;
    static constexpr int outputSlotCount = 18;
    static constexpr int rechargeSlotIndex = 36;
    static constexpr int slotCount = 37;
    static constexpr int32_t energyTarget = 1000;
    static constexpr int32_t ticksPerCraft = 60;
    static constexpr uint8_t workingBit = 0x4;

    MEngineeringTable(LocalWorld& world, glm::ivec3 pos);

    // One cycle, then the meta byte: the energy side with the working bit.
    void update() override;
    // Slots, progress, switch, recipe inputs and output, trigger table, per-input channels.
    void serializeState(std::vector<uint8_t>& out) override;
    // Stops at the first value that fails or that uses up the data while values remain. A slot
    // list of another length than 37 keeps the constructed slots (with a warning); entries naming
    // no trigger or no channel are dropped, and the per-input channels are fitted to the recipe.
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    // An empty stack for an index outside the slots.
    ItemStack getStackInSlot(int slot) override;
    // Nothing for an index outside the slots; the progress stays.
    void setStackInSlot(int slot, ItemStack stack) override;
    // An input slot takes any stack (a recipe may use it), the recharge slot an item that stores
    // energy, an output slot only the crafts' results, which the table puts there itself.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Only the energy side, meta & 3.
    bool canConnectElectricWire(Side side) override;
    Side getEnergyInputSide();
    Side getDataInputSide() override;
    DataLink::ChannelSet getActiveChannels() override;
    // "TurnOn" and "TurnOff"; any other verb is logged and changes nothing.
    void onDataInputVerb(const std::string& verb) override;

    // Tops up stacks of the same kind in the input area, then puts the rest into the first empty
    // input slot.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // One item of the first output slot that the filter matches.
    ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode) override;
    bool canConnectExtractor(Side side) override;
    void getExtractionModes(Side side, std::vector<ExtractionModeSpec>& out) override;

    ItemStack& rechargeSlot() { return slots[rechargeSlotIndex]; }

    // The panel's operations.
    int getStoredEnergy();
    int getProgress() const { return progress; }
    bool isSwitchedOn() const { return switchedOn; }
    std::vector<ItemStack> getInputStacks() const { return recipeInputs; }
    ItemStack getOutputStack() const { return recipeOutput; }
    uint32_t getRecipeUpdateCounter() const { return recipeUpdateCounter; }
    void setSwitch(bool on) { switchedOn = on; }
    // Selects the recipe with that id, of any level; an id without a recipe changes nothing.
    // Whether it selected one.
    bool setRecipe(uint32_t id);
    bool syncChannelTable(ChannelTable& copy) const;
    // Refuses (false, nothing changed) a trigger above 0 and a channel above 3.
    bool setTriggerToChannel(Trigger trigger, std::optional<DataLink::Channel> channel);
    std::optional<DataLink::Channel> getTriggerOutputChannel(Trigger trigger) const;
    bool syncItemInputChannelTable(InputChannelList& copy) const;
    // Sets the channel of recipe input index when counter names the current recipe selection.
    // Refuses (false, nothing changed) a stale counter, an index past the recipe's inputs and a
    // channel above 3.
    bool setInputItemToChannel(uint32_t counter, size_t index, std::optional<DataLink::Channel> channel);
    // None for an index past the recipe's inputs.
    std::optional<DataLink::Channel> getInputItemOutputChannel(size_t index) const;

    // Energy per tick: half the recipe's input items, at least 1.
    int getPowerUsage() const;
    // Whether the input area holds at least input's count of items that merge with it.
    bool haveEnoughInputItem(ItemStack& input);
    // Every input is there and the output has room.
    bool canMakeNext();
    // Takes the inputs and stores one output; checks nothing (canMakeNext comes first).
    void makeNext();
    bool isTriggerActive(Trigger trigger);
    void checkTrigger(DataLink::ChannelSet& channels, Trigger trigger);
    // Charges, then pays and counts one tick of the craft; whether it worked.
    bool cycle();

private:
    void takeInput(ItemStack& input);
    void fitInputChannelsToRecipe();

    std::vector<ItemStack> slots;
    int32_t progress = 0;
    bool switchedOn = false;
    std::vector<ItemStack> recipeInputs;
    ItemStack recipeOutput;
    uint32_t recipeUpdateCounter = 0;
    std::unordered_map<Trigger, DataLink::Channel> triggerChannels;
    InputChannelList inputItemChannels;
};

} // namespace quarrytide
