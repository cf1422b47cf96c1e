#pragma once
// The panel of the player's map. It belongs to no machine: it shows the map at the level the
// player's equipped map item allows and keeps a mirror of the player's map pins. The side that
// owns the world connects it with that level (one byte); a client's copy starts at level None
// until the world-owning side tells it more. The map view and the pin commands are added with
// the map panel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controllers/Controller.h"
#include "entities/Player.h"
#include "items/IEquipment.h"

namespace quarrytide {

class MapController : public Controller {
public:
    explicit MapController(Player& player);

    // Reads the map level (one byte); keeps None when the bytes hold no valid level.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // Until the map view is written, an empty area.
    Widget* getWidget() override;
    bool isBusy() override { return false; }

    IEquipment::MapLevel getMapLevel() const { return mapLevel; }

    // Whether the world-owning side has sent the map's first state.
    bool initialised = false;
    IEquipment::MapLevel mapLevel = IEquipment::MapLevel::None;
    // The mirror of the player's pins that the map panel shows and edits.
    std::vector<Player::MapPin> pins;
};

} // namespace quarrytide
