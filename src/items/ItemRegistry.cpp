#include "items/ItemRegistry.h"

ItemRegistry itemRegistry;

void ItemRegistry::registerAllItems() { }
