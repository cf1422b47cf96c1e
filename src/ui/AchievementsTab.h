#pragma once
// The "Achievements" page of the pause menu: the milestone graph, a milestone's achievement
// graph, or one achievement's page, with a breadcrumb header ("Milestones" >> milestone >>
// achievement) whose earlier parts lead back. The selection lives in the process-wide state
// cache, so it survives closing and reopening the menu, even in another world. It only reads the
// player's progress and the milestone registry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/Containers.h"

namespace quarrytide {

class Player;

class AchievementsTab : public CompoundWidget {
public:
    struct State {
        // Empty for the milestone graph.
        std::optional<std::string> selectedMilestone;
        // Only meaningful while a milestone is selected.
        std::optional<int32_t> selectedAchievement;
    };
    static constexpr const char* stateKey = "/escape-menu/achievements-tab";

    explicit AchievementsTab(std::shared_ptr<Player> player);
    ~AchievementsTab() override;

    const State& getState() const { return *state; }

private:
    std::shared_ptr<State> state;
};

} // namespace quarrytide
