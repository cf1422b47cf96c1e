#pragma once
// One crafting recipe: a fixed list of input stacks made into one output stack, taken from and
// put into a player's inventory, offered from a crafting level upwards. A recipe's id is its
// registration index in itemRecipeRegistry; client and server name recipes by it.

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

class ItemFilterByName;
class Player;

class ItemRecipe {
public:
    // The crafting places, each offering every recipe up to its own level.
    enum class Level : int32_t {
        PlayerInventory = 0,
        ConstructionTable = 1,
        EngineeringTable = 2,
    };

    // The recipe's data proper.
    struct Identity {
        template <typename... Inputs>
        requires(sizeof...(Inputs) >= 1 && sizeof...(Inputs) <= 6 && (std::same_as<Inputs, ItemStack> && ...))
            Identity(uint32_t id, Level level, ItemStack output, Inputs... inputs)
            : id(id)
            , level(level)
            , output(std::move(output))
            , inputs { std::move(inputs)... }
        {
        }

        uint32_t id;
        Level level;
        ItemStack output;
        std::vector<ItemStack> inputs;
    };

    template <typename... Inputs>
    requires(sizeof...(Inputs) >= 1 && sizeof...(Inputs) <= 6 && (std::same_as<Inputs, ItemStack> && ...))
        ItemRecipe(uint32_t id, Level level, ItemStack output, Inputs... inputs)
        : identity(id, level, std::move(output), std::move(inputs)...)
    {
    }
    virtual ~ItemRecipe() = default;
    ItemRecipe(const ItemRecipe&) = delete;
    ItemRecipe& operator=(const ItemRecipe&) = delete;

    // Crafting the recipe grants this achievement of the milestone; the recipe itself comes back
    // so that the call follows a registration.
    ItemRecipe& withAchievement(std::string milestoneId, int achievement);

    // Whether a place of that level offers the recipe.
    bool isOfferedAt(Level level) const { return static_cast<int32_t>(identity.level) <= static_cast<int32_t>(level); }
    // Whether the player carries every input outside the equipment slots (inputs of one kind
    // counted together) and has room for the output where insertStack would put it. The room
    // that taking the inputs would free is not counted.
    bool canBeMade(Player& player);
    // Crafts once: grants the achievement, takes each input from the lowest carrying slots up
    // (never from the equipment slots) and inserts the output with IInventory::insertStack.
    // Checks nothing: callers ask isOfferedAt and canBeMade first (ItemRecipeRegistry::craft).
    void make(Player& player);
    // Whether an input, or else the output, has a display name that holds the query, ignoring case.
    bool matchesQuery(std::string query);
    bool matches(ItemFilterByName& filter);

    // Empty when crafting grants no achievement.
    std::string achievementMilestone;
    int achievementId = 0;
    Identity identity;

private:
    // The items in the slots below the equipment slots that like accepts.
    static int countCarriedItems(Player& player, ItemStack& like);
    void takeInput(Player& player, const ItemStack& input);
};

} // namespace quarrytide
