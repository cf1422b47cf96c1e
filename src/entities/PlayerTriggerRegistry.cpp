#include "entities/PlayerTriggerRegistry.h"

namespace quarrytide {

PlayerTriggerRegistry playerTriggerRegistry;

void PlayerTriggerRegistry::registerAllTriggers() { }

}  // namespace quarrytide
