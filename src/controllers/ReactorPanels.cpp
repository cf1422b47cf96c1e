/*
 * Connects the two reactor panels to their machines and turns the machines' state into widgets,
 * highlights and tooltip text. On the side that owns the world update() copies the reactor into
 * mirror fields and sends them through updateReactorState; the receiving side stores them in the
 * same fields, from which the panel is drawn. Clicks travel the other way through setSwitch and,
 * for the nuclear reactor's rules, through dataComponent, and their effect comes back with a later
 * push. Chamber slots are numbered from 100 column by column, and the drawing and highlight code
 * must agree on that numbering.
 */
#include "controllers/ReactorPanels.h"

#include <sstream>
#include <string>
#include <utility>

#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "controllers/MachinePanel.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "items/IChemicalReactorComponent.h"
#include "items/IEnergyContainingItem.h"
#include "items/ToolTip.h"
#include "machines/MNuclearReactor.h"
#include "machines/components/DataCableComponent.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/DataChannelTables.h"
#include "ui/Explorer.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/SettingWidgets.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"
#include "world/World.h"

namespace quarrytide {

using machinePanel::title;

std::function<void(TemperatureScale)> onPanelTemperatureScaleChosen;

namespace {
// The header's scale selector: it shows the scale in use and a pick takes effect at once.
Widget* makeReactorScaleSelector()
{
    // The selector and its callback use this variable after the function has returned, so it is
    // static, and both reactor panels share it. It is reloaded on each call so that a new header
    // starts from the current preference.
    static TemperatureScale chosen = TemperatureScale::Celsius;
    chosen = getPreferredTemperatureScale();
    return new TemperatureScaleSelector(chosen, [] {
        // The preference is stored before the hook runs, so the hook already finds the new scale
        // in effect. The hook is tested first because calling an empty std::function throws.
        setPreferredTemperatureScale(chosen);
        if (onPanelTemperatureScaleChosen)
            onPanelTemperatureScaleChosen(chosen);
    });
}

// "Chemical reactor" or "Nuclear reactor", the scale selector and the switch.
Widget* makeReactorHeader(const std::string& name, bool& switchedOn, std::function<void(bool)> flip)
{
    return new Row(new Center(title(name)), Layout::WithProportion<1> {}, makeSpacer({ 0, 0 }),
        new Center(makeReactorScaleSelector()), makeSpacer({ 2, 0 }),
        new Center(new Switch(switchedOn, std::move(flip))));
}

// The text a component item writes about itself, one line per line of text, in the reactor colour.
template <typename Describe> void addReactorLines(ToolTip& tip, Describe describe)
{
    // Splitting with getline drops a final line break but keeps blank lines inside the text; a
    // description that writes nothing adds no line at all.
    std::ostringstream text;
    describe(text);
    std::string line;
    std::istringstream lines(text.str());
    while (std::getline(lines, line))
        tip.addLine(Color::reactorHighlight, line);
}
} // namespace

ChemicalReactorController::ChemicalReactorController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateReactorState(this, "main:ChemicalReactorController:updateReactorState",
          [this](int32_t kelvin, bool on) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              temperature = kelvin;
              switchedOn = on;
              return 0u;
          })
    , setSwitch(this, "main:ChemicalReactorController:setSwitch", [this](bool on) {
        // Only the machine is changed here. If the switch did flip, the mirror now differs from it
        // and the next update() pushes the new state.
        MChemicalReactor* const bound = getBoundMachine<MChemicalReactor>();
        if (bound)
            bound->setSwitch(on);
        return 0u;
    })
{
}

void ChemicalReactorController::onConnect(const uint8_t* arguments, size_t length)
{
    reactor = machinePanel::connect<MChemicalReactor>(*this, arguments, length);
}

void ChemicalReactorController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !reactor)
        return;
    // Both values are read once and sent together, even if just one moved. The mirror is set
    // before the push so that an unchanged reactor stays quiet on the next tick.
    const int32_t kelvin = reactor->getTemperature();
    const bool on = reactor->isSwitchedOn();
    if (kelvin == temperature && on == switchedOn)
        return;
    temperature = kelvin;
    switchedOn = on;
    updateReactorState(temperature, switchedOn);
}

Widget* ChemicalReactorController::getRightPanel()
{
    auto* const pages
        = new TabList(new TabList::Page(Material::chemicalReactorChamberIcon, "Reactor chamber", makeReactorChamber()),
            new TabList::Page(Material::recipeBookIcon, "Recipe book", makeRecipeBook()));
    auto* const body = new Row(makeSpacer({ 2, 0 }), Layout::WithProportion<1> {}, pages, makeSpacer({ 2, 0 }),
        new Thermometer(temperature, 10000));
    return new Column(makeReactorHeader("Chemical reactor", switchedOn, [this](bool on) { setSwitch(on); }),
        makeSpacer({ 0, 2 }), Layout::WithProportion<1> {}, body);
}

Widget* ChemicalReactorController::makeReactorChamber()
{
    auto* const columns = new Row();
    for (int c = 0; c < 6; ++c) {
        auto* const column = new Column();
        // Slots run down a column before moving right: column 2, row 3 is 100 + 12 + 3 = 115, and
        // the last slot is 135.
        for (int r = 0; r < 6; ++r)
            column->addChildren(new ItemSlot(this, 100 + 6 * c + r));
        columns->addChildren(column);
    }
    return new Center(columns);
}

Widget* ChemicalReactorController::makeRecipeBook()
{
    return new Explorer<MChemicalReactor::Recipe*>(
        8, [](const std::string& query) { return MChemicalReactor::queryRecipies(query); },
        [](MChemicalReactor::Recipe* const& recipe) { return makeRecipeRow(recipe); });
}

std::string ChemicalReactorController::describeRecipe(
    const MChemicalReactor::Recipe& recipe, const std::string& fluidDisplayName)
{
    const std::string minimum = formatTemperature(recipe.minTemperature);
    // An empty name stands both for a recipe without a fluid and for one whose fluid is not
    // registered; either way the fluid line is left out.
    if (fluidDisplayName.empty())
        return formatString("Min. temp: $+", minimum);
    return formatString("Min. temp: $+\n$+: $+ ml", minimum, fluidDisplayName, recipe.fluidAmount);
}

Widget* ChemicalReactorController::makeRecipeRow(MChemicalReactor::Recipe* recipe)
{
    auto* const row = new Row();
    // The fluid is looked up once; a fluid no registry entry has is left out of the text.
    std::string fluidDisplayName;
    if (!recipe->fluid.empty()) {
        if (const Fluid* const fluid = fluidRegistry.getFluidByName(recipe->fluid))
            fluidDisplayName = fluid->displayName;
    }
    // describeRecipe() writes the temperature in the scale in use, so the icon is built through a
    // callback keyed by that scale and not once for good. The callback keeps the bare recipe
    // pointer, so the recipe must outlive the row.
    auto* const info = new Builder<TemperatureScale>([] { return getPreferredTemperatureScale(); },
        [recipe, fluidDisplayName](const TemperatureScale&) {
            return static_cast<Widget*>(new InfoIcon(describeRecipe(*recipe, fluidDisplayName)));
        });
    row->addChildren(new Center(info), makeSpacer({ 2, 0 }));
    const std::vector<ItemStack>& inputs = recipe->inputs;
    // With three inputs the separators are plus, plus, arrow, since the last input is followed by
    // the arrow. A recipe without inputs would show just its output.
    for (size_t i = 0; i < inputs.size(); ++i) {
        const ItemStack input = inputs[i];
        row->addChildren(new StaticItemSlot([input] { return input; }));
        if (i + 1 < inputs.size())
            row->addChildren(new Center(new Label("+", IGuiPainter::opaqueWhite)));
        else
            row->addChildren(new Center(new IconLabel(Material::rightArrow)));
    }
    const ItemStack output = recipe->output;
    row->addChildren(new StaticItemSlot([output] { return output; }));
    return row;
}

glm::vec4 ChemicalReactorController::getSlotHighlight(int slot, ItemStack& stack)
{
    // Components get the reactor colour only among the player's own stacks; for those already in
    // the chamber the base class decides.
    if (slot < firstMachineSlot && machinePanel::itemAs<IChemicalReactorComponent>(stack))
        return Color::reactorHighlight;
    return InventoryController::getSlotHighlight(slot, stack);
}

void ChemicalReactorController::getExtraToolTipLines(int, ItemStack& stack, ToolTip& tip)
{
    if (auto* const component = machinePanel::itemAs<IChemicalReactorComponent>(stack))
        addReactorLines(tip, [&](std::ostream& out) { component->describeInChemicalReactor(stack, out); });
}

NuclearReactorController::NuclearReactorController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateReactorState(this, "main:NuclearReactor:updateReactorState",
          [this](bool on, int32_t stored, const std::vector<int32_t>& temperatures,
              const std::vector<DataCableComponent::InputRule>& rules) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              // Switch, energy and rules are taken over even when the temperature list has the
              // wrong length and is skipped.
              switchedOn = on;
              energy = stored;
              // The grid's readers index the list by cell, so it keeps its 64 entries.
              if (temperatures.size() == cellCount)
                  cellTemperatures = temperatures;
              inputRules = rules;
              return 0u;
          })
    , setSwitch(this, "main:NuclearReactor:setSwitch",
          [this](bool on) {
              MNuclearReactor* const bound = getBoundMachine<MNuclearReactor>();
              if (bound)
                  bound->setSwitch(on);
              return 0u;
          })
    , dataComponent(this, [this]() -> DataCableComponent& { return machine->getComponent<DataCableComponent>(); })
    , cellTemperatures(cellCount, 300)
{
}

void NuclearReactorController::onConnect(const uint8_t* arguments, size_t length)
{
    reactor = machinePanel::connect<MNuclearReactor>(*this, arguments, length);
}

void NuclearReactorController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !reactor)
        return;
    // No comparison is made here. The mirror is filled first because the push sends these very
    // fields, and syncInputRules() is handed inputRules itself.
    switchedOn = reactor->isSwitchedOn();
    energy = reactor->getEnergy();
    const std::vector<int>& temperatures = reactor->getSlotTemperatures();
    cellTemperatures.assign(temperatures.begin(), temperatures.end());
    reactor->getComponent<DataCableComponent>().syncInputRules(inputRules);
    updateReactorState(switchedOn, energy, cellTemperatures, inputRules);
}

Widget* NuclearReactorController::getRightPanel()
{
    static const std::vector<DataInputTable::VerbOption> verbs { { "TurnOn", "Turn on" }, { "TurnOff", "Turn off" } };
    // The table is given the mirrored inputRules but sends edits through dataComponent, so an edit
    // acts on the reactor's own rules and shows up with a following push.
    auto* const pages = new TabList(
        new TabList::Page(Material::nuclearReactorChamberIcon, "Reactor chamber", makeReactorChamber()),
        new TabList::Page(Material::dataInputs, "Data inputs", new DataInputTable(inputRules, dataComponent, verbs)));
    return new Column(makeReactorHeader("Nuclear reactor", switchedOn, [this](bool on) { setSwitch(on); }),
        makeSpacer({ 0, 2 }), Layout::WithProportion<1> {},
        new Row(makeSpacer({ 2, 0 }), Layout::WithProportion<1> {}, pages));
}

Widget* NuclearReactorController::makeReactorChamber()
{
    auto* const grid = new Row();
    for (int c = 0; c < 8; ++c) {
        auto* const column = new Column();
        // The column is the cell's y and the row its x: column 2, row 5 is slot 100 + 16 + 5 =
        // 121, cell (5, 2). The last cell is slot 163, right before the recharge slot.
        for (int r = 0; r < 8; ++r)
            column->addChildren(new TemperatureItemSlot(this, 100 + 8 * c + r));
        grid->addChildren(column);
    }
    grid->addChildren(makeSpacer({ 4, 0 }),
        new Center(new Column(new Center(new BatteryView(energy, 10000, 100, 6)), new Center(new DownArrow()),
            new Center(new ItemSlot(this, rechargeSlot)))));
    return new Center(grid);
}

int32_t NuclearReactorController::getCellTemperature(glm::ivec2 cell)
{
    // Without this test a lookup past the edge could land on another cell: (-1, 1) would give
    // index 7, which is (7, 0).
    if (cell.x < 0 || cell.x > 7 || cell.y < 0 || cell.y > 7)
        return 300;
    return cellTemperatures[static_cast<size_t>(cell.x + 8 * cell.y)];
}

glm::vec4 NuclearReactorController::getSlotHighlight(int slot, ItemStack& stack)
{
    // Empty stacks leave first, so an empty recharge slot gets the base class's colour and no item
    // is asked about below.
    if (stack.isEmpty())
        return InventoryController::getSlotHighlight(slot, stack);
    if (slot == rechargeSlot)
        return Color::rechargeHighlight;
    // Energy is tested before reactor parts, so a player's stack that is both gets the recharge
    // colour.
    if (slot < firstMachineSlot && machinePanel::itemAs<IEnergyContainingItem>(stack))
        return Color::rechargeHighlight;
    auto* const component = machinePanel::itemAs<INuclearReactorComponent>(stack);
    if (component && slot < firstMachineSlot)
        return Color::reactorHighlight;
    if (component && slot >= firstMachineSlot && slot < firstMachineSlot + static_cast<int>(cellCount)) {
        // Inside the grid the component picks its own colour and can read cell temperatures
        // through this controller. Slot 121 gives index 21, so x is 21 % 8 = 5 and y is 21 / 8 =
        // 2.
        const int index = slot - firstMachineSlot;
        return component->getNuclearReactorSlotHighlight(stack, *this, { index % 8, index / 8 });
    }
    return InventoryController::getSlotHighlight(slot, stack);
}

void NuclearReactorController::getExtraToolTipLines(int, ItemStack& stack, ToolTip& tip)
{
    if (auto* const component = machinePanel::itemAs<INuclearReactorComponent>(stack))
        addReactorLines(tip, [&](std::ostream& out) { component->describeInNuclearReactor(stack, out); });
}

} // namespace quarrytide
