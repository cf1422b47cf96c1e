#pragma once

namespace quarrytide {

// The crafting recipes; a recipe's id is its registration index.
// One global instance, filled once at session start-up.

class ItemRecipeRegistry {
public:
    void registerAllRecipies();
    void shutdown();
};

extern ItemRecipeRegistry itemRecipeRegistry;

}  // namespace quarrytide
