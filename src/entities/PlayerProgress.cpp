// The player's progress: which achievements of which milestones it has, and their announcement.

#include "entities/Player.h"

#include "entities/Milestone.h"
#include "entities/MilestoneRegistry.h"
#include "foundation/Color.h"
#include "foundation/ColorEscape.h"
#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
// Bit (id mod 64) of the progress word; an id below 0 wraps like the modulus, never shifting by
// a negative count.
uint64_t achievementBit(int id) { return uint64_t(1) << (static_cast<unsigned>(id) % 64u); }

// Extra bits in the word do no harm: 0b1011 covers mask 0b0011 but not 0b0111. A mask of 0 is
// covered by any word.
bool coversMask(uint64_t word, uint64_t mask) { return (word & mask) == mask; }

constexpr glm::vec3 announcementColor { 1.0f, 1.0f, 1.0f };

// "<green>EVENT: <gold>subject", with " by <name>" after the event on a server.
std::string progressAnnouncement(const char* event, const std::string* playerName, const std::string& subject)
{
    const std::string by = playerName ? formatString(" by $+", *playerName) : std::string();
    return formatString(
        "$+$+$+: $+$+", colorstr(Color::positiveStat), event, by, colorstr(Color::progressDone), subject);
}
} // namespace

std::string Player::achievementUnlockedText(const std::string& title)
{
    return progressAnnouncement("ACHIEVEMENT UNLOCKED", nullptr, title);
}

std::string Player::achievementUnlockedText(const std::string& title, const std::string& playerName)
{
    return progressAnnouncement("ACHIEVEMENT UNLOCKED", &playerName, title);
}

std::string Player::milestoneCompletedText(const std::string& milestoneName)
{
    return progressAnnouncement("MILESTONE COMPLETED", nullptr, milestoneName);
}

std::string Player::milestoneCompletedText(const std::string& milestoneName, const std::string& playerName)
{
    return progressAnnouncement("MILESTONE COMPLETED", &playerName, milestoneName);
}

// Only the id modulo 64 counts, so ids 1 and 65 answer alike. The catalogue is not consulted: a
// bit set for an unknown milestone still reads as completed.
bool Player::hasCompletedAchievement(const std::string& milestoneId, int id)
{
    return (progress[milestoneId] & achievementBit(id)) != 0;
}

// Tests the prerequisites alone: an achievement already held can still pass, and the milestone's
// own dependencies are left to isMilestoneReachable.
bool Player::isAchievementReachable(const std::string& milestoneId, int id)
{
    const uint64_t word = progress[milestoneId];
    const Milestone* const milestone = milestoneRegistry.getMilestone(milestoneId);
    const Milestone::Achievement* const achievement = milestone ? milestone->getAchievement(id) : nullptr;
    if (!achievement)
        return false;
    // Prerequisites are ids within the same milestone, as they are tested against its one word; an
    // empty list passes.
    for (const int32_t prerequisite : achievement->prerequisites) {
        if (!(word & achievementBit(prerequisite)))
            return false;
    }
    return true;
}

bool Player::hasCompletedMilestone(const std::string& milestoneId)
{
    const uint64_t word = progress[milestoneId];
    const Milestone* const milestone = milestoneRegistry.getMilestone(milestoneId);
    return milestone && coversMask(word, milestone->getAchievementMask());
}

// Looks one level deep: the dependencies of a dependency are not followed. One missing from the
// catalogue never counts as complete, so it keeps this milestone out of reach.
bool Player::isMilestoneReachable(const std::string& milestoneId)
{
    const Milestone* const milestone = milestoneRegistry.getMilestone(milestoneId);
    if (!milestone)
        return false;
    for (const std::string& dependency : milestone->getDependencies()) {
        if (!hasCompletedMilestone(dependency))
            return false;
    }
    return true;
}

void Player::achieve(const std::string& milestoneId, int id)
{
    uint64_t& word = progress[milestoneId];
    const uint64_t bit = achievementBit(id);
    // A bit already held ends the call, so a repeated grant sends no second message and writes no
    // second chat line.
    if (word & bit)
        return;
    word |= bit;

    // The bit is set before this branch, so the server's own queries see it at once. Narrowing the
    // id to eight bits keeps its bit, because 256 is a multiple of 64: 300 becomes 44, and both
    // select bit 44.
    if (isServerCopy()) {
        // The lines to every player ("by" this player's name) are the server world's to send;
        // the client's copy learns of the bit from this message alone.
        const std::vector<uint8_t> bytes = serialize(milestoneId, static_cast<uint8_t>(id));
        sendPlayerMessage(MessageType::AchievementUnlocked, bytes.data(), bytes.size());
        return;
    }

    const Milestone* const milestone = milestoneRegistry.getMilestone(milestoneId);
    const Milestone::Achievement* const achievement = milestone ? milestone->getAchievement(id) : nullptr;
    // The bit stays set for an unknown achievement; only the chat lines are skipped.
    if (!achievement) {
        Log::warn(formatString("Granted achievement $+ of $+, which is not in the catalogue", id, milestoneId));
        return;
    }
    writeChat(achievementUnlockedText(achievement->title), announcementColor);
    // The milestone cannot be null here, since an achievement was found through it. The word
    // already holds the new bit: with mask 0b111 and 0b011 held, id 2 writes both lines.
    if (coversMask(word, milestone->getAchievementMask()))
        writeChat(milestoneCompletedText(milestone->getName()), announcementColor);
}

} // namespace quarrytide
