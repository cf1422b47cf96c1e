/*
 * Tests the table that maps a trigger name to a grant, which is a milestone ID and an achievement
 * index. Raising a name looks up its grant, sets the bit of that index in the player's progress
 * and adds chat lines, so the tests read progress and chat to see what happened. Two tests fill a
 * registry of their own, while the last works through the global one because a block item raises
 * its triggers there.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/kinds/LogBlock.h"
#include "entities/PlayerFixture.h"
#include "entities/PlayerTriggerRegistry.h"
#include "entities/ProgressTestMilestones.h"
#include "items/BlockItem.h"

namespace quarrytide {

using namespace playerTest;
using Grant = PlayerTriggerRegistry::Grant;

namespace {
class PlayerTriggers : public ::testing::Test {
protected:
    // Grants refer to milestones by ID, so the milestones have to be registered before a test
    // raises a trigger.
    PlayerTriggers() { progressTest::registerMilestones(); }

    std::vector<std::string> chatTexts() const
    {
        std::vector<std::string> texts;
        for (const Player::ChatEntry& entry : player->getChatLines())
            texts.push_back(entry.text);
        return texts;
    }

    BlockWorld world;
    std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
};
} // namespace

TEST_F(PlayerTriggers, TheCatalogueRowsWithOneWoodRowPerLogKind)
{
    // A local block registry keeps the result independent of the game's own blocks: two log kinds
    // must give two wood rows, and the plain block none.
    BlockRegistry blocks;
    blocks.registerBlock<AirBlock>("main:air");
    blocks.registerBlock<LogBlock>("main:oakLog", "Oak Log", "oak", "main:oakSapling");
    blocks.registerBlock<PlainBlock>("main:notALog", 1.0f);
    blocks.registerBlock<LogBlock>("main:cactusLog", "Cactus Log", "cactus", "");
    PlayerTriggerRegistry triggers;
    triggers.registerAllTriggers(blocks);

    const std::vector<std::pair<std::string, Grant>> expected {
        { "main:ItemCollected::main:stick", { "main:StoneAge", 1 } },
        { "main:BlockCollected::main:pebble", { "main:StoneAge", 0 } },
        { "main:BlockCollected::main:stone", { "main:StoneAge", 3 } },
        { "main:BlockCollected::main:stoneTinOre", { "main:BronzeAge", 2 } },
        { "main:BlockCollected::main:stoneCopperOre", { "main:BronzeAge", 3 } },
        { "main:BlockCollected::main:oakLog", { "main:Carpentry", 1 } },
        { "main:BlockCollected::main:cactusLog", { "main:Carpentry", 1 } },
    };
    for (const auto& [name, grant] : expected) {
        ASSERT_NE(triggers.find(name), nullptr) << name;
        EXPECT_EQ(*triggers.find(name), grant) << name;
    }
    // With the size equal and each expected name found, there can be no further row, such as one
    // for main:notALog.
    EXPECT_EQ(triggers.getGrants().size(), expected.size());

    // Any log kind grants the wood achievement, once.
    triggers.raise(*player, "main:BlockCollected::main:cactusLog");
    // Achievement index 1 is stored as bit 1, hence 0b010.
    EXPECT_EQ(player->progress["main:Carpentry"], 0b010u);
    // Taken after the first grant: the second log kind leads to the same achievement and must not
    // announce it again, and the plain block has no row at all.
    const size_t lines = player->getChatLines().size();
    triggers.raise(*player, "main:BlockCollected::main:oakLog");
    triggers.raise(*player, "main:BlockCollected::main:notALog");
    EXPECT_EQ(player->progress["main:Carpentry"], 0b010u);
    EXPECT_EQ(player->getChatLines().size(), lines);
}

TEST_F(PlayerTriggers, ANameRegisteredAgainGrantsTheSecondAndUnknownNamesNothing)
{
    PlayerTriggerRegistry triggers;
    triggers.when("test:event", progressTest::FourSteps::ID, 0);
    triggers.when("test:event", progressTest::FourSteps::ID, 1);
    EXPECT_EQ(*triggers.find("test:event"), (Grant { progressTest::FourSteps::ID, 1 }));
    triggers.raise(*player, "test:unknown");
    // Looks at the whole progress, so an unknown name may not even leave an entry with no bits
    // set.
    EXPECT_TRUE(player->progress.empty());
    triggers.raise(*player, "test:event");
    // Only bit 1 is set: the later registration replaced index 0 and did not add to it.
    EXPECT_EQ(player->progress[progressTest::FourSteps::ID], 0b10u);
    EXPECT_EQ(triggers.find("test:unknown"), nullptr);
}

// The block item's own trigger comes first; only the block trigger has a catalogue row.
TEST_F(PlayerTriggers, CollectingAPebbleRaisesTheItemThenTheBlockTrigger)
{
    playerTriggerRegistry.registerAllTriggers();
    // Adds a row for the item trigger, which the catalogue lacks, so that both triggers leave a
    // trace in chat. The row stays in the global registry after this test.
    playerTriggerRegistry.when("main:ItemCollected::test:blockItem", progressTest::AfterBoth::ID, 0);
    BlockItem blockItem("test:blockItem");
    // The name is what matters, since the trigger name is made from it and must match the
    // catalogue row for main:pebble.
    PlainBlock pebble("main:pebble", 1.0f);
    ItemStack stack(blockItem, 1);
    blockItem.setBlockInStack(stack, pebble);
    blockItem.onCollectedBy(*player, stack);
    // The order of the lines proves the order of the triggers. After Both has a single
    // achievement, so unlocking it completes the milestone at once, even though this new player
    // has done nothing in Four Steps, on which it depends.
    EXPECT_EQ(chatTexts(),
        (std::vector<std::string> { Player::achievementUnlockedText("Pick up a block"),
            Player::milestoneCompletedText("After Both"), Player::achievementUnlockedText("Collect a pebble") }));
    EXPECT_EQ(player->progress[StoneAgeMilestone::ID], 0b1u);
}

} // namespace quarrytide
