#include "items/Item.h"

#include "items/ItemStack.h"

namespace quarrytide {

Item::Item(std::string id)
    : id(std::move(id))
{
}

void Item::onUse(LocalWorld&, IWorldActor&, ItemStack&, glm::ivec3, Side) { }

bool Item::canMerge(ItemStack& a, ItemStack& b) { return a.item == b.item; }

StatelessItem::StatelessItem(std::string id, std::string displayName)
    : Item(std::move(id))
    , displayName(std::move(displayName))
{
}

void StatelessItem::serializeState(std::vector<uint8_t>& out, const ItemStack&) { out.push_back(0); }

size_t StatelessItem::deserializeState(const uint8_t*, size_t, ItemStack&) { return 1; }

void StatelessItem::copyState(ItemStack&, const ItemStack&) { }

void StatelessItem::destroyState(void*) { }

bool StatelessItem::isStateEqual(ItemStack&, ItemStack&) { return true; }

std::string StatelessItem::getDisplayName(ItemStack&) { return displayName; }

}  // namespace quarrytide
