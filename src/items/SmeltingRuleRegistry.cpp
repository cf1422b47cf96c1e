#include "items/SmeltingRuleRegistry.h"

namespace quarrytide {

SmeltingRuleRegistry smeltingRuleRegistry;

void SmeltingRuleRegistry::registerAllRules() { }
void SmeltingRuleRegistry::shutdown() { }

}  // namespace quarrytide
