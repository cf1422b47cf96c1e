/*
 * Owns the recipes, finds them by id or search text and crafts them on command. A recipe's
 * position in the list is its id, so none may be removed or reordered while ids are in use.
 */
#include "items/ItemRecipeRegistry.h"

#include "entities/Player.h"
#include "items/ItemFilter.h"

namespace quarrytide {

void ItemRecipeRegistry::shutdown()
{
    for (std::unique_ptr<ItemRecipe>& recipe : recipes)
        recipe.reset();
    recipes.clear();
}

std::vector<ItemRecipe*> ItemRecipeRegistry::search(ItemRecipe::Level level, std::string query)
{
    // One filter serves the whole search, so the query is lower-cased once.
    ItemFilterByName filter(query);
    std::vector<ItemRecipe*> found;
    for (const std::unique_ptr<ItemRecipe>& recipe : recipes) {
        if (recipe->isOfferedAt(level) && recipe->matches(filter))
            found.push_back(recipe.get());
    }
    return found;
}

ItemRecipe* ItemRecipeRegistry::getRecipeByID(uint32_t id) const
{
    return id < recipes.size() ? recipes[id].get() : nullptr;
}

bool ItemRecipeRegistry::craft(Player& player, uint32_t id, ItemRecipe::Level level)
{
    ItemRecipe* const recipe = getRecipeByID(id);
    // The null test has to come first, and make checks nothing itself, so the level and the
    // inventory are tested before it runs.
    if (!recipe || !recipe->isOfferedAt(level) || !recipe->canBeMade(player))
        return false;
    recipe->make(player);
    return true;
}

} // namespace quarrytide
