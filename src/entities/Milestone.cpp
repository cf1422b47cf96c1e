/*
 * Keeps a milestone's achievements by id beside a mask of those ids, and gives the graph a
 * callback into that map, so depths must be worked out after the last achievement is stored.
 */
#include "entities/Milestone.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
// A lasting empty vector: the graph's callback returns a reference, and for an unknown id that
// could not refer to a temporary.
const std::vector<int32_t> noPrerequisites;
} // namespace

Milestone::Milestone(Material& todoIcon, Material& doneIcon, std::string name)
    : graph([this](const int32_t& id) -> const std::vector<int32_t>& {
        const Achievement* const achievement = getAchievement(id);
        return achievement ? achievement->prerequisites : noPrerequisites;
    })
    , todoIcon(todoIcon)
    , doneIcon(doneIcon)
    , name(std::move(name))
{
}

Milestone::~Milestone() = default;

void Milestone::storeAchievement(int32_t id, std::unique_ptr<Achievement> achievement)
{
    // A negative id would otherwise shift by a negative count.
    if (id < 0 || id >= maxAchievements)
        crash(formatString("Milestone::addAchivement: achievement ID must be less than 64, received $+", id));
    // The one is made 64 bits wide before the shift: ids 0 to 3 together give 15, while id 40
    // would be out of range for a plain int.
    achievementMask |= uint64_t(1) << id;
    achievements[id] = std::move(achievement);
}

void Milestone::dependsOn(std::string milestoneId) { dependencies.push_back(std::move(milestoneId)); }

void Milestone::computeGraph()
{
    for (const auto& [id, achievement] : achievements)
        graph.calculateNodeDepth(id);
}

const Milestone::Achievement* Milestone::getAchievement(int32_t id) const
{
    const auto found = achievements.find(id);
    return found == achievements.end() ? nullptr : found->second.get();
}

} // namespace quarrytide
