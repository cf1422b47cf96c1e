#pragma once
// The crafting recipes in registration order; a recipe's id is its index, and client and server
// must register the same catalogue in the same order. One global instance, filled once at
// session start-up (after blocks and items) and only read afterwards, so it takes no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "items/ItemRecipe.h"

namespace quarrytide {

class BlockRegistry;
class ItemRegistry;
class Player;

class ItemRecipeRegistry {
public:
    // Registers the recipe catalogue (RecipeCatalogue.cpp) with its stacks made from the global
    // block and item registries.
    void registerAllRecipies();
    // The same catalogue with its stacks made from these registries.
    void registerAllRecipies(const BlockRegistry& blocks, const ItemRegistry& items);
    // Deletes every recipe, in id order; start-up's counterpart at exit. It runs while the item
    // kinds still live, since a recipe's stacks hand their states back to their kinds.
    void shutdown();

    // Creates T(id, level, output, inputs...) with the next id and keeps it.
    template <typename T = ItemRecipe, typename... Inputs>
    T* registerRecipe(ItemRecipe::Level level, ItemStack output, Inputs... inputs)
    {
        const auto id = static_cast<uint32_t>(recipes.size());
        auto recipe = std::make_unique<T>(id, level, std::move(output), std::move(inputs)...);
        T* const registered = recipe.get();
        recipes.push_back(std::move(recipe));
        return registered;
    }

    // The recipes offered at the level whose input or output names match the query, in id order.
    std::vector<ItemRecipe*> search(ItemRecipe::Level level, std::string query);
    // The recipe with that id, or null when there is none.
    ItemRecipe* getRecipeByID(uint32_t id) const;
    int getTotalRecipies() const { return static_cast<int>(recipes.size()); }

    // The crafting command of a place of that level: crafts the recipe once for the player when
    // the id names one, the place offers it and the player can make it. Whether it crafted.
    bool craft(Player& player, uint32_t id, ItemRecipe::Level level);

private:
    std::vector<std::unique_ptr<ItemRecipe>> recipes;
};

// Defined beside itemRegistry, so that it is destroyed before the item kinds its stacks hold.
extern ItemRecipeRegistry itemRecipeRegistry;

} // namespace quarrytide
