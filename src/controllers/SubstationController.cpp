/*
 * Keeps a mirror of one substation's energy, conditions and power figures, and builds the widgets
 * that show and edit it. onConnect has to find the machine first; until then update stops after
 * the inventory part. From then on update compares machine and mirror on the side that owns the
 * world and sends the differences, and the command handlers store them on the other side. Edits
 * run the opposite way: a widget changes an entry of conditions, then setCondition carries that
 * entry to the bound machine, which may refuse it.
 */
#include "controllers/SubstationController.h"

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "items/IEnergyContainingItem.h"
#include "items/Item.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/EnumSelector.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/TabList.h"
#include "ui/ValueWidgets.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// Channels are numbered 0 to 3. The icon table in getRightPanel is indexed up to this count, so
// the two have to grow together.
constexpr int channelCount = 4;
} // namespace

SubstationController::SubstationController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateSubstationState(this, "main:SubstationController:updateSubstationState",
          [this](int32_t pushed, MSubstation::ConditionMap received) -> uint32_t {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (!world.isLocal()) {
                  energy = pushed;
                  storeConditions(received);
              }
              return 0;
          })
    , setCondition(this, "main:SubstationController:setCondition",
          [this](DataLink::Channel channel, Operator op, int32_t value) -> uint32_t {
              MSubstation* const bound = getBoundMachine<MSubstation>();
              // An operator above 2 names no condition; the substation refuses a channel above 3.
              if (!bound || static_cast<uint8_t>(op) > static_cast<uint8_t>(Operator::Above)
                  || !bound->setCondition(channel, op, value))
                  return notApplied;
              return 0;
          })
    , updateStats(this, "main:SubstationController:updateStats", [this](MSubstation::Stats pushed) -> uint32_t {
        // On the owning side update has already stored these values before sending them.
        if (!world.isLocal())
            stats = pushed;
        return 0;
    })
{
    // The rows refer to these entries; the map only ever gains entries, so they stay put.
    for (int channel = 0; channel < channelCount; ++channel)
        conditions[static_cast<DataLink::Channel>(channel)];
}

void SubstationController::onConnect(const uint8_t* arguments, size_t length)
{
    substation = std::dynamic_pointer_cast<MSubstation>(findConnectedMachine(player, arguments, length, machinePos));
    if (!substation)
        return;
    bindMachine(substation);
    // With the substation's counter at 7 the mirror starts at 6, so the first update sends the
    // state even if the energy is 0 on both sides.
    channelUpdateCounter = substation->getChannelUpdateCounter() - 1;
}

// Copies entry by entry instead of assigning the whole map, which could invalidate the references
// that the panel's rows hold.
void SubstationController::storeConditions(const MSubstation::ConditionMap& received)
{
    for (int index = 0; index < channelCount; ++index) {
        const auto channel = static_cast<DataLink::Channel>(index);
        const auto found = received.find(channel);
        // A map with an entry for channel 1 alone sets channels 0, 2 and 3 back to the default, so
        // no older condition lingers.
        conditions[channel] = found == received.end() ? Condition {} : found->second;
    }
}

void SubstationController::update()
{
    // Comes before the early return, so the inventory part also runs on a client and without a
    // substation.
    InventoryController::update();
    if (!world.isLocal() || !substation)
        return;
    // The counter stands in for comparing the condition maps. Both mirrors are set before the
    // send, so an unchanged machine sends nothing on the next tick.
    if (energy != substation->getEnergy() || channelUpdateCounter != substation->getChannelUpdateCounter()) {
        energy = substation->getEnergy();
        channelUpdateCounter = substation->getChannelUpdateCounter();
        storeConditions(substation->getChannelConditions());
        updateSubstationState(energy, substation->getChannelConditions());
    }
    const MSubstation::Stats& now = substation->getStats();
    // Sent apart from the state, so a change in power flow alone does not resend the conditions.
    if (now.powerIn != stats.powerIn || now.powerOut != stats.powerOut) {
        stats = now;
        updateStats(stats);
    }
}

glm::vec4 SubstationController::getSlotHighlight(int slot, ItemStack& stack)
{
    // Tested before the stack, so the machine slots are tinted even when empty.
    if (slot >= firstMachineSlot)
        return Color::rechargeHighlight;
    if (!stack.isEmpty() && dynamic_cast<IEnergyContainingItem*>(stack.item))
        return Color::rechargeHighlight;
    return InventoryController::getSlotHighlight(slot, stack);
}

Widget* SubstationController::getRightPanel()
{
    // Indexed by channel number, so the order here decides which icon stands for which channel.
    static const Material* const icons[]
        = { &Material::redChannel, &Material::greenChannel, &Material::blueChannel, &Material::magentaChannel };
    static const std::vector<EnumSelector<Operator>::Option> options { { Operator::Never, "(Never)" },
        { Operator::Below, "Energy below..." }, { Operator::Above, "Energy above..." } };
    const glm::vec4 white = IGuiPainter::opaqueWhite;

    auto* const battery = new Center(new Column(new Center(new ItemSlot(this, firstMachineSlot)),
        new Center(new DownArrow()), new Center(new BatteryView(energy, capacity, 20000, 48)),
        new Center(new DownArrow()), new Center(new ItemSlot(this, firstMachineSlot + 1))));

    std::vector<Widget*> conditionRows;
    for (int index = 0; index < channelCount; ++index) {
        const auto channel = static_cast<DataLink::Channel>(index);
        Condition& condition = conditions[channel];
        // The reference capture names the map entry, not the loop's local, so the callback
        // outlives this iteration. It reads the entry when called: moving the slider to 500 under
        // Below sends Below and 500 together.
        const auto send = [this, channel, &condition] { setCondition(channel, condition.op, condition.value); };
        conditionRows.push_back(
            new Row(new Center(new IconLabel(*icons[index])), new Center(new Label(" when ", white)),
                new Center(new Builder<Operator>(condition.op, [&condition, send](const Operator& op) -> Widget* {
                    // Never has no threshold to set, so a spacer takes the slider's place. The
                    // cast gives both branches the same pointer type.
                    Widget* const value = op == Operator::Never
                        ? static_cast<Widget*>(makeSpacer())
                        : new Center(new Slider<int>(condition.value, 0, capacity, "$+ J", send));
                    return new Row(new Center(new EnumSelector<Operator>(condition.op, options, send)), value);
                }))));
    }

    const auto statRow = [white](const char* title, Widget* value) {
        return new Row(
            new Center(new Label(title, white)), Layout::WithProportion<1> {}, makeSpacer(), new Center(value));
    };
    // Takes the field by reference so that the builder is given the mirror itself; updateStats
    // assigns into the same stats object, which leaves its fields where they are.
    const auto power = [white](int& value) {
        return new Builder<int>(
            value, [white](const int& shown) -> Widget* { return new Label(formatString("$+ J/t", shown), white); });
    };
    // Net power is computed from the mirror on request: 300 in and 450 out give -150, in the
    // negative colour. Zero counts as positive.
    auto* const net = new Builder<int>([this] { return stats.powerIn - stats.powerOut; },
        [](const int& shown) -> Widget* {
            return new Label(formatString("$+ J/t", shown), shown < 0 ? Color::negativeStat : Color::positiveStat);
        });
    auto* const statistics = new ListView({ statRow("Power in:", power(stats.powerIn)),
        statRow("Power out:", power(stats.powerOut)), statRow("Net power:", net) });

    return new Column(new Center(new Label("Substation", white)), Layout::WithProportion<1> {},
        new TabList(new TabList::Page(Material::battery, "Battery level", battery),
            new TabList::Page(Material::dataOutputs, "Data outputs", new ListView(conditionRows)),
            new TabList::Page(Material::statsIcon, "Stats", statistics)));
}

} // namespace quarrytide
