#pragma once

namespace quarrytide {

// The player triggers that drive progression.
// One global instance, filled once at session start-up.

class PlayerTriggerRegistry {
public:
    void registerAllTriggers();
};

extern PlayerTriggerRegistry playerTriggerRegistry;

}  // namespace quarrytide
