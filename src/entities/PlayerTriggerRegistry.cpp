#include "entities/PlayerTriggerRegistry.h"

PlayerTriggerRegistry playerTriggerRegistry;

void PlayerTriggerRegistry::registerAllTriggers() { }
