#pragma once

namespace quarrytide {

// What the macerator grinds each input into.
// One global instance, filled once at session start-up.

class MaceratorRuleRegistry {
public:
    void registerAllRules();
    void shutdown();
};

extern MaceratorRuleRegistry maceratorRuleRegistry;

}  // namespace quarrytide
