#include "items/MaceratorRuleRegistry.h"

MaceratorRuleRegistry maceratorRuleRegistry;

void MaceratorRuleRegistry::registerAllRules() { }
void MaceratorRuleRegistry::shutdown() { }
