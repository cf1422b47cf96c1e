/*
 * Owns the milestones by id and has depths worked out on two levels, achievements within each
 * milestone and milestones among themselves. Before registerAllMilestones has run, getMilestone
 * finds nothing and getAchievementGraph stops the program.
 */
#include "entities/MilestoneRegistry.h"

#include <algorithm>

#include "entities/MilestoneCatalogue.h"
#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

MilestoneRegistry milestoneRegistry;

namespace {
// A dependency on an unregistered milestone is a broken catalogue.
Milestone& registeredMilestone(
    const std::unordered_map<std::string, std::unique_ptr<Milestone>>& milestones, const std::string& id)
{
    const auto found = milestones.find(id);
    if (found == milestones.end())
        crash(formatString("MilestoneRegistry: no milestone is registered as $+", id));
    return *found->second;
}
} // namespace

// The callback captures this and reads the map only when called, so the global instance can be
// constructed while still empty. The deleted copying keeps the captured pointer right.
MilestoneRegistry::MilestoneRegistry()
    : graph([this](const std::string& id) -> const std::vector<std::string>& {
        return registeredMilestone(milestones, id).getDependencies();
    })
{
}

void MilestoneRegistry::registerAllMilestones()
{
    registerMilestone<StoneAgeMilestone>();
    registerMilestone<CarpentryMilestone>();
    registerMilestone<BronzeAgeMilestone>();

    // Ids ascending, so milestones of equal depth always take the same places in their layer.
    std::vector<std::string> ids;
    for (const auto& [id, milestone] : milestones) {
        ids.push_back(id);
        milestone->computeGraph();
    }
    // The unordered map promises no order. Sorted, main:BronzeAge comes before main:Carpentry, on
    // which it depends, so all milestones have to be registered before the first depth is worked
    // out.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids)
        graph.calculateNodeDepth(id);
}

Milestone* MilestoneRegistry::getMilestone(const std::string& id) const
{
    const auto found = milestones.find(id);
    return found == milestones.end() ? nullptr : found->second.get();
}

const ProgressGraph<int32_t>& MilestoneRegistry::getAchievementGraph(const std::string& id) const
{
    return registeredMilestone(milestones, id).getGraph();
}

} // namespace quarrytide
