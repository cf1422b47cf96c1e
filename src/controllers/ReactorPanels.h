#pragma once
// The panels of the two reactors. The chemical reactor's shows its 6 x 6 chamber, a searchable
// recipe book and a thermometer, and pushes its temperature and switch when they change. The
// nuclear reactor's shows its 8 x 8 cells tinted by temperature, its energy and its data input
// rules, and pushes its whole state on every tick; its cells' temperatures are what the reactor
// components read for their highlights.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "controllers/InventoryController.h"
#include "controllers/RemoteDataComponent.h"
#include "foundation/Utilities.h"
#include "items/INuclearReactorComponent.h"
#include "machines/MChemicalReactor.h"

namespace quarrytide {

class MNuclearReactor;

// Run when the user picks a temperature scale in a reactor panel's header, after the scale took
// effect; the client sets it to store the choice in its settings. None by default.
extern std::function<void(TemperatureScale)> onPanelTemperatureScaleChosen;

class ChemicalReactorController : public InventoryController {
public:
    explicit ChemicalReactorController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    // A Center around six columns of six slots: column c holds slots 100 + 6c to 105 + 6c.
    Widget* makeReactorChamber();
    // Every recipe matching the search text, one row each.
    static Widget* makeRecipeBook();
    // One recipe's row: its info icon, then the inputs joined by "+" and an arrow to the output.
    static Widget* makeRecipeRow(MChemicalReactor::Recipe* recipe);
    // The info icon's text: the minimum temperature in the chosen scale, and the fluid's name
    // and amount when the recipe needs a registered fluid.
    static std::string describeRecipe(const MChemicalReactor::Recipe& recipe, const std::string& fluidDisplayName);
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;
    void getExtraToolTipLines(int slot, ItemStack& stack, ToolTip& tip) override;

    std::shared_ptr<MChemicalReactor> reactor;
    bool switchedOn = false;
    int32_t temperature = 300;
    Command<uint32_t, int32_t, bool> updateReactorState;
    Command<uint32_t, bool> setSwitch;
};

class NuclearReactorController : public InventoryController, public INuclearReactorCellView {
public:
    static constexpr size_t cellCount = 64;
    static constexpr int rechargeSlot = 164;

    explicit NuclearReactorController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    // Pushes the whole state on every tick, changed or not.
    void update() override;
    Widget* getRightPanel() override;
    // Eight columns of cells, column c holding slots 100 + 8c to 107 + 8c (column index = y),
    // beside the energy gauge and the recharge slot.
    Widget* makeReactorChamber();
    // Entry x + 8y of the mirror inside the grid; 300 outside it.
    int32_t getCellTemperature(glm::ivec2 cell) override;
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;
    void getExtraToolTipLines(int slot, ItemStack& stack, ToolTip& tip) override;

    std::shared_ptr<MNuclearReactor> reactor;
    bool switchedOn = false;
    int32_t energy = 0;
    std::vector<DataCableComponent::InputRule> inputRules;
    Command<uint32_t, bool, int32_t, std::vector<int32_t>, std::vector<DataCableComponent::InputRule>>
        updateReactorState;
    Command<uint32_t, bool> setSwitch;
    RemoteDataComponent dataComponent;
    // Always 64 entries, 300 K until the first push; a pushed list of another length is ignored.
    std::vector<int32_t> cellTemperatures;
};

} // namespace quarrytide
