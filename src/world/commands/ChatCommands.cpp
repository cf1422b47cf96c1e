/*
 * Defines the built-in chat commands as constructors that declare a required permission, where
 * there is one, and register a handler with its usage text. ChatCommand::execute later checks the
 * permission, parses the tokens and calls the handler, which answers the player through reply or
 * writeChat and in some cases also logs. Handlers that need the world capture it by reference, so
 * the world must outlive its commands. The settings writer is shared by the whole process and has
 * to be installed before a setting can be changed.
 */
#include "world/commands/ChatCommands.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// Empty until installSettingsWriter is called. It takes a key and a value and returns an error
// text, which is empty when the change succeeded.
SettingsWriter settingsWriter;

void reply(Player& player, const std::string& text, const glm::vec4& color)
{
    // The conversion drops the fourth component of the colour, since the chat takes three.
    player.writeChat(text, glm::vec3(color));
}

// The first empty slot of all 54, equipment included; -1 when every slot holds something.
int firstFreeSlot(Player& player)
{
    for (int slot = 0; slot < player.getNumSlots(); ++slot) {
        if (player.getStackInSlot(slot).isEmpty())
            return slot;
    }
    return -1;
}
} // namespace

void installSettingsWriter(SettingsWriter writer) { settingsWriter = std::move(writer); }

TpCommand::TpCommand()
{
    require(UserPermission::ArbitraryTeleport);
    addVariant<int32_t, int32_t, int32_t>(
        "<x> <y> <z> - Teleport yourself to coordinates.", [](Player& player, int32_t x, int32_t y, int32_t z) {
            // Adding a half aims at the middle of the block on each axis: 10 becomes 10.5 and -3
            // becomes -2.5.
            const glm::vec3 target(
                static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, static_cast<float>(z) + 0.5f);
            // The player refuses a place beyond the world's coordinate range and stays put.
            if (!player.teleport(target)) {
                const std::string refusal = formatString("Cannot teleport to $+: it lies outside the world.", target);
                reply(player, refusal, Color::error);
                Log::error(formatString("[$+] $+", commandSenderForLog(player), refusal));
                return;
            }
            reply(player, formatString("Teleported to $+", player.position), Color::success);
            Log::info(formatString("[$+] Teleported to $+", commandSenderForLog(player), player.position));
        });
}

TimeCommand::TimeCommand(LocalWorld& world)
{
    require(UserPermission::SetTimeOfDay);
    addVariant<int32_t>("<hour> - Set the time to the specified hour.", [&world](Player& player, int32_t hour) {
        // Computed in 64 bits, so an hour far out of range wraps instead of overflowing.
        const int64_t ticks = (static_cast<int64_t>(hour) * 86400 + 1555200) / 24;
        // The formula comes to hour * 3600 + 64800: hour 0 gives 64800, hour 6 gives 86400 and
        // hour 12 gives 108000. The cast keeps the low 32 bits of a larger result.
        world.setTimeOfDay(static_cast<int32_t>(ticks));
        const std::string text = formatString("Time of day set to $+:00", hour);
        reply(player, text, Color::success);
        Log::info(text);
    });
}

SetCommand::SetCommand()
{
    require(UserPermission::ConfigServer);
    addVariant<std::string, std::string>(
        "<key> <value> - Change a setting.", [](Player& player, const std::string& key, const std::string& value) {
            // Calling an empty std::function throws, so a session without a writer is answered
            // here first.
            if (!settingsWriter) {
                const std::string refusal = "This session has no settings to change.";
                reply(player, refusal, Color::error);
                Log::error(refusal);
                return;
            }
            const std::string error = settingsWriter(key, value);
            if (!error.empty()) {
                reply(player, error, Color::error);
                // Escaped for the log because the error may repeat text that the player typed; the
                // player's own reply shows it unescaped.
                Log::error(escapeOutsideText(error));
                return;
            }
            const std::string text = formatString("Changed setting '$+' to '$+'.", key, value);
            reply(player, text, Color::success);
            Log::info(escapeOutsideText(text));
        });
}

GiveMeCommand::GiveMeCommand()
{
    require(UserPermission::GiveSelfItems);
    addVariant<std::string>(
        "<name> - Give yourself a block or item by internal name.", [](Player& player, const std::string& name) {
            // The slot is looked for before the name, so a player with a full inventory gets that
            // answer even for a name that does not exist.
            const int slot = firstFreeSlot(player);
            if (slot < 0) {
                reply(player, "You do not have a free slot in your inventory.", Color::error);
                return;
            }
            // Items first: a name that is both an item and a block gives the item.
            if (Item* item = itemRegistry.getItemByName(name)) {
                ItemStack stack(*item, item->getMaxStackSize());
                // The display name must be taken before the stack is moved into the slot on the
                // next line.
                const std::string displayName = item->getDisplayName(stack);
                player.setStackInSlot(slot, std::move(stack));
                reply(player, formatString("You gave yourself a stack of '$+' items.", displayName), Color::success);
                return;
            }
            // This test guards the dereference of the block pointer below, so the two must stay
            // together.
            if (blockRegistry.isValidBlock(name)) {
                Block& block = *blockRegistry.getBlockByName(name);
                // Blocks come in a fixed count of 256, whereas an item comes at its own maximum
                // stack size.
                player.setStackInSlot(slot, block.toItemStack(256));
                reply(player, formatString("You gave yourself a stack of '$+' blocks.", block.getDisplayName()),
                    Color::success);
                return;
            }
            reply(player, formatString("There is no item or block with the name '$+'.", name), Color::error);
        });
}

NoclipCommand::NoclipCommand()
{
    require(UserPermission::Noclip);
    // A word that does not parse as a bool makes the form fail, and execute then shows the usage
    // instead of calling the handler.
    addVariant<bool>("<on|off> - Turn noclip mode on or off.", [](Player& player, bool on) {
        player.setNoclip(on);
        reply(player, on ? "Noclip mode ENABLED." : "Noclip mode DISABLED.", Color::success);
    });
}

CompDumpCommand::CompDumpCommand(LocalWorld& world)
{
    require(UserPermission::Debug);
    addVariant<>("- Dump debugging information about the current chunk.", [&world](Player& player) {
        // Positions lie well inside the integers, so truncating toward zero cannot overflow.
        const glm::ivec3 block(glm::dvec3(player.position));
        // Clearing the low four bits rounds each coordinate down to a multiple of 16, the chunk's
        // base: 37 becomes 32 and -20 becomes -32. The null argument means no starting node is
        // given as a hint.
        const std::shared_ptr<Chunk> chunk = world.getChunk(block & glm::ivec3(~15), nullptr);
        // A chunk can exist while its load is still running, so a missing chunk and one that is
        // not ready get the same answer.
        if (!chunk || !chunk->isReady()) {
            reply(player, "The current chunk is not loaded.", Color::error);
            return;
        }
        chunk->dumpComponents();
        reply(player, "Components of the current chunk have been dumped.", Color::success);
    });
}

HelpCommand::HelpCommand(LocalWorld& world)
{
    // No permission is required, so every player can run this. The command table is read when the
    // handler runs, so commands added after this one are listed too.
    addVariant<>("<THIS SHOULD NOT BE VISIBLE>", [&world](Player& player) {
        std::vector<std::string> names;
        for (const auto& [name, command] : world.getChatCommands()) {
            if (name != "help")
                names.push_back(name);
        }
        // The table is an unordered map, so the names are sorted to give the list a fixed order.
        std::sort(names.begin(), names.end());
        const glm::vec3 color(Color::help);
        player.writeChat("Available commands:", color);
        // Each name was taken from the same table just above, so the lookup with at finds it.
        for (const std::string& name : names)
            world.getChatCommands().at(name)->showHelp(player, name, color);
    });
}

} // namespace quarrytide
