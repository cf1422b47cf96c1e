#include "items/ItemRegistry.h"

#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/ItemStack.h"

namespace quarrytide {

ItemRegistry itemRegistry;

void ItemRegistry::registerItem(std::unique_ptr<Item> item)
{
    const std::string& id = item->getId();
    // Two kinds under one id would leave every stack, recipe and rule made before the second
    // one holding a kind that no saved stack can name again; the catalogue is code, so a repeat
    // is its bug.
    if (!itemsById.emplace(id, item.get()).second)
        crash(formatString("Item '$+' is registered twice", id));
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
