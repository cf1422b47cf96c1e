#include "items/FuelRuleRegistry.h"

FuelRuleRegistry fuelRuleRegistry;

void FuelRuleRegistry::registerAllRules() { }
void FuelRuleRegistry::shutdown() { }
