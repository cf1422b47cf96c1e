#pragma once
// The milestones of player progression by id, and the graph of their dependencies. One global
// instance, filled once at session start-up and only read afterwards.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "entities/Milestone.h"
#include "entities/ProgressGraph.h"

namespace quarrytide {

class MilestoneRegistry {
public:
    MilestoneRegistry();
    MilestoneRegistry(const MilestoneRegistry&) = delete;
    MilestoneRegistry& operator=(const MilestoneRegistry&) = delete;

    // Builds a T and stores it under T::ID, replacing one registered there before.
    template <typename T> void registerMilestone() { milestones[T::ID] = std::make_unique<T>(); }
    // Registers the catalogue, then works out the depths of every milestone's achievements and
    // of the milestones themselves.
    void registerAllMilestones();

    // Null for an unknown id.
    Milestone* getMilestone(const std::string& id) const;
    // The achievement graph of a registered milestone.
    const ProgressGraph<int32_t>& getAchievementGraph(const std::string& id) const;
    const ProgressGraph<std::string>& getMilestoneGraph() const { return graph; }
    const std::unordered_map<std::string, std::unique_ptr<Milestone>>& getMilestones() const { return milestones; }

private:
    std::unordered_map<std::string, std::unique_ptr<Milestone>> milestones;
    ProgressGraph<std::string> graph;
};

extern MilestoneRegistry milestoneRegistry;

} // namespace quarrytide
