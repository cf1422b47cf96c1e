#include "worldgen/WorldTypeRegistry.h"

WorldTypeRegistry worldTypeRegistry;

void WorldTypeRegistry::registerAllWorldTypes() { }
