#include "items/ItemRecipeRegistry.h"

ItemRecipeRegistry itemRecipeRegistry;

void ItemRecipeRegistry::registerAllRecipies() { }
void ItemRecipeRegistry::shutdown() { }
