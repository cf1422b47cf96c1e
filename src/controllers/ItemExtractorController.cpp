/*
 * Keeps a mirror of one extractor's state for the panel to show, and sends the player's edits to
 * the machine as commands. The widgets work on the mirror fields, and their callbacks call setter
 * commands that change the machine but not the mirror. On the side that owns the world, update()
 * then finds the difference, refreshes the mirror and sends all of it through
 * updateExtractorState, whose handler stores it on the other side. The mode list travels
 * separately through onModeSpecsLoaded. onConnect() has to bind the extractor before update() does
 * more than its base call.
 */
#include "controllers/ItemExtractorController.h"

#include <utility>

#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/DataChannelTables.h"
#include "ui/EnumSelector.h"
#include "ui/ItemPickers.h"
#include "ui/Label.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"
#include "world/World.h"

namespace quarrytide {

ItemExtractorController::ItemExtractorController(Player& player)
    : MachineController(player)
    , setSwitch(this, "main:ItemExtractorController:setSwitch",
          [this](bool on) -> uint32_t {
              MItemExtractor* const bound = getBoundMachine<MItemExtractor>();
              if (bound)
                  bound->setSwitch(on);
              // The answer is 0 with or without a bound extractor, so a caller cannot tell from it
              // whether the switch was set; of the setters here only setModeCode reports a missing
              // machine.
              return 0;
          })
    , setFilterType(this, "main:ItemExtractorController:setFilterType",
          [this](FilterType type) -> uint32_t {
              MItemExtractor* const bound = getBoundMachine<MItemExtractor>();
              // The extractor refuses a type above 2.
              if (bound)
                  bound->setFilterType(type);
              return 0;
          })
    , addItemFilter(this, "main:ItemExtractorController:addItemFilter",
          [this](ItemStack stack) -> uint32_t {
              MItemExtractor* const bound = getBoundMachine<MItemExtractor>();
              // The extractor refuses a stack past its 64th.
              if (bound)
                  bound->addItemFilter(std::move(stack));
              return 0;
          })
    , removeItemFilter(this, "main:ItemExtractorController:removeItemFilter",
          [this](uint32_t index) -> uint32_t {
              MItemExtractor* const bound = getBoundMachine<MItemExtractor>();
              // The index is unsigned, so a negative position cast by the list's callback arrives
              // as a huge number and fails this test too. With three stacks, 0 to 2 pass and 3 is
              // ignored; an index that passes is a valid position in the list.
              if (bound && index < bound->getFilterItemStacks().size())
                  bound->removeItemFilter(static_cast<int>(index));
              return 0;
          })
    , updateExtractorState(this, "main:ItemExtractorController:updateExtractorState",
          [this](bool on, FilterType type, std::vector<InputRule> rules, int32_t counter, std::vector<ItemStack> stacks,
              uint32_t code) -> uint32_t {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0;
              // All six values come from one push and replace the mirror together, so the panel
              // does not mix an old filter type with new stacks.
              switchedOn = on;
              filterType = type;
              inputRules = std::move(rules);
              filterUpdateCounter = counter;
              filterStacks = std::move(stacks);
              modeCode = code;
              return 0;
          })
    , onModeSpecsLoaded(this, "main:ItemExtractorController:onModeSpecsLoaded",
          [this](std::vector<ModeSpec> modes) -> uint32_t {
              // An empty list would make a drop-down without options: the panel keeps waiting.
              if (!modeSpecs && !modes.empty()) {
                  modeSpecs = std::move(modes);
                  // The options are built from modeSpecs, so the list has to be stored before this
                  // call.
                  parseModeSpecs();
              }
              return 0;
          })
    , setModeCode(this, "main:ItemExtractorController:setModeCode",
          [this](uint32_t code) -> uint32_t {
              MItemExtractor* const bound = getBoundMachine<MItemExtractor>();
              if (!bound)
                  return 1;
              // The code is handed on unchecked; the answer 0 says only that an extractor was
              // bound, not that it knows the mode.
              bound->setModeCode(code);
              return 0;
          })
    , dataComponent(this, [this]() -> DataCableComponent& { return extractor->getComponent<DataCableComponent>(); })
{
}

void ItemExtractorController::onConnect(const uint8_t* arguments, size_t length)
{
    MachineController::onConnect(arguments, length);
    // The cast gives an empty pointer both for another kind of machine and for no machine at all.
    // It has to follow the base call, which fills in machine. The getter given to dataComponent
    // dereferences extractor, so it may only run once this has bound one.
    extractor = std::dynamic_pointer_cast<MItemExtractor>(machine);
    // The data component's commands reach the machine through the extractor.
    if (!extractor)
        machine = nullptr;
}

void ItemExtractorController::parseModeSpecs()
{
    // Options already present end the call, so a second one cannot list each mode twice. Without
    // stored modes there is nothing to read, and modeSpecs must not be dereferenced.
    if (!modeOptions.empty() || !modeSpecs)
        return;
    for (const ModeSpec& mode : *modeSpecs)
        modeOptions.push_back({ mode.mode, mode.label });
}

void ItemExtractorController::update()
{
    Controller::update();
    if (!world.isLocal() || !extractor)
        return;
    // Every comparison runs: the rules are copied into the mirror by the first.
    bool changed = extractor->getComponent<DataCableComponent>().syncInputRules(inputRules);
    changed |= switchedOn != extractor->isSwitchedOn();
    changed |= filterType != extractor->getFilterType();
    // The stacks themselves are not compared: when nothing else differs, a change to them is
    // noticed only through this counter. The mirror starts at -1, so a machine counter of 0
    // already differs and causes the first push.
    changed |= filterUpdateCounter != static_cast<int>(extractor->getFilterUpdateCounter());
    changed |= modeCode != extractor->getModeCode();
    if (changed) {
        // The mirror is refreshed before the push, so the next update() compares equal values and
        // sends nothing until the machine changes again.
        switchedOn = extractor->isSwitchedOn();
        filterType = extractor->getFilterType();
        filterUpdateCounter = static_cast<int>(extractor->getFilterUpdateCounter());
        modeCode = extractor->getModeCode();
        filterStacks = extractor->getFilterItemStacks();
        updateExtractorState(switchedOn, filterType, inputRules, filterUpdateCounter, filterStacks, modeCode);
    }
    // An empty list is held back because the receiving handler would ignore it. Once modeSpecs is
    // filled this branch is closed, so the list is sent a single time per controller.
    if (!modeSpecs && extractor->areModeSpecsLoaded() && !extractor->getModeSpecs().empty()) {
        modeSpecs = extractor->getModeSpecs();
        // The handler of onModeSpecsLoaded skips a side that already holds modes, so this side has
        // to build its own options here.
        parseModeSpecs();
        onModeSpecsLoaded(*modeSpecs);
    }
}

Widget* ItemExtractorController::getWidget()
{
    const glm::vec4 white = IGuiPainter::opaqueWhite;
    const std::vector<EnumSelector<FilterType>::Option> filterOptions { { FilterType::All, "Extract all items" },
        { FilterType::Only, "Extract only these items:" }, { FilterType::Except, "Extract all items except:" } };
    // Until the modes are known the place of the drop-down shows "...". modeSpecs and modeOptions
    // are filled in the same step, so a true value here means that the options can be read.
    auto* const modes = new Builder<bool>([this] { return modeSpecs.has_value(); },
        [this, white](const bool& known) -> Widget* {
            if (!known)
                return new Label("...", white);
            std::vector<EnumSelector<unsigned int>::Option> options;
            for (const ModeOption& option : modeOptions)
                options.push_back({ option.value, option.label });
            // The callback takes no argument: it reads modeCode, which the selector has changed by
            // then, and sends that value to the machine.
            return new EnumSelector<unsigned int>(modeCode, options, [this] { setModeCode(modeCode); });
        });
    // The list shows the mirror's stacks, but adding and removing go to the machine as commands;
    // the changed list comes back with the next state push.
    auto* const filters = new Column(makeSpacer({ 150, 0 }),
        new EnumSelector<FilterType>(filterType, filterOptions, [this] { setFilterType(filterType); }),
        Layout::WithProportion<1> {},
        new ItemListSelector(
            filterStacks, [this](ItemStack stack) { addItemFilter(stack); },
            [this](int index) { removeItemFilter(static_cast<uint32_t>(index)); }),
        new Row(new Center(new Label("Mode:", white)), Layout::WithProportion<1> {}, modes));
    auto* const dataInputs
        = new DataInputTable(inputRules, dataComponent, { { "TurnOn", "Turn on" }, { "TurnOff", "Turn off" } });
    return new Center(
        new Frame(new Column(new Row(new Label("Item Extractor", white), Layout::WithProportion<1> {}, makeSpacer(),
                                 new Switch(switchedOn, [this](bool on) { setSwitch(on); })),
            new HorizontalSeparator(), Layout::WithProportion<1> {},
            new TabList(new TabList::Page(Material::filterIcon, "Filters", filters),
                new TabList::Page(Material::dataInputs, "Data inputs", dataInputs)))));
}

} // namespace quarrytide
