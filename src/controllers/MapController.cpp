/*
 * Shows the player's map at a given level and keeps its pins in step between the world-owning side
 * and a client. onConnect() stores the level, update() sends it through initMap and then sends pin
 * lists through updateMapPins, and the handlers of those two commands fill mapLevel and pins on a
 * client. Pin edits run the other way: the map menu calls placePin, setPinSwitch or deletePin,
 * which change player.mapPins, and a later update() compares that list with the mirror. The menu
 * is handed the mirror, not player.mapPins.
 */
#include "controllers/MapController.h"

#include <utility>

#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "render/IGuiPainter.h"
#include "screens/Display.h"
#include "storage/Serialization.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/MapMenu.h"
#include "ui/Widget.h"
#include "view/WorldDisplay.h"
#include "world/World.h"

namespace quarrytide {

MapController::MapController(Player& player)
    : Controller(player)
    , initMap(this, "main:MapController:initMap",
          [this](IEquipment::MapLevel level) -> uint32_t {
              // The world-owning side knows the level from the equipment; only a client learns it.
              if (!world.isLocal()
                  && static_cast<uint8_t>(level) <= static_cast<uint8_t>(IEquipment::MapLevel::Cheat)) {
                  // A byte above Cheat never gets here, so mapLevel and initialised then stay as
                  // they were.
                  mapLevel = level;
                  initialised = true;
              }
              return 0;
          })
    , updateMapPins(this, "main:MapController:updateMapPins",
          [this](std::vector<Player::MapPin> pushed) -> uint32_t {
              // update() has already filled the mirror on this side, so a push arriving here is
              // ignored.
              if (world.isLocal())
                  return 0;
              for (Player::MapPin& pin : pushed)
                  pin.name = cleanPeerText(pin.name);
              pins = std::move(pushed);
              return 0;
          })
    , placePin(this, "main:MapController:placePin",
          [this](std::string name, glm::ivec2 position) -> uint32_t {
              if (!editsPins() || this->player.mapPins.size() >= maxPins || name.size() > maxPinNameBytes)
                  return notApplied;
              // With maxPins - 1 pins stored this one still fits and the next is refused. The list
              // is reached through this-> because a bare player would name the constructor's
              // parameter, which the lambda does not capture.
              this->player.mapPins.push_back(Player::MapPin { cleanPeerText(name), position, true, {} });
              this->player.onMapPinsUpdated();
              return 0;
          })
    , setPinSwitch(this, "main:MapController:setPinSwitch",
          [this](uint32_t index, bool visible) -> uint32_t {
              if (!editsPins() || index >= this->player.mapPins.size())
                  return notApplied;
              this->player.mapPins[index].visible = visible;
              // The mirror can be shorter than the player's list, for instance when a pin was
              // placed since the last update(), hence its own bounds check. If both lists matched
              // before, they still match, and this change alone sets off no push.
              if (index < pins.size())
                  pins[index].visible = visible;
              this->player.onMapPinsUpdated();
              return 0;
          })
    , deletePin(this, "main:MapController:deletePin", [this](uint32_t index) -> uint32_t {
        if (!editsPins() || index >= this->player.mapPins.size())
            return notApplied;
        // Later pins move down by one: after deleting index 1 of three, the former index 2 is
        // index 1. The mirror keeps the old order until update() copies the list.
        this->player.mapPins.erase(this->player.mapPins.begin() + index);
        this->player.onMapPinsUpdated();
        return 0;
    })
{
}

void MapController::onConnect(const uint8_t* arguments, size_t length)
{
    uint8_t level = 0;
    if (deserialize(arguments, length, level) == 0)
        return;
    if (level <= static_cast<uint8_t>(IEquipment::MapLevel::Cheat))
        mapLevel = static_cast<IEquipment::MapLevel>(level);
}

bool MapController::editsPins() const
{
    return world.isLocal() && static_cast<uint8_t>(mapLevel) >= static_cast<uint8_t>(IEquipment::MapLevel::Paper);
}

bool MapController::isBusy() { return Widget::popup != nullptr; }

bool MapController::samePins(const std::vector<Player::MapPin>& a, const std::vector<Player::MapPin>& b)
{
    // Equal sizes are what make b[i] valid in the loop below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].position != b[i].position || a[i].visible != b[i].visible)
            return false;
    return true;
}

void MapController::update()
{
    Controller::update();
    if (!world.isLocal())
        return;
    // The flag makes this a single send, placed ahead of the pins so that a client has the level
    // first.
    if (!initialised) {
        initialised = true;
        initMap(mapLevel);
    }
    // The mirror starts empty, so a player without pins causes no push.
    if (static_cast<uint8_t>(mapLevel) < static_cast<uint8_t>(IEquipment::MapLevel::Paper)
        || samePins(pins, player.mapPins))
        return;
    pins = player.mapPins;
    updateMapPins(pins);
}

Widget* MapController::getWidget()
{
    return new Builder<IEquipment::MapLevel>(mapLevel, [this](const IEquipment::MapLevel& level) -> Widget* {
        if (level == IEquipment::MapLevel::None)
            return new Center(new Label("Loading map...", IGuiPainter::opaqueWhite));
        // The map draws the world of the in-game view, which must be the current screen.
        WorldDisplay* const display
            = Display::navStack.empty() ? nullptr : dynamic_cast<WorldDisplay*>(Display::getCurrent().get());
        // The cast also gives null when another kind of screen is current. This is reached only
        // once the level is known, since None returns above.
        if (!display)
            crash("Failed to get the WorldDisplay in MapController::getWidget()");
        // Back closes the panel where it is shown, as a close request received there would.
        const auto close = [display] { display->closeOverlayRequested = true; };
        return new MapMenu(
            close, *display->getWorld(), *display->getPlayer(), level, pins,
            [command = placePin](const std::string& name, glm::ivec2 column) { command(name, column); },
            [command = setPinSwitch](uint32_t index, bool visible) { command(index, visible); },
            [command = deletePin](uint32_t index) { command(index); });
    });
}

} // namespace quarrytide
