/*
 * Builds a map kind with a fixed map level and single-item stacks.
 */
#include "items/NavItem.h"

namespace quarrytide {

NavItem::NavItem(std::string id, std::string displayName, Material& material, IEquipment::MapLevel mapLevel)
    : BasicItem(std::move(id), std::move(displayName), material)
    , mapLevel(mapLevel)
{
    setMaxStackSize(1);
}

} // namespace quarrytide
