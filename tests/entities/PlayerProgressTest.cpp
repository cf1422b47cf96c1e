/*
 * Tests how a player's milestone progress is stored, announced, queried, saved and sent to a
 * client. Progress is one 64-bit word per milestone id, in which achievement n owns bit n. Calling
 * achieve sets the bit and, in the single-player fixture, writes chat lines for a registered
 * milestone, which chatTexts gathers for comparison. The queries read the same words. The last
 * test runs achieve in a server world instead and feeds the messages it sent to a client's copy of
 * the player.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/PlayerFixture.h"
#include "entities/ProgressTestMilestones.h"

namespace quarrytide {

using namespace playerTest;
using progressTest::AfterBoth;
using progressTest::FourSteps;
using progressTest::NoSteps;
using Lines = std::vector<std::string>;

namespace {
// Green, then gold for the title.
const std::string green = "\a00ff00";
const std::string gold = "\acccc19";

Lines chatTexts(const Player& player)
{
    Lines texts;
    for (const Player::ChatEntry& entry : player.getChatLines())
        texts.push_back(entry.text);
    return texts;
}

class PlayerProgress : public ::testing::Test {
protected:
    // Runs once per test, after world and player are built, so registerMilestones has to tolerate
    // repeated calls in one process.
    PlayerProgress() { progressTest::registerMilestones(); }

    BlockWorld world;
    // Declared after world because its initializer calls into it; members are built in declaration
    // order.
    std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
};
} // namespace

TEST_F(PlayerProgress, TheLastAchievementAnnouncesTheMilestoneAndARepeatIsSilent)
{
    // Bits 0 to 2 are already set, so achievement 3 turns 0b0111 into 0b1111 and fills the mask.
    // One call then gives two lines, the achievement before the milestone.
    player->progress[FourSteps::ID] = 0b0111;
    player->achieve(FourSteps::ID, 3);
    EXPECT_EQ(chatTexts(*player),
        (Lines { green + "ACHIEVEMENT UNLOCKED: " + gold + "Step four",
            green + "MILESTONE COMPLETED: " + gold + "Four Steps" }));
    for (const Player::ChatEntry& entry : player->getChatLines())
        EXPECT_EQ(entry.color, glm::vec3(1.0f));
    EXPECT_EQ(player->progress[FourSteps::ID], 0xFu);

    player->achieve(FourSteps::ID, 3);
    EXPECT_EQ(player->getChatLines().size(), 2u);
    // A single-player world sends nothing to other copies.
    EXPECT_TRUE(world.sent.empty());
}

TEST_F(PlayerProgress, AnAchievementShortOfTheMaskAnnouncesOnlyItself)
{
    player->achieve(StoneAgeMilestone::ID, StoneAgeMilestone::CollectPebble);
    EXPECT_EQ(chatTexts(*player), (Lines { green + "ACHIEVEMENT UNLOCKED: " + gold + "Collect a pebble" }));
    // The achievements page switches the icon with the bit.
    const Milestone::Achievement& pebble = *milestoneRegistry.getMilestone(StoneAgeMilestone::ID)->getAchievement(0);
    // Compares addresses, so icon has to return a reference to the member itself; an equal copy
    // would fail.
    EXPECT_EQ(&pebble.icon(player->hasCompletedAchievement(StoneAgeMilestone::ID, 0)), &pebble.doneIcon);
}

TEST_F(PlayerProgress, TheServerLinesNameThePlayer)
{
    EXPECT_EQ(Player::achievementUnlockedText("Mine tin ore", "alice"),
        green + "ACHIEVEMENT UNLOCKED by alice: " + gold + "Mine tin ore");
    EXPECT_EQ(Player::milestoneCompletedText("Bronze age", "alice"),
        green + "MILESTONE COMPLETED by alice: " + gold + "Bronze age");
}

TEST_F(PlayerProgress, QueriesReadTheProgressWord)
{
    player->progress[FourSteps::ID] = 0b0011;
    EXPECT_TRUE(player->hasCompletedAchievement(FourSteps::ID, 1));
    EXPECT_FALSE(player->hasCompletedAchievement(FourSteps::ID, 2));
    EXPECT_TRUE(player->isAchievementReachable(FourSteps::ID, 0));
    EXPECT_TRUE(player->isAchievementReachable(FourSteps::ID, 2));
    // With bits 0 and 1 set, achievement 2 is open but 3 is not, as bit 2 is still clear. A
    // finished achievement, such as 0, still counts as reachable.
    EXPECT_FALSE(player->isAchievementReachable(FourSteps::ID, 3));
    EXPECT_FALSE(player->hasCompletedMilestone(FourSteps::ID));

    // A mask of 0 is covered by any word; no dependencies means reachable.
    EXPECT_TRUE(player->hasCompletedMilestone(NoSteps::ID));
    EXPECT_TRUE(player->isMilestoneReachable(NoSteps::ID));
    EXPECT_TRUE(player->isMilestoneReachable(StoneAgeMilestone::ID));
    EXPECT_FALSE(player->isMilestoneReachable(AfterBoth::ID));
    player->progress[FourSteps::ID] = 0xF;
    EXPECT_TRUE(player->hasCompletedMilestone(FourSteps::ID));
    // AfterBoth opens once the FourSteps word covers its whole mask; the partial 0b0011 above was
    // not enough.
    EXPECT_TRUE(player->isMilestoneReachable(AfterBoth::ID));
}

TEST_F(PlayerProgress, AQueryAddsAZeroWordThatTheStateKeeps)
{
    EXPECT_FALSE(player->hasCompletedAchievement(CarpentryMilestone::ID, 0));
    // count does not insert a key, so the entry found here was added by the query.
    ASSERT_EQ(player->progress.count(CarpentryMilestone::ID), 1u);
    std::vector<uint8_t> record;
    player->serializeState(record);

    const auto restored = world.addPlayer(glm::dvec3(0.0));
    // The return value is the number of bytes read; equality means the whole record was used.
    ASSERT_EQ(restored->deserializeState(record.data(), record.size()), record.size());
    EXPECT_EQ(restored->progress, (std::unordered_map<std::string, uint64_t> { { CarpentryMilestone::ID, 0 } }));
}

TEST_F(PlayerProgress, ANegativeIdTakesItsBitModulo64)
{
    player->achieve("test:unregistered", -1);
    // -1 modulo 64 is 63, the top bit. The reduction has to come before the shift, since shifting
    // by a negative amount is undefined in C++. An unregistered milestone still stores its bit but
    // has no line to announce.
    EXPECT_EQ(player->progress["test:unregistered"], uint64_t(1) << 63);
    EXPECT_TRUE(player->hasCompletedAchievement("test:unregistered", 63));
    EXPECT_TRUE(player->getChatLines().empty());
}

TEST_F(PlayerProgress, AChatLineBeyondTheKeptHistoryDropsTheOldest)
{
    Lines expected;
    for (int line = 0; line <= static_cast<int>(Player::maxReceivedChatLines); ++line) {
        player->writeChat(formatString("line $+", line), glm::vec3(0.5f));
        if (line > 0)
            expected.push_back(formatString("line $+", line));
    }
    EXPECT_EQ(chatTexts(*player), expected);
}

namespace {
class ServerProgress : public localWorldTest::LocalWorldFixture {
protected:
    ServerProgress() { progressTest::registerMilestones(); }
};
} // namespace

// The server's copy writes nothing into its own chat here; it tells its client with message 12.
TEST_F(ServerProgress, AServerCopyTellsItsClient)
{
    createWorld();
    ServerWorld& server = openWorld<ServerWorld>();
    auto player = std::make_shared<Player>(server, "main:player", server.allocEntityId(), "alice");
    server.addEntity(player);
    player->achieve(FourSteps::ID, 2);
    player->achieve(FourSteps::ID, 2);
    // The repeated call adds no second message. The integer widths matter because the serialized
    // bytes are compared: a 32-bit type, the milestone id, then an 8-bit achievement id.
    EXPECT_EQ(server.sent, (std::vector<Message> { serialize(uint32_t { 12 }, FourSteps::ID, uint8_t { 2 }) }));
    EXPECT_TRUE(player->getChatLines().empty());

    BlockWorld client;
    client.local = false;
    const auto clientCopy = client.addPlayerCopy(player->getId(), glm::dvec3(0.0));
    deliver(server.sent, *clientCopy);
    // Achievement 2 arrives as 1 << 2, and handling the message adds no chat line on the client.
    EXPECT_EQ(clientCopy->progress[FourSteps::ID], 0b100u);
    EXPECT_TRUE(clientCopy->getChatLines().empty());
}

} // namespace quarrytide
