/*
 * Keeps a client's copy of a quartz clock's energy and channel periods in step with the machine,
 * and draws the panel that edits them. Data flows two ways: on the side that owns the world
 * update() compares the clock with the mirror fields and pushes the differences, while a slider
 * sends setPeriod towards the clock. The sliders work on the same mirror fields that the pushes
 * fill. onConnect() has to find a clock first; without one update() pushes nothing.
 */
#include "controllers/QuartzClockController.h"

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "items/IEnergyContainingItem.h"
#include "items/Item.h"
#include "render/IGuiPainter.h"
#include "ui/Containers.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/ValueWidgets.h"
#include "world/World.h"

namespace quarrytide {

namespace {
bool isChannel(int32_t channel) { return channel >= 0 && static_cast<size_t>(channel) < MQuartzClock::channelCount; }
} // namespace

QuartzClockController::QuartzClockController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateEnergy(this, "main:QuartzClockController:updateEnergy",
          [this](int32_t pushed) -> uint32_t {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (!world.isLocal())
                  energy = pushed;
              return 0;
          })
    , updatePeriod(this, "main:QuartzClockController:updatePeriod",
          [this](int32_t channel, uint64_t period) -> uint32_t {
              // A channel outside the table is ignored.
              if (!world.isLocal() && isChannel(channel))
                  periods[static_cast<size_t>(channel)] = period;
              return 0;
          })
    , setPeriod(this, "main:QuartzClockController:setPeriod", [this](int32_t channel, uint64_t period) -> uint32_t {
        // The mirror on this side is written only after the clock accepted the period, so the next
        // update() finds the two equal and does not push the value back to the client that sent
        // it.
        MQuartzClock* const bound = getBoundMachine<MQuartzClock>();
        // The clock refuses a channel above 3 and takes any period.
        if (bound && isChannel(channel) && bound->setPeriod(static_cast<size_t>(channel), period))
            periods[static_cast<size_t>(channel)] = period;
        return 0;
    })
{
}

void QuartzClockController::onConnect(const uint8_t* arguments, size_t length)
{
    // The cast gives null for a machine of another type, and clock then stays empty, which
    // update() tests before it reads anything.
    clock = std::dynamic_pointer_cast<MQuartzClock>(findConnectedMachine(player, arguments, length, machinePos));
    if (clock)
        bindMachine(clock);
}

void QuartzClockController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !clock)
        return;
    if (energy != clock->getEnergy()) {
        energy = clock->getEnergy();
        updateEnergy(energy);
    }
    // Each period is compared alone, so with a mirror of 0, 0, 0, 0 and a clock at 0, 20, 0, 5 two
    // commands go out, for channels 1 and 3.
    for (size_t channel = 0; channel < periods.size(); ++channel) {
        if (periods[channel] == clock->getPeriods()[channel])
            continue;
        periods[channel] = clock->getPeriods()[channel];
        updatePeriod(static_cast<int32_t>(channel), periods[channel]);
    }
}

glm::vec4 QuartzClockController::getSlotHighlight(int slot, ItemStack& stack)
{
    // Machine slots are coloured whatever they hold, even when empty; the item is looked at only
    // in the player's own slots.
    if (slot >= firstMachineSlot)
        return Color::rechargeHighlight;
    if (!stack.isEmpty() && dynamic_cast<IEnergyContainingItem*>(stack.item))
        return Color::rechargeHighlight;
    return InventoryController::getSlotHighlight(slot, stack);
}

Widget* QuartzClockController::getRightPanel()
{
    // The position in this list is the channel number, so the list needs an entry for each
    // channel.
    static const Material* const icons[]
        = { &Material::redChannel, &Material::greenChannel, &Material::blueChannel, &Material::magentaChannel };
    const glm::vec4 white = IGuiPainter::opaqueWhite;
    auto* const rows = new Column(new Label("Channels will flip...", white));
    for (size_t channel = 0; channel < periods.size(); ++channel) {
        // The callback keeps the channel number by value but reads the period when it runs, so it
        // sends what the slider last wrote, not the value at build time.
        const auto c = static_cast<int32_t>(channel);
        rows->addChildren(makeSpacer({ 0, 2 }),
            new Row(new Center(new IconLabel(*icons[channel])), Layout::WithProportion<1> {},
                new Slider<unsigned long>(periods[channel], 0, 60, "Every $+ ticks",
                    [this, c, channel] { setPeriod(c, periods[channel]); })));
    }
    rows->addChildren(makeSpacer({ 0, 5 }), new Label("0 means always off.", Color::faded));
    return new Column(new Center(new Label("Quartz Clock", white)), Layout::WithProportion<1> {}, new Center(rows),
        new Center(new Row(new Center(new ItemSlot(this, firstMachineSlot)), makeSpacer({ 2, 0 }),
            new Center(new IconLabel(Material::rightArrow)), makeSpacer({ 2, 0 }),
            new Center(new BatteryView(energy, MQuartzClock::energyTarget, 100, 6)))));
}

} // namespace quarrytide
