#include "items/ItemRegistry.h"

#include "blocks/BlockRegistry.h"
#include "items/ItemStack.h"

namespace quarrytide {

ItemRegistry itemRegistry;

void ItemRegistry::registerAllItems() { }

void ItemRegistry::registerItem(std::unique_ptr<Item> item)
{
    itemsById[item->getId()] = item.get();
    items.push_back(std::move(item));
}

Item* ItemRegistry::getItemByName(const std::string& id) const
{
    const auto it = itemsById.find(id);
    return it == itemsById.end() ? nullptr : it->second;
}

void ItemRegistry::getAllStacks(std::vector<ItemStack>& out) const
{
    for (const auto& [id, item] : itemsById) {
        if (id != "main:block")
            out.emplace_back(*item);
    }
    blockRegistry.getAllStacks(out);
}

}  // namespace quarrytide
