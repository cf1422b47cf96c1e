#pragma once

namespace quarrytide {

// What the furnaces make of which input.
// One global instance, filled once at session start-up.

class SmeltingRuleRegistry {
public:
    void registerAllRules();
    void shutdown();
};

extern SmeltingRuleRegistry smeltingRuleRegistry;

}  // namespace quarrytide
