#pragma once
// The engineering table's panel: the table's 36 storage slots and its recharge slot beside the
// player's inventory, the recipe book, the switch, the data channels on which the table reports
// a lack of energy or of each recipe input, and its data input rules. The side that owns the
// world pushes the whole state whenever a figure, the recipe or a channel table changed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/MachineControllers.h"
#include "controllers/RemoteDataComponent.h"
#include "machines/MEngineeringTable.h"

namespace quarrytide {

class EngineeringTableController : public InventoryController {
public:
    using Trigger = MEngineeringTable::Trigger;
    using Channel = std::optional<DataLink::Channel>;
    using InputRule = DataCableComponent::InputRule;

    static constexpr int energyCapacity = MEngineeringTable::energyTarget;
    static constexpr int progressMaximum = MEngineeringTable::ticksPerCraft;
    static constexpr int rechargeSlot = firstMachineSlot + MEngineeringTable::rechargeSlotIndex;

    explicit EngineeringTableController(Player& player);

    // Binds the table at the connected position and its slots; another machine there is not
    // bound.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // The slot pushes of the inventory panel; then one state push when anything changed.
    void update() override;
    Widget* getRightPanel() override;
    // The recharge slot, and the player's stacks that the recipe takes or that hold energy.
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;

    // The inputs in rows of at most three, each row's slots at its right.
    static Widget* makeRecipeLine(const std::vector<ItemStack>& inputs);
    // "N/A" without a recipe; else its inputs, an arrow and its output.
    Widget* makeSelectedRecipeView();
    // The channels for a lack of energy and for each missing input of the recipe.
    Widget* makeDataOutputs();

    std::shared_ptr<MEngineeringTable> table;
    int energy = 0;
    int progress = 0;
    bool switchedOn = false;
    std::vector<ItemStack> recipeInputs;
    ItemStack recipeOutput;
    // -1 is no table's counter, so the first update sends everything.
    int recipeUpdateCounter = -1;
    MEngineeringTable::ChannelTable triggerChannels {};
    MEngineeringTable::InputChannelList inputItemChannels;
    std::vector<InputRule> inputRules;

    Command<uint32_t, int32_t, int32_t, bool, std::vector<ItemStack>, ItemStack, int32_t,
        MEngineeringTable::ChannelTable, MEngineeringTable::InputChannelList, std::vector<InputRule>>
        updateTableState;
    Command<uint32_t, bool> setSwitch;
    Command<uint32_t, uint32_t> setRecipe;
    Command<uint32_t, Trigger, Channel> setTriggerToChannel;
    Command<uint32_t, uint32_t, uint32_t, Channel> setInputItemToChannel;
    RemoteDataComponent dataComponent;

    // The position the panel was connected with.
    glm::ivec3 getMachinePos() const { return machinePos; }

private:
    glm::ivec3 machinePos { 0 };
};

} // namespace quarrytide
