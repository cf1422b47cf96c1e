#pragma once
// A milestone of the player's progress: a small tree of achievements, each with its icons, title,
// instructions and the achievements of the same milestone that must be done first, and the
// milestones that must be complete before this one can be worked on. The concrete milestones fill
// themselves in their constructors; everything here is fixed program data built at start-up.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "entities/ProgressGraph.h"

namespace quarrytide {

class Material;

class Milestone {
public:
    // Ids fit the player's 64-bit progress word of a milestone.
    static constexpr int32_t maxAchievements = 64;

    struct Achievement {
        Material& todoIcon;
        Material& doneIcon;
        std::string title;
        // Lines starting with "● ", separated by line feeds, with inline colour escapes.
        std::string description;
        std::vector<int32_t> prerequisites;

        Material& icon(bool done) const { return done ? doneIcon : todoIcon; }
    };

    Milestone(Material& todoIcon, Material& doneIcon, std::string name);
    // The registry owns the concrete milestones through this base.
    virtual ~Milestone();
    Milestone(const Milestone&) = delete;
    Milestone& operator=(const Milestone&) = delete;

    // Stores the achievement under id, replacing one already there, and sets its bit of the
    // mask. The prerequisites are ids of the concrete milestone's own enumeration. An id outside
    // 0 to 63 has no bit in the progress word and stops the program.
    template <typename... Prerequisites>
    void addAchievement(int32_t id, Material& todoIcon, Material& doneIcon, std::string title, std::string description,
        Prerequisites... prerequisites)
    {
        storeAchievement(id,
            std::make_unique<Achievement>(Achievement { todoIcon, doneIcon, std::move(title), std::move(description),
                { static_cast<int32_t>(prerequisites)... } }));
    }
    void dependsOn(std::string milestoneId);
    // Works out the depth of every achievement, ids ascending; called once the milestone is built.
    void computeGraph();

    // Null for an id that was never added.
    const Achievement* getAchievement(int32_t id) const;
    // Ids ascending.
    const std::map<int32_t, std::unique_ptr<Achievement>>& getAchievements() const { return achievements; }
    const std::vector<std::string>& getDependencies() const { return dependencies; }
    // Bit n set for every achievement id n.
    uint64_t getAchievementMask() const { return achievementMask; }
    const ProgressGraph<int32_t>& getGraph() const { return graph; }
    Material& getIcon(bool complete) const { return complete ? doneIcon : todoIcon; }
    const std::string& getName() const { return name; }

private:
    void storeAchievement(int32_t id, std::unique_ptr<Achievement> achievement);

    std::map<int32_t, std::unique_ptr<Achievement>> achievements;
    std::vector<std::string> dependencies;
    uint64_t achievementMask = 0;
    ProgressGraph<int32_t> graph;
    Material& todoIcon;
    Material& doneIcon;
    const std::string name;
};

} // namespace quarrytide
