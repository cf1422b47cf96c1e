/*
 * Gives the progress tests milestones of known shape, so that expected bits and messages do not
 * hang on the catalogue's contents. Each constructor lists its achievements by index, and that
 * index is also the bit set in a player's progress. Tests call registerMilestones first and then
 * refer to a milestone through its ID.
 */
#pragma once
// Milestones for the progress tests, registered in the global registry beside the catalogue:
// four achievements in a chain, one without achievements, and one that depends on both.

#include <string>

#include "entities/Milestone.h"
#include "entities/MilestoneCatalogue.h"
#include "entities/MilestoneRegistry.h"
#include "foundation/Material.h"

namespace quarrytide {

namespace progressTest {

class FourSteps : public Milestone {
public:
    // Being static inline, the ID has one definition however many test files include this header.
    static inline const std::string ID = "test:fourSteps";

    FourSteps()
        : Milestone(Material::stoneAgeIcon, Material::stoneAgeIcon, "Four Steps")
    {
        addAchievement(0, Material::pebble, Material::pebble, "Step one", "");
        addAchievement(1, Material::stick, Material::stick, "Step two", "");
        // The trailing 0 and 1 are the indices of the steps this one builds on; step four names 2
        // in the same way. Steps one and two name none, so either can be granted first.
        addAchievement(2, Material::chisel, Material::chisel, "Step three", "", 0, 1);
        addAchievement(3, Material::tinOreIcon, Material::tinIngot, "Step four", "", 2);
    }
};

class NoSteps : public Milestone {
public:
    static inline const std::string ID = "test:noSteps";

    NoSteps()
        : Milestone(Material::brick, Material::brick, "No Steps")
    {
    }
};

class AfterBoth : public Milestone {
public:
    static inline const std::string ID = "test:afterBoth";

    AfterBoth()
        : Milestone(Material::brick, Material::brick, "After Both")
    {
        addAchievement(0, Material::brick, Material::brick, "Pick up a block", "");
        dependsOn(NoSteps::ID);
        dependsOn(FourSteps::ID);
    }
};

inline void registerMilestones()
{
    // The initialiser of a local static runs once per process, so each fixture can call this
    // function without registering a milestone twice.
    static const bool registered = [] {
        milestoneRegistry.registerAllMilestones();
        milestoneRegistry.registerMilestone<FourSteps>();
        milestoneRegistry.registerMilestone<NoSteps>();
        milestoneRegistry.registerMilestone<AfterBoth>();
        return true;
    }();
    (void)registered;
}

} // namespace progressTest

} // namespace quarrytide
