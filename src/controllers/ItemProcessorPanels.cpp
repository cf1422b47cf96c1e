/*
 * Implements the processors' panel as one template over the machine class, and a plain slot panel
 * for the crate. A processor's progress, energy and trigger channels are mirrored in the
 * controller: update() refreshes and pushes them on the side that owns the world, and channel
 * edits return through setTriggerToChannel. The layout and the highlights share fixed slot
 * numbers: 100 for input, 101 for output, 102 for the battery and from 103 the upgrades. A change
 * to one of these numbers has to be made in each place that uses it.
 */
#include "controllers/ItemProcessorPanels.h"

#include "controllers/MachinePanel.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "items/Item.h"
#include "items/MachineUpgrade.h"
#include "items/ToolTip.h"
#include "machines/MElectricFurnace.h"
#include "machines/MMacerator.h"
#include "render/IGuiPainter.h"
#include "ui/Containers.h"
#include "ui/DataChannelTables.h"
#include "ui/Deck.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/TabList.h"
#include "ui/ValueWidgets.h"
#include "world/World.h"

namespace quarrytide {

using machinePanel::title;

namespace {
// One stat line of an upgrade: "+4 speed", "-2 efficiency", coloured by its sign.
void addUpgradeStatLine(ToolTip& tip, int value, const char* word)
{
    const glm::vec4 colour = value > 0 ? Color::positiveStat : value == 0 ? Color::faded : Color::negativeStat;
    // The sign is part of the format string, so a negative value is negated first: -2 picks "-$+
    // $+" and prints 2 after the minus. Zero takes the plus form and reads "+0", in the faded
    // colour.
    tip.addLine(colour, formatString(value < 0 ? "-$+ $+" : "+$+ $+", value < 0 ? -value : value, word));
}
} // namespace

template <typename M>
ItemProcessorController<M>::ItemProcessorController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateProcessorState(this, "main:ItemProcessorController:updateProcessorState",
          [this](int32_t done, int32_t energy, const ChannelTable& channels) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              progress = done;
              storedEnergy = energy;
              triggerChannels = channels;
              return 0u;
          })
    , setTriggerToChannel(this, "main:ItemProcessorController:setTriggerToChannel",
          [this](Trigger trigger, std::optional<DataLink::Channel> channel) {
              MItemProcessor* const bound = getBoundMachine<MItemProcessor>();
              const auto index = static_cast<size_t>(trigger);
              // The order of the tests matters: the bound check comes before the call on the
              // machine, and the size check keeps the subscript below inside the table. The mirror
              // changes only when the processor accepted the channel; an empty optional clears it.
              if (bound && index < triggerChannels.size() && bound->setTriggerToChannel(trigger, channel))
                  triggerChannels[index] = channel;
              return 0u;
          })
{
}

template <typename M> void ItemProcessorController<M>::onConnect(const uint8_t* arguments, size_t length)
{
    processor = machinePanel::connect<M>(*this, arguments, length);
}

template <typename M> void ItemProcessorController<M>::update()
{
    InventoryController::update();
    if (!world.isLocal() || !processor)
        return;
    // This call also brings triggerChannels up to date: nothing else here copies the table before
    // it is pushed below.
    const bool channelsChanged = processor->syncChannelTable(triggerChannels);
    const int32_t done = processor->getProgress();
    const int32_t energy = processor->getStoredEnergy();
    if (!channelsChanged && done == progress && energy == storedEnergy)
        return;
    // The mirror has to take the new values before the push, otherwise the next update() would
    // find the same difference and send it again. One step of progress, such as 40 to 41, is
    // enough for a push of all three values.
    progress = done;
    storedEnergy = energy;
    updateProcessorState(progress, storedEnergy, triggerChannels);
}

template <typename M> Widget* ItemProcessorController<M>::makeUpgradeSlot(size_t i)
{
    // With i from 0 to 3 this gives slots 103 to 106, the range that getSlotHighlight() colours as
    // upgrades.
    return (new ItemSlot(this, 103 + static_cast<int>(i)))
        ->withEmptyToolTip(IGuiPainter::colorstr(Color::upgradeHighlight) + "Upgrades");
}

template <typename M> Widget* ItemProcessorController<M>::makeTriggerSetter(const std::string& label, Trigger trigger)
{
    const auto index = static_cast<size_t>(trigger);
    // The entry edits the mirror's element directly, and the callback then sends what that element
    // holds. The subscript is unchecked, so trigger has to be one that the table has a place for.
    return new DataOutputTable::Entry(new Label(label, IGuiPainter::opaqueWhite), triggerChannels[index],
        [this, trigger, index] { setTriggerToChannel(trigger, triggerChannels[index]); });
}

template <typename M> Widget* ItemProcessorController<M>::getRightPanel()
{
    auto* const work = new Row(new Center(new ItemSlot(this, 100)),
        new Center(new ProgressIndicator<int>(progress, M::completedProgress)), new Center(new ItemSlot(this, 101)));
    auto* const power = new Row(new Center(new ItemSlot(this, 102)), makeSpacer({ 2, 0 }),
        new Center(new IconLabel(Material::rightArrow)), makeSpacer({ 2, 0 }),
        new Center(new BatteryView(storedEnergy, 10000, 1000, 6)));
    // Four slots are made here, and a fifth would need slot 107 on the machine as well.
    auto* const upgrades
        = new Deck<Row, Center>(makeUpgradeSlot(0), makeUpgradeSlot(1), makeUpgradeSlot(2), makeUpgradeSlot(3));
    auto* const general = new Column(Layout::WithProportion<1> {}, new Center(work), new HorizontalSeparator(),
        new Center(power), new Center(upgrades));
    auto* const outputs = new DataOutputTable(makeTriggerSetter("Input slot empty:", Trigger::InputSlotEmpty),
        makeTriggerSetter("Not enough power:", Trigger::NotEnoughPower));
    return new Column(new Center(title(M::displayName)), Layout::WithProportion<1> {},
        new TabList(new TabList::Page(Material::infoIcon, "General", general),
            new TabList::Page(Material::dataOutputs, "Data outputs", outputs)));
}

template <typename M> glm::vec4 ItemProcessorController<M>::getSlotHighlight(int slot, ItemStack& stack)
{
    // The machine's own slots are decided by number alone, even when empty. Slot 101, the output,
    // has no test of its own here.
    if (slot == 100)
        return Color::inputHighlight;
    if (slot == 102)
        return Color::rechargeHighlight;
    if (slot >= 103)
        return Color::upgradeHighlight;
    if (slot < firstMachineSlot && !stack.isEmpty()) {
        // The recipe test comes first, so an item that is both processable and an upgrade gets the
        // input colour.
        if (!M::getOutputItemS(stack).isEmpty())
            return Color::inputHighlight;
        if (machinePanel::itemAs<MachineUpgrade>(stack))
            return Color::upgradeHighlight;
    }
    return InventoryController::getSlotHighlight(slot, stack);
}

template <typename M> void ItemProcessorController<M>::getExtraToolTipLines(int, ItemStack& stack, ToolTip& tip)
{
    if (stack.isEmpty())
        return;
    if (auto* const upgrade = machinePanel::itemAs<MachineUpgrade>(stack)) {
        addUpgradeStatLine(tip, upgrade->getSpeedBonus(), "speed");
        addUpgradeStatLine(tip, upgrade->getEfficiencyBonus(), "efficiency");
    }
    // The output is asked of the class M and not of the bound processor, so the line also appears
    // where processor is empty. An upgrade that can be processed gets its stat lines and this one.
    ItemStack output = M::getOutputItemS(stack);
    if (!output.isEmpty())
        tip.addLine(Color::inputHighlight,
            formatString("$+ to $+ $+", M::verb, output.count, output.item->getDisplayName(output)));
}

// The member functions are defined in this file and the header declares these two instantiations
// extern, so another processor class needs its own line here to link.
template class ItemProcessorController<MMacerator>;
template class ItemProcessorController<MElectricFurnace>;

CrateController::CrateController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
{
}

void CrateController::onConnect(const uint8_t* arguments, size_t length)
{
    // The returned pointer is dropped because this class has no field for it, and any kind of
    // machine is accepted, not just a crate.
    machinePanel::connect<Machine>(*this, arguments, length);
}

Widget* CrateController::getRightPanel()
{
    auto* const columns = new Row();
    // The step equals the column length, so the columns neither overlap nor leave gaps: the first
    // ends at 109 and the next starts at 110.
    for (int first = 100; first < 160; first += 10)
        columns->addChildren(makeItemSlotColumn(first, 10, ""));
    return new Column(new Center(title("Crate")), columns);
}

} // namespace quarrytide
