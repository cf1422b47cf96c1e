/*
 * Turns named game events into achievements. Registration fills a table from trigger strings to a
 * milestone and achievement id; raising a trigger looks its string up and passes the grant to the
 * player, which ignores one it already holds. The table must be filled before triggers are raised,
 * as a string without an entry does nothing.
 */
#include "entities/PlayerTriggerRegistry.h"

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/kinds/LogBlock.h"
#include "entities/MilestoneCatalogue.h"
#include "entities/Player.h"
#include "foundation/Format.h"

namespace quarrytide {

PlayerTriggerRegistry playerTriggerRegistry;

void PlayerTriggerRegistry::registerAllTriggers() { registerAllTriggers(blockRegistry); }

void PlayerTriggerRegistry::registerAllTriggers(const BlockRegistry& blocks)
{
    whenItemCollected("main:stick", StoneAgeMilestone::ID, StoneAgeMilestone::CollectStick);
    whenBlockCollected("main:pebble", StoneAgeMilestone::ID, StoneAgeMilestone::CollectPebble);
    whenBlockCollected("main:stone", StoneAgeMilestone::ID, StoneAgeMilestone::CollectStone);
    whenBlockCollected("main:stoneTinOre", BronzeAgeMilestone::ID, BronzeAgeMilestone::MineTinOre);
    whenBlockCollected("main:stoneCopperOre", BronzeAgeMilestone::ID, BronzeAgeMilestone::MineCopperOre);
    // Every log kind counts as wood, so a new tree needs no row of its own.
    blocks.forEachBlock([this](Block& block) {
        // Only blocks already in the registry are visited, so log blocks have to be registered
        // before this runs.
        if (dynamic_cast<LogBlock*>(&block))
            whenBlockCollected(block.getId(), CarpentryMilestone::ID, CarpentryMilestone::CollectWood);
    });
}

// A trigger holds one grant: registering the same string again replaces the earlier one.
void PlayerTriggerRegistry::when(const std::string& trigger, std::string milestoneId, int32_t achievementId)
{
    grants[trigger] = Grant { std::move(milestoneId), achievementId };
}

// The raised string must match exactly, prefix included: "main:stick" is stored as
// "main:ItemCollected::main:stick".
void PlayerTriggerRegistry::whenItemCollected(const std::string& itemId, std::string milestoneId, int32_t achievementId)
{
    when(formatString("main:ItemCollected::$+", itemId), std::move(milestoneId), achievementId);
}

void PlayerTriggerRegistry::whenBlockCollected(
    const std::string& blockId, std::string milestoneId, int32_t achievementId)
{
    when(formatString("main:BlockCollected::$+", blockId), std::move(milestoneId), achievementId);
}

void PlayerTriggerRegistry::raise(Player& player, const std::string& trigger) const
{
    if (const Grant* const grant = find(trigger))
        player.achieve(grant->milestoneId, grant->achievementId);
}

// The pointer leads into the table itself, so it is for immediate use, not for keeping across
// later registrations.
const PlayerTriggerRegistry::Grant* PlayerTriggerRegistry::find(const std::string& trigger) const
{
    const auto found = grants.find(trigger);
    return found == grants.end() ? nullptr : &found->second;
}

} // namespace quarrytide
