#include "items/MaceratorRuleRegistry.h"

namespace quarrytide {

MaceratorRuleRegistry maceratorRuleRegistry;

void MaceratorRuleRegistry::registerAllRules() { }
void MaceratorRuleRegistry::shutdown() { }

}  // namespace quarrytide
