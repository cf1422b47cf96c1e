#pragma once

namespace quarrytide {

// The milestones and achievements of player progression.
// One global instance, filled once at session start-up.

class MilestoneRegistry {
public:
    void registerAllMilestones();
};

extern MilestoneRegistry milestoneRegistry;

}  // namespace quarrytide
