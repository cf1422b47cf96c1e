/*
 * Mirrors a belt junction's rules and statistics into a panel and turns the user's edits into
 * commands. On the side that owns the world, update() compares the junction's counters with the
 * mirrored ones and pushes the state after a change; the client's copy stores it. The list
 * builders are tied to the same counters, so a push also refreshes the widgets. Edits travel the
 * other way: a widget changes the mirrored rule, its callback sends the rule's index and new
 * value, and the handler hands them to the junction. Nothing is mirrored until onConnect has bound
 * a junction.
 */
#include "controllers/BeltJunctionController.h"

#include <utility>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/DataChannelTables.h"
#include "ui/ItemPickers.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"
#include "world/World.h"

namespace quarrytide {

namespace {

glm::vec4 rowColor(size_t index) { return index % 2 == 0 ? Color::tableRowEven : Color::tableRowOdd; }

Widget* centred(Widget* widget) { return new Center(widget); }
Widget* label(const std::string& text, glm::vec4 color = IGuiPainter::opaqueWhite) { return new Label(text, color); }
Button* iconButton(const Material& icon, const std::string& toolTip, Button::Action action)
{
    return (new Button("", std::move(action)))->withIcon(icon)->withToolTip(toolTip);
}
} // namespace

// Both copies of the panel register the same command names, and a received call is looked up by
// name, so a renamed command must change on both sides.
BeltJunctionController::BeltJunctionController(Player& player)
    : MachineController(player)
    , updateJunctionState(this, "main:BeltJunctionController:updateJunctionState",
          [this](uint32_t ruleCounter, std::vector<Rule> pushedRules, uint32_t statCounter,
              Stats pushedStats) -> uint32_t {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0;
              // Each part is replaced only when its own counter differs. A push that brings only
              // new statistics thus leaves the rules vector alone, and the open rule editors hold
              // references into it.
              if (static_cast<int>(ruleCounter) != ruleUpdateCounter) {
                  ruleUpdateCounter = static_cast<int>(ruleCounter);
                  rules = std::move(pushedRules);
              }
              if (static_cast<int>(statCounter) != statUpdateCounter) {
                  statUpdateCounter = static_cast<int>(statCounter);
                  stats = std::move(pushedStats);
              }
              return 0;
          })
    , addRule(this, "main:BeltJunctionController:addRule",
          [this](uint32_t) -> uint32_t {
              // The lookup gives null on a client, without a bound junction or when the player is
              // too far away. The edit is then dropped, yet the answer is still 0, so the caller
              // cannot tell. The other edit commands below work the same way.
              MBeltJunction* const bound = getBoundMachine<MBeltJunction>();
              if (bound)
                  bound->addRule();
              return 0;
          })
    , deleteRule(this, "main:BeltJunctionController:deleteRule",
          [this](uint32_t index) -> uint32_t {
              // The index is the rule's place in the sender's mirror, which may lag behind. It is
              // passed on as it came, and checking it is the junction's job.
              MBeltJunction* const bound = getBoundMachine<MBeltJunction>();
              if (bound)
                  bound->deleteRule(index);
              return 0;
          })
    , setRuleControlChannel(this, "main:BeltJunctionController:setRuleControlChannel",
          [this](uint32_t index, std::optional<DataLink::Channel> channel) -> uint32_t {
              MBeltJunction* const bound = getBoundMachine<MBeltJunction>();
              if (bound)
                  bound->setRuleControlChannel(index, channel);
              return 0;
          })
    , setRuleOutputBelt(this, "main:BeltJunctionController:setRuleOutputBelt",
          [this](uint32_t index, OutputBelt belt) -> uint32_t {
              MBeltJunction* const bound = getBoundMachine<MBeltJunction>();
              if (bound)
                  bound->setRuleOutputBelt(index, belt);
              return 0;
          })
    , setRuleInterval(this, "main:BeltJunctionController:setRuleInterval",
          [this](uint32_t index, uint32_t interval) -> uint32_t {
              MBeltJunction* const bound = getBoundMachine<MBeltJunction>();
              // The junction refuses an interval of 0, which would divide by zero when routing.
              if (bound)
                  bound->setRuleInterval(index, interval);
              return 0;
          })
    , setRuleRefStack(this, "main:BeltJunctionController:setRuleRefStack",
          [this](uint32_t index, ItemStack stack) -> uint32_t {
              MBeltJunction* const bound = getBoundMachine<MBeltJunction>();
              if (bound)
                  bound->setRuleRefStack(index, std::move(stack));
              return 0;
          })
    , swapRules(this, "main:BeltJunctionController:swapRules", [this](uint32_t first, uint32_t second) -> uint32_t {
        MBeltJunction* const bound = getBoundMachine<MBeltJunction>();
        if (bound)
            bound->swapRules(first, second);
        return 0;
    })
{
}

void BeltJunctionController::onConnect(const uint8_t* arguments, size_t length)
{
    // The cast below reads machine, so the base call that binds it has to come first.
    MachineController::onConnect(arguments, length);
    junction = std::dynamic_pointer_cast<MBeltJunction>(machine);
    // Clearing the base's pointer as well keeps the two in step: the close check and the commands
    // then find no machine either.
    if (!junction)
        machine = nullptr;
}

void BeltJunctionController::update()
{
    // The close check stands before the early return, so it runs even when there is nothing to
    // mirror.
    Controller::update();
    if (!world.isLocal() || !junction)
        return;
    bool changed = false;
    // Any difference counts, not only a higher number, so a counter that wraps around still leads
    // to a fresh copy.
    if (ruleUpdateCounter != static_cast<int>(junction->getRuleUpdateCounter())) {
        ruleUpdateCounter = static_cast<int>(junction->getRuleUpdateCounter());
        rules = junction->getRules();
        changed = true;
    }
    if (statUpdateCounter != static_cast<int>(junction->getStatUpdateCounter())) {
        statUpdateCounter = static_cast<int>(junction->getStatUpdateCounter());
        stats = junction->getStats();
        changed = true;
    }
    // One push carries both parts even if only one moved. If the statistics go from 9 to 10 while
    // the rules stay at 4, both are sent and the receiver replaces only the statistics.
    if (changed)
        updateJunctionState(
            static_cast<uint32_t>(ruleUpdateCounter), rules, static_cast<uint32_t>(statUpdateCounter), stats);
}

Widget* BeltJunctionController::makeRuleEditor(size_t index)
{
    // The callbacks below keep this reference into rules. Code that replaces or resizes the vector
    // must therefore change ruleUpdateCounter too, so that the list is built anew with valid
    // references.
    Rule& rule = rules[index];
    const uint32_t i = static_cast<uint32_t>(index);
    auto* const belts = new Row();
    for (const auto& [value, icon] :
        { std::pair<OutputBelt, const Material*> { OutputBelt::Neg, &Material::outputBeltNeg },
            { OutputBelt::Pos, &Material::outputBeltPos }, { OutputBelt::Default, &Material::outputBeltDefault } }) {
        auto* const toggle = new IconToggle<OutputBelt>(rule.outputBelt, value, *icon);
        // The callback sends the rule's field, not value, so it relies on the toggle having stored
        // the selection before onSelect runs.
        toggle->onSelect = [this, i, &rule] { setRuleOutputBelt(i, rule.outputBelt); };
        belts->addChildren(toggle);
    }
    auto* const settings = new Column(new Row(centred(label("WHEN")),
                                          centred(new DataChannelPicker(rule.controlChannel,
                                              [this, i, &rule] { setRuleControlChannel(i, rule.controlChannel); }))),
        new Row(centred(label("EVERY")),
            centred(new SpinBox<unsigned int>(
                rule.interval, 1, 8, [this, i, &rule] { setRuleInterval(i, rule.interval); })),
            makeSpacer({ 2, 0 }),
            centred(new ItemFilterDropdown(rule.refStack, [this, i, &rule] { setRuleRefStack(i, rule.refStack); }))),
        new Row(centred(label("GOES TO")), centred(belts)));
    // Rule 2 moves up by swapping 2 and 1. For rule 0, i - 1 would wrap to 4294967295, so the
    // button is disabled there.
    auto* const up = iconButton(Material::moveUp, "Move up", [this, i] { swapRules(i, i - 1); })->enabledIf([i] {
        return i != 0;
    });
    // The size is read when the condition runs, not when the button is made. With 3 rules, index 2
    // gives 3 != 3, so the last rule cannot move down.
    auto* const down = iconButton(Material::moveDown, "Move down", [this, i] {
        swapRules(i + 1, i);
    })->enabledIf([this, index] { return index + 1 != rules.size(); });
    auto* const remove
        = iconButton(Material::trash, "Delete rule", [this, i] { deleteRule(i); })->withFaceColor(Color::danger);
    return new Frame(rowColor(index),
        new Row(centred(settings), new VerticalSeparator(), centred(up), centred(down), centred(remove)));
}

Widget* BeltJunctionController::makeStatsRow(size_t index)
{
    const MBeltJunction::ItemStats& entry = stats.items[index];
    // The slot's callback owns this copy, so it stays valid after a push has replaced the
    // statistics; a captured reference to the entry would not.
    const ItemStack stack = entry.stack;
    const auto count = [](uint64_t value, glm::vec4 color) { return centred(label(formatString("$+", value), color)); };
    return new Frame(rowColor(index),
        new Row(centred(new StaticItemSlot([stack] { return stack; })), Layout::WithProportion<1> {},
            count(entry.counts[0], { 1, 0, 0, 1 }), new VerticalSeparator(), Layout::WithProportion<1> {},
            count(entry.counts[1], { 0, 1, 0, 1 }), new VerticalSeparator(), Layout::WithProportion<1> {},
            count(entry.counts[2], { 0, 0, 1, 1 })));
}

Widget* BeltJunctionController::getWidget()
{
    // The list and the count label below share ruleUpdateCounter, so both follow an added or
    // deleted rule. New statistics move another counter and do not disturb a rule being edited.
    auto* const ruleList = new Builder<int>(ruleUpdateCounter, [this](const int&) -> Widget* {
        auto* const column = new Column();
        for (size_t index = 0; index < rules.size(); ++index)
            column->addChildren(makeRuleEditor(index));
        return column;
    });
    // The 0 only fills the command's argument, which the handler ignores. The limit is tested
    // against the mirrored rules.
    auto* const add = iconButton(Material::create, "Add filter rule", [this] { addRule(0); })->enabledIf([this] {
        return rules.size() < MBeltJunction::maxRules;
    });
    auto* const count = new Builder<int>(ruleUpdateCounter, [this](const int&) -> Widget* {
        return label(formatString("$+/$+", rules.size(), MBeltJunction::maxRules), Color::faded);
    });
    auto* const filters = new Column(Layout::WithProportion<1> {}, new ScrollPanel(100, ruleList),
        makeSpacer({ 150, 0 }), new Row(add, Layout::WithProportion<1> {}, makeSpacer(), centred(count)));

    auto* const statList = new Builder<int>(statUpdateCounter, [this](const int&) -> Widget* {
        auto* const column = new Column();
        for (size_t index = 0; index < stats.items.size(); ++index)
            column->addChildren(makeStatsRow(index));
        return column;
    });
    // Tied to the total itself, not to statUpdateCounter, so the label depends on the number it
    // shows.
    auto* const total = new Builder<unsigned long>(stats.total,
        [](const unsigned long& value) -> Widget* { return label(formatString("Total items processed: $+", value)); });
    auto* const statistics
        = new Column(Layout::WithProportion<1> {}, new ScrollPanel(100, statList), new Margin<2, 2, 2, 2>(total));

    return new Center(
        new Frame(new Column(centred(label("Belt Junction")), new HorizontalSeparator(), Layout::WithProportion<1> {},
            new TabList(new TabList::Page(Material::filterIcon, "Filters", filters),
                new TabList::Page(Material::statsIcon, "Stats", statistics)))));
}

} // namespace quarrytide
