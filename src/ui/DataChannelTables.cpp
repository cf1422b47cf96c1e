/*
 * Builds the tables that edit a component's data channel rules and outputs. Each control is bound
 * by reference to a field of the caller's data, and its callback then reads that field and sends
 * it through the remote component, naming the rule by its position. The input table's rows come
 * from a Builder that follows the rule vector, while the output table only arranges entries its
 * caller made. The rules, channels and remote component must therefore outlive these widgets.
 */
#include "ui/DataChannelTables.h"

#include <utility>

#include "controllers/RemoteDataComponent.h"
#include "foundation/Color.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/Toggles.h"

namespace quarrytide {

namespace {
using RowsKey = std::pair<unsigned long, const DataCableComponent::InputRule*>;

// This order is also the left-to-right order of the toggles in both kinds of channel row.
constexpr DataLink::Channel allChannels[]
    = { DataLink::Channel::Red, DataLink::Channel::Green, DataLink::Channel::Blue, DataLink::Channel::Magenta };

// Toggles made for the same target act as alternatives: each stands for one option of that shared
// variable.
template <typename T>
IconToggle<T>* makeToggle(T& target, T option, const Material& icon, std::function<void()> onSelect)
{
    auto* const toggle = new IconToggle<T>(target, std::move(option), icon);
    toggle->onSelect = std::move(onSelect);
    return toggle;
}

} // namespace

const Material& channelIcon(DataLink::Channel channel)
{
    switch (channel) {
    case DataLink::Channel::Green:
        return Material::greenChannel;
    case DataLink::Channel::Blue:
        return Material::blueChannel;
    case DataLink::Channel::Magenta:
        return Material::magentaChannel;
    // Red shares the default, so a value outside the four channels still gets an icon.
    case DataLink::Channel::Red:
    default:
        return Material::redChannel;
    }
}

namespace {
// The toggles all refer to the one channel variable, and each gets its own copy of the callback.
Widget* channelRow(DataLink::Channel& channel, const std::function<void()>& onChange)
{
    auto* const row = new Row();
    for (const DataLink::Channel value : allChannels)
        row->addChildren(makeToggle(channel, value, channelIcon(value), onChange));
    return row;
}

Widget* optionalChannelRow(std::optional<DataLink::Channel>& channel, const std::function<void()>& onChange)
{
    // The leading toggle stands for the empty optional, which is how a user goes back to no
    // channel; the row thus has five toggles.
    auto* const row = new Row(makeToggle(channel, std::optional<DataLink::Channel>(), Material::none, onChange));
    for (const DataLink::Channel value : allChannels)
        row->addChildren(makeToggle(channel, std::optional<DataLink::Channel>(value), channelIcon(value), onChange));
    return row;
}
} // namespace

DataChannelSelector::DataChannelSelector(DataLink::Channel& channel, std::function<void()> onChange)
    : CompoundWidget(channelRow(channel, onChange))
{
}

DataChannelPicker::DataChannelPicker(std::optional<DataLink::Channel>& channel, std::function<void()> onChange)
    : CompoundWidget(optionalChannelRow(channel, onChange))
{
}

// The base class, and so the whole widget tree, is constructed before verbs. This works because
// the lambdas only capture this: the Builder stores its maker and first calls it when an operation
// reaches it, so nothing here may ask for the rows during construction.
DataInputTable::DataInputTable(
    std::vector<InputRule>& rules, RemoteDataComponent& remote, const std::vector<VerbOption>& verbOptions)
    : CompoundWidget(new Column(Layout::WithProportion<1> {},
        new ScrollPanel(120,
            // The rows hold references into the vector, so they are made again when its storage
            // moves as well as when the number of rules changes.
            new Builder<RowsKey>(
                [&rules] {
                    // Going from three rules to two changes the key and remakes the rows. Editing
                    // a field does not, so the existing controls stay and show the new value
                    // through their references.
                    return RowsKey { rules.size(), rules.data() };
                },
                [this, &rules, &remote](const RowsKey& key) -> Widget* {
                    auto* const column = new Column();
                    for (unsigned long i = 0; i < key.first; ++i)
                        column->addChildren(makeRuleRow(remote, rules, i));
                    return column;
                })),
        new Row((new Button("",
                     [this, &remote] {
                         // A new rule starts on red, reacting to switching off, with the first
                         // verb. Taking front() depends on the check in the constructor's body.
                         remote.addInputRule(InputRule { DataLink::Channel::Red, false, verbs.front().value });
                     }))
                    ->withIcon(Material::create)
                    ->withToolTip("Add rule"))))
    , verbs(verbOptions)
{
    // An empty list would make front() undefined when a rule is added, so it stops here instead.
    // The test has to be in the body, as verbs is set only after the base.
    if (verbs.empty())
        crash("DataInputTable constructed without verbs.");
}

Widget* DataInputTable::makeRuleRow(RemoteDataComponent& remote, std::vector<InputRule>& rules, unsigned long index)
{
    // Stays valid only while the vector keeps its storage and this element; the Builder's key
    // check replaces the row before the next operation reaches it.
    InputRule& rule = rules[index];
    // Captured by value as the rule's position. Removing rule 1 of 0 to 2 turns rule 2 into rule
    // 1, and the remade rows then carry the new numbers.
    const auto at = static_cast<uint32_t>(index);
    auto* const channel = new Center(
        new DataChannelSelector(rule.channel, [&remote, &rule, at] { remote.setInputRuleChannel(at, rule.channel); }));
    // Shared by both toggles below. It sends whatever the field holds when called, so it relies on
    // the toggle writing the field before it calls onSelect.
    const auto sendState = [&remote, &rule, at] { remote.setInputRuleDestState(at, rule.destState); };
    auto* const on = makeToggle(rule.destState, true, Material::wireActivated, sendState);
    on->toolTip = "When wire switches on";
    auto* const off = makeToggle(rule.destState, false, Material::wireDeactivated, sendState);
    off->toolTip = "When wire switches off";
    auto* const verb = new EnumSelector<std::string>(
        rule.verb, verbs, [&remote, &rule, at] { remote.setInputRuleVerb(at, rule.verb); });
    // Needs only the position, not the rule, so it holds no reference to the element being
    // removed.
    auto* const remove = (new Button("", [&remote, at] { remote.removeInputRule(at); }))
                             ->withToolTip("Delete rule")
                             ->withFaceColor(Color::danger)
                             ->withIcon(Material::trash);
    // Rows alternate colours starting with the even one at index 0. The stretching spacer takes
    // the free width and pushes the delete button to the right edge.
    return new Frame(index % 2 == 0 ? Color::tableRowEven : Color::tableRowOdd,
        new Row(new Center(new Column(channel, new HorizontalSeparator(), new Center(new Row(on, off)))),
            new Center(new Margin<2, 2, 2, 2>(new IconLabel(Material::rightArrow))),
            new Center(new Margin<2, 2, 2, 2>(verb)), Layout::WithProportion<1> {}, makeSpacer(), new Center(remove)));
}

// The 10 pixels at the bottom separate this entry from the next, while the 2 above the picker keep
// it close to its own label.
DataOutputTable::Entry::Entry(Widget* label, std::optional<DataLink::Channel>& channel, std::function<void()> onChange)
    : CompoundWidget(new Column(new Center(label), makeSpacer({ 0, 2 }),
        new Center(new DataChannelPicker(channel, std::move(onChange))), makeSpacer({ 0, 10 })))
{
}

namespace {
// The headings stay outside the scroll panel, so they remain in view while the entries scroll.
Widget* outputColumn(std::vector<Widget*> entries)
{
    return new Column(new Center(new Label("Data wire to", IGuiPainter::opaqueWhite)),
        new Center(new Label("activate when...", IGuiPainter::opaqueWhite)), new HorizontalSeparator(),
        Layout::WithProportion<1> {}, new ScrollPanel(120, new Column(entries)));
}
} // namespace

DataOutputTable::DataOutputTable(Widget* first, Widget* second)
    : CompoundWidget(outputColumn({ first, second }))
{
}

// The lambda is called on the spot, because the joined list must exist before the base class is
// constructed. The first entry is a separate parameter, so a table has at least one.
DataOutputTable::DataOutputTable(Widget* first, std::initializer_list<Widget*> rest)
    : CompoundWidget(outputColumn([&] {
        std::vector<Widget*> entries { first };
        entries.insert(entries.end(), rest.begin(), rest.end());
        return entries;
    }()))
{
}

} // namespace quarrytide
