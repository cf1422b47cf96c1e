#pragma once
// The map screen of a map panel: a title bar with a back button over two tabs, "Map" (the tools
// the map level offers beside the map) and, from the paper map on, "Pins" (each pin with a
// visibility switch, its name and a delete button). The pin actions belong to the caller (the map
// panel's commands); the menu itself changes a pin only through the visibility switches. The
// pan tool is current each time a menu is built.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "entities/Player.h"
#include "items/IEquipment.h"
#include "ui/Containers.h"
#include "ui/TabList.h"

namespace quarrytide {

class MapTool;
class Material;
class World;

class MapMenu : public CompoundWidget {
public:
    using OnBack = std::function<void()>;
    using OnPlacePin = std::function<void(const std::string&, glm::ivec2)>;
    using OnSetPinSwitch = std::function<void(uint32_t, bool)>;
    using OnDeletePin = std::function<void(uint32_t)>;

    // The map view draws the world around the player; both, and pins, the player's list (or the
    // panel's mirror of it), must outlive the menu.
    MapMenu(OnBack onBack, World& world, Player& player, IEquipment::MapLevel level, std::vector<Player::MapPin>& pins,
        OnPlacePin onPlacePin, OnSetPinSwitch onSetPinSwitch, OnDeletePin onDeletePin);
    ~MapMenu() override;

    // The "Map" tab's icon by level: alert, carved, paper and cheat map.
    static const Material& getLevelIcon(IEquipment::MapLevel level);
    // Null below the paper map. The list is made again only when the number of pins changes, so
    // its rows are numbered from 0 after every removal.
    static TabList::Page* makePinsPage(OnSetPinSwitch onSetPinSwitch, OnDeletePin onDeletePin,
        IEquipment::MapLevel level, std::vector<Player::MapPin>& pins);
    // A switch writing pin i's visible flag and then calling onSetPinSwitch, its icon, its name,
    // and a button calling onDeletePin with i.
    static Widget* makePinRow(
        OnSetPinSwitch onSetPinSwitch, OnDeletePin onDeletePin, std::vector<Player::MapPin>& pins, uint32_t i);

    MapTool* getCurrentTool() const { return currentTool; }

private:
    // The tool box sets it and the view reads it; both hold a reference to it.
    MapTool* currentTool;
};

} // namespace quarrytide
