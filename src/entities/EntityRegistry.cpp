#include "entities/EntityRegistry.h"

namespace quarrytide {

EntityRegistry entityRegistry;

void EntityRegistry::registerAllEntities() { }

}  // namespace quarrytide
