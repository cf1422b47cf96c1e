#pragma once

namespace quarrytide {

// Which items burn as fuel, and for how long.
// One global instance, filled once at session start-up.

class FuelRuleRegistry {
public:
    void registerAllRules();
    void shutdown();
};

extern FuelRuleRegistry fuelRuleRegistry;

}  // namespace quarrytide
