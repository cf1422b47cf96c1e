#pragma once
// The maps: worn, they let the player open the world map at their level (1 carved, 2 paper,
// 3 cheat; the world map decides what each level shows) and show a small map in a corner of the
// screen. Stateless; one map to a stack.

#include <string>

#include "items/IEquipment.h"
#include "items/Item.h"

namespace quarrytide {

class NavItem : public BasicItem, public IEquipment {
public:
    NavItem(std::string id, std::string displayName, Material& material, IEquipment::MapLevel mapLevel);

    MapLevel getMapLevel() override { return mapLevel; }

private:
    const MapLevel mapLevel;
};

} // namespace quarrytide
