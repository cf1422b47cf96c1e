/*
 * Pins the content of the registered milestones: their names, order, icons and description texts.
 * Each test starts from a registry of its own, filled by the fixture's constructor, and looks
 * milestones up by id. Depths come from the registry's graphs, while masks, prerequisites and
 * texts come from the milestones themselves. A deliberate change to the catalogue therefore has to
 * be repeated in the tables here.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/MilestoneCatalogue.h"
#include "entities/MilestoneRegistry.h"
#include "foundation/Color.h"
#include "foundation/ColorEscape.h"
#include "foundation/Material.h"

namespace quarrytide {

namespace {
class MilestoneCatalogue : public ::testing::Test {
protected:
    MilestoneCatalogue() { registry.registerAllMilestones(); }

    const Milestone& milestone(const std::string& id) const
    {
        const Milestone* const found = registry.getMilestone(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    // The depths of the milestone's achievements, ids ascending.
    std::vector<int32_t> achievementDepths(const std::string& id) const
    {
        // Joins two sources: the ids come from the milestone and the depths from its graph. The
        // lookup with at() throws if an achievement has no node there.
        std::vector<int32_t> depths;
        const auto& nodes = registry.getAchievementGraph(id).getNodes();
        for (const auto& [achievementId, achievement] : milestone(id).getAchievements())
            depths.push_back(nodes.at(achievementId).depth);
        return depths;
    }

    // The colour escapes of a text, in order: each the byte 7 and six digits.
    static std::vector<std::string> escapesIn(const std::string& text)
    {
        std::vector<std::string> escapes;
        // Each search resumes one character after the last marker. An escape cut off by the end of
        // the text comes out shorter than 7 characters and so fails the comparison.
        for (size_t at = text.find('\a'); at != std::string::npos; at = text.find('\a', at + 1))
            escapes.push_back(text.substr(at, 7));
        return escapes;
    }

    MilestoneRegistry registry;
};
} // namespace

TEST_F(MilestoneCatalogue, ThreeMilestonesInAChainWithTheirMasksAndDepths)
{
    std::vector<std::string> ids;
    for (const auto& [id, registered] : registry.getMilestones())
        ids.push_back(id);
    // Sorted first, so the check does not depend on the order in which the registry lists its
    // milestones.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "main:BronzeAge", "main:Carpentry", "main:StoneAge" }));

    struct Row {
        std::string id;
        std::string name;
        uint64_t mask;
        int32_t depth;
        std::vector<int32_t> achievementDepths;
        std::vector<std::string> dependencies;
    };
    // The mask has one bit for each achievement: 0xF stands for ids 0 to 3, 0x7 for 0 to 2. Depth
    // counts the steps from an entry without prerequisites, so Stone Age's 0, 0, 1, 2 means two
    // open from the start and a chain of two behind them.
    const Row rows[] = {
        { "main:StoneAge", "Stone Age", 0xF, 0, { 0, 0, 1, 2 }, {} },
        { "main:Carpentry", "Carpentry", 0x7, 1, { 0, 1, 2 }, { "main:StoneAge" } },
        { "main:BronzeAge", "Bronze age", 0xF, 2, { 0, 0, 1, 1 }, { "main:Carpentry" } },
    };
    for (const Row& row : rows) {
        // Adds the id to each failure in this pass, as the rows share the same checks.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(milestone(row.id).getName(), row.name);
        EXPECT_EQ(milestone(row.id).getAchievementMask(), row.mask);
        EXPECT_EQ(registry.getMilestoneGraph().getNodes().at(row.id).depth, row.depth);
        EXPECT_EQ(achievementDepths(row.id), row.achievementDepths);
        EXPECT_EQ(milestone(row.id).getDependencies(), row.dependencies);
    }
    // The prerequisites checked next are both at depth 0, which puts the achievement that needs
    // them at depth 1.
    EXPECT_EQ(milestone(CarpentryMilestone::ID).getAchievements().size(), 3u);
    EXPECT_EQ(milestone(BronzeAgeMilestone::ID).getAchievement(BronzeAgeMilestone::MineCopperOre)->prerequisites,
        (std::vector<int32_t> { 0, 1 }));
}

// Compares addresses, not contents: an achievement must hand out the very material object named in
// the row. Rows with the same material twice stand for icons that look alike before and after
// completion.
TEST_F(MilestoneCatalogue, IconsSwitchFromTodoToDone)
{
    struct Row {
        std::string milestone;
        int32_t id;
        const Material* todo;
        const Material* done;
    };
    const Row rows[] = {
        { BronzeAgeMilestone::ID, 1, &Material::stonePotIconTodo, &Material::stonePotIconDone },
        { BronzeAgeMilestone::ID, 2, &Material::tinOreIcon, &Material::tinIngot },
        { BronzeAgeMilestone::ID, 3, &Material::copperOreIcon, &Material::copperIngot },
        { StoneAgeMilestone::ID, 0, &Material::pebble, &Material::pebble },
        { CarpentryMilestone::ID, 2, &Material::badAvatar, &Material::badAvatar },
    };
    for (const Row& row : rows) {
        const Milestone::Achievement& achievement = *milestone(row.milestone).getAchievement(row.id);
        EXPECT_EQ(&achievement.icon(false), row.todo) << row.milestone << " " << row.id;
        EXPECT_EQ(&achievement.icon(true), row.done) << row.milestone << " " << row.id;
    }
    EXPECT_EQ(&milestone(BronzeAgeMilestone::ID).getIcon(true), &Material::bronzeIngot);
}

// An emphasised word is a colour escape, the word, and a white escape that ends the emphasis. The
// texts are compared byte for byte, so spacing, bullets and final line breaks count too.
TEST_F(MilestoneCatalogue, DescriptionsMarkEachEmphasisedWordAndRestoreWhite)
{
    const std::string item = colorstr(Color::itemEmphasis);
    const std::string menu = colorstr(Color::menuEmphasis);
    const std::string action = colorstr(Color::actionEmphasis);
    const std::string white = colorstr(glm::vec4(1.0f));
    // The escape is the byte 7 and two hex digits for each of red, green and blue. White's four
    // channels of 1 give only six digits, so alpha is left out.
    EXPECT_EQ(item, "\affb200");
    EXPECT_EQ(white, "\affffff");

    const std::string& chisel = milestone(StoneAgeMilestone::ID).getAchievement(2)->description;
    // Five emphasised words, each closed by white, make ten escapes: three items, one menu and one
    // action.
    EXPECT_EQ(escapesIn(chisel),
        (std::vector<std::string> { item, white, item, white, item, white, menu, white, action, white }));
    // The bullet takes 3 bytes in UTF-8, so with the space the prefix is 4 chars long.
    EXPECT_EQ(chisel.substr(0, 4), "● ");
    // This text ends without a line break, unlike the two compared in full below, which end with
    // one.
    EXPECT_NE(chisel.back(), '\n');

    EXPECT_EQ(milestone(BronzeAgeMilestone::ID).getAchievement(1)->description,
        "● Collect " + item + "12 stone" + white + " and " + item + "16 sticks" + white + ".\n● Select the " + item
            + "Construction Table" + white
            + " in the sidebar.\n● Right-click on a block to place the table.\n● Right-click the placed construction "
              "table block to open it.\n● You'll now see more items you can construct.\n● "
            + action + "Construct" + white + " the " + item + "Stone Pot" + white + ".\n");
    EXPECT_EQ(milestone(BronzeAgeMilestone::ID).getAchievement(3)->description,
        "● Select the " + item + "Stone Pickaxe" + white + " in the sidebar.\n● Find " + item + "Copper Ore" + white
            + " underground and collect it.\n");
    // Twelve escapes are six emphasised words with their returns to white.
    EXPECT_EQ(escapesIn(milestone(CarpentryMilestone::ID).getAchievement(2)->description).size(), 12u);
}

} // namespace quarrytide
