#include "entities/EntityRegistry.h"

EntityRegistry entityRegistry;

void EntityRegistry::registerAllEntities() { }
