/*
 * Maps the id of a worn item to a factory for its overlay and supplies the jetpack's, which is in
 * the map from its first use. A lookup reads the player's worn stack, finds the factory by item id
 * and returns a new widget or null. The jetpack's gauge wraps a tank indicator and passes
 * position, size and mouse moves on to it.
 */
#include "ui/EquipmentOverlays.h"

#include <unordered_map>
#include <utility>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "items/Item.h"
#include "items/Jetpack.h"
#include "ui/Deck.h"
#include "ui/MachineStatusWidgets.h"

namespace quarrytide {

namespace {
std::unordered_map<std::string, EquipmentOverlayFactory>& overlayTable()
{
    // A function-local static is built on first use, so a registration made during start-up finds
    // the table ready.
    static std::unordered_map<std::string, EquipmentOverlayFactory> table {
        { "main:jetpack", createJetpackOverlay },
    };
    return table;
}
} // namespace

void registerEquipmentOverlay(const std::string& itemId, EquipmentOverlayFactory factory)
{
    overlayTable()[itemId] = std::move(factory);
}

Widget* createEquipmentOverlay(Player& player, int wornSlot)
{
    // The range is checked before the stack is read; -1 gives no overlay.
    if (wornSlot < 0 || wornSlot >= IControlledBody::numWornSlots)
        return nullptr;
    const ItemStack& stack = player.getWornStack(wornSlot);
    if (!stack.item)
        return nullptr;
    const auto found = overlayTable().find(stack.item->getId());
    return found == overlayTable().end() ? nullptr : found->second(player, wornSlot);
}

WornFuelGauge::WornFuelGauge(Player& player, int wornSlot)
    : player(player)
    , wornSlot(wornSlot)
    , tank(new FluidLevelIndicator(fluid, amount, Jetpack::capacity))
{
}

WornFuelGauge::~WornFuelGauge() { delete tank; }

// Both fields are refreshed before the tank draws, so a jetpack taken off since the last draw
// gives an empty name and 0.
void WornFuelGauge::draw(IGuiPainter& painter)
{
    const std::optional<Jetpack::FuelReading> reading = Jetpack::readWornFuel(player, wornSlot);
    fluid = reading ? reading->fluid : std::string();
    amount = reading ? reading->amount : 0;
    tank->setAbsPos(absPos);
    tank->draw(painter);
}

glm::ivec2 WornFuelGauge::getMinSize() { return tank->getMinSize(); }

void WornFuelGauge::onResize(glm::ivec2 newSize)
{
    Widget::onResize(newSize);
    tank->onResize(newSize);
}

void WornFuelGauge::onMouseMoved(glm::ivec2 position)
{
    Widget::onMouseMoved(position);
    tank->onMouseMoved(position);
}

Widget* createJetpackOverlay(Player& player, int wornSlot)
{
    auto* const gauge = new Deck<Row, Center>(
        new IconLabel(Material::jetpack), makeSpacer({ 2, 0 }), new WornFuelGauge(player, wornSlot));
    // The stretching spacer takes the free height and so pushes the frame to the bottom.
    return new Column(Layout::WithProportion<1> {}, makeSpacer(),
        new Row(new Margin<0, 0, 5, 40>(new Frame(Color::gadgetBackground, gauge))));
}

} // namespace quarrytide
