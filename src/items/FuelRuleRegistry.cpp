#include "items/FuelRuleRegistry.h"

namespace quarrytide {

FuelRuleRegistry fuelRuleRegistry;

void FuelRuleRegistry::registerAllRules() { }
void FuelRuleRegistry::shutdown() { }

}  // namespace quarrytide
