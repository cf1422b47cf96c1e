#include "items/ItemRegistry.h"

#include "foundation/Log.h"

namespace quarrytide {

ItemRegistry itemRegistry;

void ItemRegistry::registerAllItems() { }

void ItemRegistry::registerItem(std::unique_ptr<Item> item)
{
    const auto [it, inserted] = itemsById.emplace(item->getId(), item.get());
    if (!inserted)
        crash("Sanity check failed: item '" + item->getId() + "' registered twice");
    items.push_back(std::move(item));
}

Item* ItemRegistry::getItemByName(const std::string& id) const
{
    const auto it = itemsById.find(id);
    return it == itemsById.end() ? nullptr : it->second;
}

}  // namespace quarrytide
