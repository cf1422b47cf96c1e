#pragma once
// The panel of the player's map. It belongs to no machine: it shows the map at the level the
// player's equipped map item allows and keeps a mirror of the player's map pins. The side that
// owns the world connects it with that level (one byte), tells a client's copy the level once,
// and at level 2 or above pushes the player's pins whenever they differ from the mirror. Pins
// are placed, shown, hidden and deleted on the world-owning side only, and only at level 2 or
// above, within the player's limits on their number and their names' length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "controllers/Controller.h"
#include "entities/Player.h"
#include "items/IEquipment.h"

namespace quarrytide {

class MapController : public Controller {
public:
    static constexpr size_t maxPins = Player::maxMapPins;
    static constexpr size_t maxPinNameBytes = Player::MapPin::maxNameBytes;
    // The answer of a pin command that changed nothing.
    static constexpr uint32_t notApplied = 1;

    explicit MapController(Player& player);

    // Reads the map level (one byte); keeps None when the bytes hold no valid level.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // "Loading map..." until the level is known; then the map, which needs the in-game view as
    // the current screen.
    Widget* getWidget() override;
    // On the side that owns the world: the level once, then the pins whenever they differ.
    void update() override;
    // While a popup (such as the pin tool's naming popup) is open.
    bool isBusy() override;

    IEquipment::MapLevel getMapLevel() const { return mapLevel; }
    // Whether two pin lists show the same pins: names, positions and visibility, in order.
    static bool samePins(const std::vector<Player::MapPin>& a, const std::vector<Player::MapPin>& b);

    // Whether the world-owning side has sent the map's first state.
    bool initialised = false;
    IEquipment::MapLevel mapLevel = IEquipment::MapLevel::None;
    // The mirror of the player's pins that the map panel shows and edits.
    std::vector<Player::MapPin> pins;

    Command<uint32_t, IEquipment::MapLevel> initMap;
    Command<uint32_t, std::vector<Player::MapPin>> updateMapPins;
    Command<uint32_t, std::string, glm::ivec2> placePin;
    Command<uint32_t, uint32_t, bool> setPinSwitch;
    Command<uint32_t, uint32_t> deletePin;

private:
    // Pins change only where the world is, and only with a map that places pins.
    bool editsPins() const;
};

} // namespace quarrytide
