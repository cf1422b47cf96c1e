#include "items/ItemRecipeRegistry.h"

namespace quarrytide {

ItemRecipeRegistry itemRecipeRegistry;

void ItemRecipeRegistry::registerAllRecipies() { }
void ItemRecipeRegistry::shutdown() { }

}  // namespace quarrytide
