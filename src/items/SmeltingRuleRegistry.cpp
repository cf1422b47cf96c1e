#include "items/SmeltingRuleRegistry.h"

SmeltingRuleRegistry smeltingRuleRegistry;

void SmeltingRuleRegistry::registerAllRules() { }
void SmeltingRuleRegistry::shutdown() { }
