#include "items/ItemRegistry.h"

#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemStack.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"

namespace quarrytide {

ItemRegistry itemRegistry;
// The registries whose recipes and rules hold stacks are defined here, after the item kinds:
// objects of one file are destroyed in the reverse order of their definitions, so at exit their
// stacks hand their states back while the kinds still live, also when a program ends without
// the shutdown calls. Objects of different files would be destroyed in an order nobody chose.
ItemRecipeRegistry itemRecipeRegistry;
FuelRuleRegistry fuelRuleRegistry;
MaceratorRuleRegistry maceratorRuleRegistry;
SmeltingRuleRegistry smeltingRuleRegistry;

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

} // namespace quarrytide
