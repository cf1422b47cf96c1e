/*
 * Tests the graph that sorts nodes into layers by their prerequisites, the milestones that build
 * such a graph from their achievements, and the registry that hands milestones out by string id.
 * The graph tests supply prerequisites through a lookup over a local map, so the layering is
 * checked without a milestone. The milestone tests add achievements first and read depths only
 * after computeGraph. The death tests run their failing statement in a child process and match the
 * message it leaves.
 */
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/Milestone.h"
#include "entities/MilestoneRegistry.h"
#include "entities/ProgressGraph.h"
#include "foundation/Material.h"

namespace quarrytide {

namespace {
using Layers = std::map<int32_t, std::vector<int32_t>>;

// Achievements 0 and 1 stand alone, 2 needs both and 3 needs 2.
class DiamondMilestone : public Milestone {
public:
    enum { First, Second, Both, Last };
    static inline const std::string ID = "test:diamond";

    DiamondMilestone()
        : Milestone(Material::stoneAgeIcon, Material::stoneAgeIcon, "Diamond")
    {
        addAchievement(First, Material::pebble, Material::pebble, "first", "");
        addAchievement(Second, Material::stick, Material::stick, "second", "");
        // The trailing ids are the prerequisites, so the depths come out as 0, 0, 1 and 2.
        addAchievement(Both, Material::chisel, Material::chisel, "both", "", First, Second);
        addAchievement(Last, Material::tinOreIcon, Material::tinIngot, "last", "", Both);
    }
};

// A second kind under the same id, told apart by its name.
class OtherDiamondMilestone : public Milestone {
public:
    static inline const std::string ID = DiamondMilestone::ID;

    OtherDiamondMilestone()
        : Milestone(Material::basicAxe, Material::basicAxe, "Other")
    {
    }
};
} // namespace

TEST(ProgressGraph, ANodeEntersItsLayerAfterItsPrerequisitesInTheirOrder)
{
    const std::map<int32_t, std::vector<int32_t>> prerequisites { { 0, {} }, { 1, {} }, { 2, { 0, 1 } }, { 3, { 2 } } };
    // The explicit return type hands out the map's own vector, where a deduced one would return a
    // copy. The lambda captures by reference, so the map has to outlive the graph.
    ProgressGraph<int32_t> graph(
        [&](const int32_t& node) -> const std::vector<int32_t>& { return prerequisites.at(node); });
    // Asking for node 3 alone brings in all four: 0 and 1 have no prerequisites and get depth 0, 2
    // gets 1, and 3 gets 2.
    EXPECT_EQ(graph.calculateNodeDepth(3), 2);
    EXPECT_EQ(graph.getLayers(), (Layers { { 0, { 0, 1 } }, { 1, { 2 } }, { 2, { 3 } } }));
    // Asking again answers the stored depth without adding the node twice.
    EXPECT_EQ(graph.calculateNodeDepth(0), 0);
    EXPECT_EQ(graph.getLayers().at(0), (std::vector<int32_t> { 0, 1 }));
    EXPECT_EQ(graph.getNodes().size(), 4u);
}

TEST(ProgressGraphDeathTest, ACycleStopsTheProgram)
{
    const std::map<int32_t, std::vector<int32_t>> prerequisites { { 0, { 1 } }, { 1, { 0 } } };
    ProgressGraph<int32_t> graph(
        [&](const int32_t& node) -> const std::vector<int32_t>& { return prerequisites.at(node); });
    // Other tests of this program leave worker threads behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches only what the child writes to stderr, so the child first points its
    // stdout there. Doing this inside the statement leaves the parent's own output alone.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            graph.calculateNodeDepth(0);
        },
        "\\[CRASH\\] ProgressGraph: the prerequisites of 0 form a cycle");
}

TEST(Milestone, DepthsFollowThePrerequisitesAndTheMaskTheIds)
{
    DiamondMilestone milestone;
    milestone.computeGraph();
    const auto& nodes = milestone.getGraph().getNodes();
    std::vector<int32_t> depths;
    for (int32_t id = 0; id < 4; ++id)
        depths.push_back(nodes.at(id).depth);
    EXPECT_EQ(depths, (std::vector<int32_t> { 0, 0, 1, 2 }));
    EXPECT_EQ(milestone.getAchievementMask(), 0xFu);
    EXPECT_EQ(milestone.getAchievement(DiamondMilestone::Both)->prerequisites, (std::vector<int32_t> { 0, 1 }));
    EXPECT_EQ(milestone.getAchievement(4), nullptr);
}

TEST(Milestone, AddingAnIdAgainKeepsTheSecondRecordAndTheMask)
{
    DiamondMilestone milestone;
    milestone.addAchievement(1, Material::brick, Material::brick, "again", "new", DiamondMilestone::First);
    // Id 1 had no prerequisites before, so finding 0 among them below shows that the whole record
    // was replaced.
    const Milestone::Achievement* const replaced = milestone.getAchievement(1);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->title, "again");
    // Comparing addresses shows that the record refers to the material itself, not to a copy.
    EXPECT_EQ(&replaced->todoIcon, &Material::brick);
    EXPECT_EQ(replaced->prerequisites, (std::vector<int32_t> { 0 }));
    EXPECT_EQ(milestone.getAchievements().size(), 4u);
    EXPECT_EQ(milestone.getAchievementMask(), 0xFu);

    milestone.addAchievement(63, Material::brick, Material::brick, "top", "");
    // Id 63 is the highest allowed and sets the top bit, which joins the low four bits 0xF of ids
    // 0 to 3.
    EXPECT_EQ(milestone.getAchievementMask(), 0x800000000000000Fu);
}

// Ids outside 0 to 63 have no bit in a progress word; a negative one must not shift by a
// negative count either.
TEST(MilestoneDeathTest, AnIdOutsideTheProgressWordStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Where a shift count is taken modulo 64, -1 would land on bit 63, and both 64 and -64 on bit
    // 0, which is a valid place for another achievement.
    for (const int32_t id : { -1, 64, -64 }) {
        EXPECT_DEATH(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                DiamondMilestone milestone;
                milestone.addAchievement(id, Material::brick, Material::brick, "out", "");
            },
            "Milestone::addAchivement: achievement ID must be less than 64, received " + std::to_string(id));
    }
}

TEST(MilestoneRegistry, UnknownIdsAreNullAndARegistrationReplacesTheFirst)
{
    MilestoneRegistry registry;
    EXPECT_EQ(registry.getMilestone("test:diamond"), nullptr);
    registry.registerMilestone<DiamondMilestone>();
    ASSERT_NE(registry.getMilestone("test:diamond"), nullptr);
    EXPECT_EQ(registry.getMilestone("test:diamond")->getName(), "Diamond");
    registry.registerMilestone<OtherDiamondMilestone>();
    EXPECT_EQ(registry.getMilestone("test:diamond")->getName(), "Other");
    // Both kinds share one id, so the second registration takes over the entry instead of adding
    // another.
    EXPECT_EQ(registry.getMilestones().size(), 1u);
    EXPECT_EQ(registry.getMilestone("test:other"), nullptr);
}

} // namespace quarrytide
