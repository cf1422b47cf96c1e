/*
 * Builds the corner map widget from the current screen and the worn item, and enters that builder
 * in the equipment overlay table under three item ids. Registration only stores the function; the
 * screen and item are looked up on each call.
 */
#include "view/MapOverlay.h"

#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "entities/Player.h"
#include "items/IEquipment.h"
#include "items/Item.h"
#include "screens/Display.h"
#include "ui/Containers.h"
#include "ui/EquipmentOverlays.h"
#include "ui/MapTools.h"
#include "ui/MapView.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

Widget* createMapOverlay(Player& player, int wornSlot)
{
    WorldDisplay* const display
        = Display::navStack.empty() ? nullptr : dynamic_cast<WorldDisplay*>(Display::getCurrent().get());
    const ItemStack& stack = player.getWornStack(wornSlot);
    // A null item casts to null as well, so it takes the same spacer path as an item that is no
    // equipment.
    auto* const equipment = dynamic_cast<IEquipment*>(stack.item);
    if (!display || !equipment)
        return makeSpacer();
    // The corner map pans with the left button, though tracking recentres it every frame; it
    // places no pins.
    static MapTool* tool = &MapPanTool::instance;
    // World and tracked player come from the display; map level and pins come from the player
    // passed in.
    auto* const view = (new MapView(
                            *display->getWorld(), *display->getPlayer(), equipment->getMapLevel(), tool,
                            [](const std::string&, glm::ivec2) {}, player.mapPins))
                           ->withPlayerTracking();
    return new Row(Layout::WithProportion<1> {}, makeSpacer(), new Column(new Margin<5, 5, 0, 0>(view)));
}

void registerMapOverlays()
{
    // A local static's initialiser runs once, so later calls skip the loop.
    static const bool registered = [] {
        for (const char* const itemId : { "main:carvedMap", "main:paperMap", "main:cheatMap" })
            registerEquipmentOverlay(itemId, createMapOverlay);
        return true;
    }();
    (void)registered;
}

} // namespace quarrytide
