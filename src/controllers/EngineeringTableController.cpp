/*
 * Connects the engineering table's panel with the machine in both directions. On the side that
 * owns the world, onConnect finds the table, and update compares it with the mirror fields and
 * pushes them together through updateTableState; on a client that command fills the same fields,
 * from which the widgets are built. The user's choices travel the other way as commands that act
 * on the bound table. recipeUpdateCounter ties the two together: a new value rebuilds the recipe
 * views and marks channel choices made for an earlier recipe as outdated.
 */
#include "controllers/EngineeringTableController.h"

#include <utility>

#include "foundation/Color.h"
#include "items/IEnergyContainingItem.h"
#include "items/Item.h"
#include "items/ItemRecipeRegistry.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/DataChannelTables.h"
#include "ui/Explorer.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"
#include "world/World.h"

namespace quarrytide {

namespace {

// The lambda holds its own copy of the stack, so the widget keeps showing it after the caller's
// vector has been replaced or has moved its storage.
Widget* staticSlot(const ItemStack& stack)
{
    return new StaticItemSlot([stack] { return stack; });
}
} // namespace

// The base stays at the player's own crafting level, because onConnect here does not call the
// base's version, which would read another one; the table's recipes go through setRecipe instead.
// dataComponent receives a function rather than a reference since table is still null while the
// constructor runs, so the component may be looked up only once a table is bound.
EngineeringTableController::EngineeringTableController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateTableState(this, "main:EngineeringTableController:updateTableState",
          [this](int32_t pushedEnergy, int32_t pushedProgress, bool on, std::vector<ItemStack> inputs, ItemStack output,
              int32_t counter, MEngineeringTable::ChannelTable triggers, MEngineeringTable::InputChannelList channels,
              std::vector<InputRule> rules) -> uint32_t {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0;
              // The counter arrives in the same call as the stacks it belongs to, so a view
              // rebuilt because of a new counter finds the matching inputs and output.
              energy = pushedEnergy;
              progress = pushedProgress;
              switchedOn = on;
              recipeInputs = std::move(inputs);
              recipeOutput = std::move(output);
              recipeUpdateCounter = counter;
              triggerChannels = triggers;
              // Moving the list in replaces its storage, so the address of its elements can change
              // even when the recipe did not. The data outputs page watches that address for this
              // reason.
              inputItemChannels = std::move(channels);
              inputRules = std::move(rules);
              return 0;
          })
    , setSwitch(this, "main:EngineeringTableController:setSwitch",
          [this](bool on) -> uint32_t {
              // This is null on a client and when the table is out of reach, and then the command
              // does nothing. The reply is 0 in either case, so it does not tell whether the
              // switch moved; the new state comes back with the next push from update.
              MEngineeringTable* const bound = getBoundMachine<MEngineeringTable>();
              if (bound)
                  bound->setSwitch(on);
              return 0;
          })
    , setRecipe(this, "main:EngineeringTableController:setRecipe",
          [this](uint32_t id) -> uint32_t {
              MEngineeringTable* const bound = getBoundMachine<MEngineeringTable>();
              // An id without a recipe leaves the table as it is.
              if (bound)
                  bound->setRecipe(id);
              return 0;
          })
    , setTriggerToChannel(this, "main:EngineeringTableController:setTriggerToChannel",
          [this](Trigger trigger, Channel channel) -> uint32_t {
              // The mirror is written together with the table, so the two already agree on this
              // channel when update compares them.
              MEngineeringTable* const bound = getBoundMachine<MEngineeringTable>();
              // The table refuses a trigger past its one and a channel past 3; the mirror follows
              // only what it took, so nothing is written outside the table of triggers.
              if (bound && bound->setTriggerToChannel(trigger, channel))
                  triggerChannels[static_cast<size_t>(trigger)] = channel;
              return 0;
          })
    , setInputItemToChannel(this, "main:EngineeringTableController:setInputItemToChannel",
          [this](uint32_t counter, uint32_t index, Channel channel) -> uint32_t {
              // For example, a choice made under counter 4 is dropped once the mirror has reached
              // 5, because the same index could now mean a different input. With three inputs only
              // the indexes 0 to 2 pass.
              MEngineeringTable* const bound = getBoundMachine<MEngineeringTable>();
              // A picker of an earlier recipe, or an index past the inputs, changes nothing.
              if (!bound || static_cast<int>(counter) != recipeUpdateCounter || index >= inputItemChannels.size())
                  return 0;
              // The mirror's counter is only as recent as the last update, so the table is given
              // the counter as well and has the last word: the mirror changes only if it accepts.
              if (bound->setInputItemToChannel(counter, index, channel))
                  inputItemChannels[index] = channel;
              return 0;
          })
    , dataComponent(this, [this]() -> DataCableComponent& { return table->getComponent<DataCableComponent>(); })
{
}

void EngineeringTableController::onConnect(const uint8_t* arguments, size_t length)
{
    // The cast gives null for any other kind of machine. The table then stays unbound, and update
    // stops after the base's part.
    table = std::dynamic_pointer_cast<MEngineeringTable>(findConnectedMachine(player, arguments, length, machinePos));
    if (table)
        bindMachine(table);
}

void EngineeringTableController::update()
{
    // The base pushes the contents of the slots; what follows concerns only the table's own
    // figures, recipe and channels.
    InventoryController::update();
    if (!world.isLocal() || !table)
        return;
    // All three tables are brought up to date, whatever the first ones report.
    bool changed = table->syncChannelTable(triggerChannels);
    // The |= operator evaluates its right side even when changed is already true. With || a
    // changed trigger would skip the other two calls, and the push below would carry old lists.
    changed |= table->syncItemInputChannelTable(inputItemChannels);
    changed |= table->getComponent<DataCableComponent>().syncInputRules(inputRules);
    // The recipe's stacks are not compared; a changed counter stands for them. A single differing
    // figure, such as progress going from 41 to 42, is enough to send the whole state.
    if (!changed && energy == table->getStoredEnergy() && progress == table->getProgress()
        && switchedOn == table->isSwitchedOn()
        && recipeUpdateCounter == static_cast<int>(table->getRecipeUpdateCounter()))
        return;
    energy = table->getStoredEnergy();
    progress = table->getProgress();
    switchedOn = table->isSwitchedOn();
    recipeUpdateCounter = static_cast<int>(table->getRecipeUpdateCounter());
    recipeInputs = table->getInputStacks();
    recipeOutput = table->getOutputStack();
    // The mirror fields themselves are the arguments, so all of them have to be refreshed before
    // this call.
    updateTableState(energy, progress, switchedOn, recipeInputs, recipeOutput, recipeUpdateCounter, triggerChannels,
        inputItemChannels, inputRules);
}

glm::vec4 EngineeringTableController::getSlotHighlight(int slot, ItemStack& stack)
{
    if (slot == rechargeSlot)
        return Color::rechargeHighlight;
    // Only the player's own slots are tested here; the table's storage slots fall through to the
    // base. The recipe is asked first, so an item that holds energy and is also an input is shown
    // as an input.
    if (slot < firstMachineSlot && !stack.isEmpty() && stack.item) {
        for (ItemStack& input : recipeInputs)
            if (stack.item->canMerge(stack, input))
                return Color::inputHighlight;
        if (dynamic_cast<IEnergyContainingItem*>(stack.item))
            return Color::rechargeHighlight;
    }
    return InventoryController::getSlotHighlight(slot, stack);
}

Widget* EngineeringTableController::makeRecipeLine(const std::vector<ItemStack>& inputs)
{
    auto* const rows = new Column();
    // Seven inputs give rows starting at 0, 3 and 6 with three, three and one slots. An empty list
    // gives a column without rows.
    for (size_t first = 0; first < inputs.size(); first += 3) {
        auto* const row = new Row(Layout::WithProportion<1> {}, makeSpacer());
        for (size_t i = first; i < inputs.size() && i < first + 3; ++i)
            row->addChildren(staticSlot(inputs[i]));
        rows->addChildren(row);
    }
    return rows;
}

Widget* EngineeringTableController::makeSelectedRecipeView()
{
    // An empty output stands for no recipe, which is also the state before the first push arrives.
    if (recipeOutput.isEmpty())
        return new Label("N/A", IGuiPainter::opaqueWhite);
    return new Row(Layout::WithProportion<1> {}, makeRecipeLine(recipeInputs),
        new Center(new IconLabel(Material::rightArrow)), new Center(staticSlot(recipeOutput)));
}

Widget* EngineeringTableController::makeDataOutputs()
{
    auto* const entries = new Column();
    for (size_t i = 0; i < inputItemChannels.size(); ++i) {
        // The channels and the inputs are separate lists, so the length is checked and a channel
        // without an input shows an empty slot instead of reading past the end.
        const ItemStack input = i < recipeInputs.size() ? recipeInputs[i] : ItemStack();
        auto* const label = new Row(new Center(new Label("Not enough", IGuiPainter::opaqueWhite)),
            new Center(staticSlot(input)), new Center(new Label(":", IGuiPainter::opaqueWhite)));
        // The callback keeps the index and reads the counter and the channel when it runs, so it
        // sends the values of that moment and not those from when the entry was built.
        entries->addChildren(new DataOutputTable::Entry(label, inputItemChannels[i], [this, i] {
            setInputItemToChannel(
                static_cast<uint32_t>(recipeUpdateCounter), static_cast<uint32_t>(i), inputItemChannels[i]);
        }));
    }
    auto* const power = new DataOutputTable::Entry(new Label("Not enough power:", IGuiPainter::opaqueWhite),
        triggerChannels[0], [this] { setTriggerToChannel(Trigger::NotEnoughPower, triggerChannels[0]); });
    return new DataOutputTable(power, std::initializer_list<Widget*> { entries });
}

Widget* EngineeringTableController::getRightPanel()
{
    auto* const grid = new Row();
    // Slots are numbered down each column: column 2, row 4 is 100 + 12 + 4 = 116, and the last one
    // is 135. The progress indicator goes in before column 3, which puts slots 100 to 117 on its
    // left and 118 to 135 on its right.
    for (int column = 0; column < 6; ++column) {
        if (column == 3)
            grid->addChildren(new Center(new ProgressIndicator<int>(progress, progressMaximum)));
        auto* const slots = new Column();
        for (int row = 0; row < 6; ++row)
            slots->addChildren(new ItemSlot(this, firstMachineSlot + 6 * column + row));
        grid->addChildren(slots);
    }
    auto* const tablePage = new Column(Layout::WithProportion<1> {}, new Center(grid), new HorizontalSeparator(),
        new Center(new Row(new Center(new ItemSlot(this, rechargeSlot)), makeSpacer({ 2, 0 }),
            new Center(new IconLabel(Material::rightArrow)), makeSpacer({ 2, 0 }),
            new Center(new BatteryView(energy, energyCapacity, 100, 6)))));
    auto* const recipeBook = new Explorer<ItemRecipe*>(
        8,
        [](const std::string& query) { return itemRecipeRegistry.search(ItemRecipe::Level::EngineeringTable, query); },
        [this](ItemRecipe* const& recipe) -> Widget* {
            // The button keeps only the id, which is what the command sends, so its callback does
            // not depend on the recipe pointer.
            const uint32_t id = recipe->identity.id;
            return new Row(Layout::WithProportion<1> {}, makeRecipeLine(recipe->identity.inputs),
                new Center(new IconLabel(Material::rightArrow)), new Center(staticSlot(recipe->identity.output)),
                new Center(new Button("SET", [this, id] { setRecipe(id); })));
        });
    auto* const dataInputs
        = new DataInputTable(inputRules, dataComponent, { { "TurnOn", "Turn on" }, { "TurnOff", "Turn off" } });
    // The entries refer to the input channels: rebuilt for a new recipe, and when a push moved
    // the list's storage.
    using Shape = std::pair<int, const void*>;
    auto* const dataOutputs
        = new Builder<Shape>([this] { return Shape(recipeUpdateCounter, inputItemChannels.data()); },
            [this](const Shape&) { return makeDataOutputs(); });
    // The selected recipe stands below the tabs rather than on a page, so it stays in view
    // whichever page is open. Its builder follows the counter alone, since the stacks change along
    // with it.
    return new Column(new Row(new Label("Engineering table", IGuiPainter::opaqueWhite), Layout::WithProportion<1> {},
                          makeSpacer(), new Switch(switchedOn, [this](bool on) { setSwitch(on); })),
        makeSpacer({ 0, 2 }), Layout::WithProportion<1> {},
        new TabList(new TabList::Page(Material::engineeringTableIcon, "Table", tablePage),
            new TabList::Page(Material::recipeBookIcon, "Recipe book", recipeBook),
            new TabList::Page(Material::dataInputs, "Data inputs", dataInputs),
            new TabList::Page(Material::dataOutputs, "Data outputs", dataOutputs)),
        new HorizontalSeparator(), new Label("Selected recipe:", IGuiPainter::opaqueWhite),
        new Builder<int>(recipeUpdateCounter, [this](const int&) { return makeSelectedRecipeView(); }));
}

} // namespace quarrytide
