// Typed command lines in a real local world: the framework (parsing, permissions, usage, unknown
// names, echo and log) and the seven commands every local world has.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "items/BlockItem.h"
#include "support/ChildCrash.h"
#include "support/ResultText.h"
#include "world/ChatCommandFixture.h"
#include "world/LocalWorldFixture.h"
#include "world/commands/ChatCommand.h"
#include "world/commands/ChatCommands.h"

namespace quarrytide {

using namespace localWorldTest;
using namespace chatTest;

namespace {
// A command of the same argument form as a kick (a name and an optional reason) that repeats
// what it was given.
class EchoArgumentsCommand : public ChatCommand {
public:
    EchoArgumentsCommand()
    {
        // The template arguments are the types of the typed words in order, and the lambda
        // receives them already parsed. The text holds no command name: "/repeat " is put in front
        // of it from the name given at registration.
        addVariant<std::string, std::optional<std::string>>("<name> [<reason>] - Repeat the arguments.",
            [](Player& player, const std::string& name, const std::optional<std::string>& reason) {
                // The bar shows where the name ends and the reason begins, so "bob|too loud again"
                // proves that the quoted words came in as one argument. A reason left out reads
                // "bob|(none)".
                player.writeChat(name + "|" + reason.value_or("(none)"), glm::vec3(Color::success));
            });
    }
};

// Opens a loaded world with one player and runs lines as that player. The tests then compare the
// chat and log of each line with what they expect.
class ChatCommands : public LocalWorldFixture {
protected:
    ChatCommands()
    {
        ServerLikeWorld& opened = openLoaded<ServerLikeWorld>();
        player = opened.addPlayer();
        // Permissions are checked before arguments, so a player without them would be refused
        // before a handler ran. Tests about refusals replace this set themselves.
        player->permissions = UserPermissions::all();
    }
    // The writer is installed outside the fixture and would outlive it. The one from the settings
    // test refers to that test's local variables, so it has to go before another test types a
    // command.
    ~ChatCommands() override { installSettingsWriter(nullptr); }

    // The chat is emptied before the line runs, so the outcome holds nothing from earlier lines.
    // That is why tests may compare it as a whole.
    Outcome type(const std::string& line) { return run(*world, *player, line); }

    std::shared_ptr<Player> player;
};

// Usage lines have the same colour as errors. The separate name only keeps the expected rows
// readable.
Said usage(const std::string& text) { return error(text); }
} // namespace

TEST_F(ChatCommands, TypedLinesAreParsedCheckedAndAnsweredByTheFramework)
{
    // Registered beside the built-in commands, because an optional last text argument is needed
    // for the "repeat" rows.
    world->registerChatCommand<EchoArgumentsCommand>("repeat");
    const std::string tpUsage = "  /tp <x> <y> <z> - Teleport yourself to coordinates.";
    const std::string timeUsage = "  /time <hour> - Set the time to the specified hour.";
    const std::string repeatUsage = "  /repeat <name> [<reason>] - Repeat the arguments.";
    struct Case {
        std::string line;
        bool permitted;
        Chat chat;
        std::vector<std::string> log;
    };
    // The rows also fix the order of the steps. The raw line is logged first, even when it has no
    // words, and then echoed. After that come the unknown-name and permission answers, and the
    // syntax check is last: "tp a b" without permission yields the permission error and no usage
    // text.
    const std::vector<Case> cases = {
        // Nothing but the log for a line without words.
        { "   ", true, {}, { "[INFO] [tester] /   " } },
        { "''", true, {}, { "[INFO] [tester] /''" } },
        { "help x", true, { echo("help x"), error("SYNTAX:"), usage("  /help <THIS SHOULD NOT BE VISIBLE>") },
            { "[INFO] [tester] /help x", "[ERROR] [tester] Invalid syntax for 'help'" } },
        { "tp 1 2", true, { echo("tp 1 2"), error("SYNTAX:"), usage(tpUsage) },
            { "[INFO] [tester] /tp 1 2", "[ERROR] [tester] Invalid syntax for 'tp'" } },
        { "tp 1 2 3 4", true, { echo("tp 1 2 3 4"), error("SYNTAX:"), usage(tpUsage) },
            { "[INFO] [tester] /tp 1 2 3 4", "[ERROR] [tester] Invalid syntax for 'tp'" } },
        // The switch words are case-sensitive.
        { "noclip On", true,
            { echo("noclip On"), error("SYNTAX:"), usage("  /noclip <on|off> - Turn noclip mode on or off.") },
            { "[INFO] [tester] /noclip On", "[ERROR] [tester] Invalid syntax for 'noclip'" } },
        // A number must be the whole token, decimal and inside the int range.
        { "time 12x", true, { echo("time 12x"), error("SYNTAX:"), usage(timeUsage) },
            { "[INFO] [tester] /time 12x", "[ERROR] [tester] Invalid syntax for 'time'" } },
        { "time 0x10", true, { echo("time 0x10"), error("SYNTAX:"), usage(timeUsage) },
            { "[INFO] [tester] /time 0x10", "[ERROR] [tester] Invalid syntax for 'time'" } },
        { "time 2147483648", true, { echo("time 2147483648"), error("SYNTAX:"), usage(timeUsage) },
            { "[INFO] [tester] /time 2147483648", "[ERROR] [tester] Invalid syntax for 'time'" } },
        // A quoted text is one token; the optional last text may be left out.
        { "repeat bob \"too loud again\"", true,
            { echo("repeat bob \"too loud again\""), success("bob|too loud again") },
            { "[INFO] [tester] /repeat bob \"too loud again\"" } },
        { "repeat bob", true, { echo("repeat bob"), success("bob|(none)") }, { "[INFO] [tester] /repeat bob" } },
        { "repeat bob too loud again", true,
            { echo("repeat bob too loud again"), error("SYNTAX:"), usage(repeatUsage) },
            { "[INFO] [tester] /repeat bob too loud again", "[ERROR] [tester] Invalid syntax for 'repeat'" } },
        // Permissions come before the arguments are looked at.
        { "tp a b", false, { echo("tp a b"), error("You do not have permission to use this command.") },
            { "[INFO] [tester] /tp a b", "[ERROR] [tester]: /tp: Permission 'ArbitraryTeleport' not granted." } },
        { "compdump", false, { echo("compdump"), error("You do not have permission to use this command.") },
            { "[INFO] [tester] /compdump", "[ERROR] [tester]: /compdump: Permission 'Debug' not granted." } },
        { "fly high", true, { echo("fly high"), error("Unknown command 'fly'") },
            { "[INFO] [tester] /fly high", "[INFO] [tester] Unknown command `fly'" } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line);
        // Set anew for every row because all rows share one player. Otherwise a refused row would
        // leave the next one without permissions. A default-constructed set grants neither
        // ArbitraryTeleport nor Debug, as the two refused rows show.
        player->permissions = row.permitted ? UserPermissions::all() : UserPermissions();
        const Outcome outcome = type(row.line);
        // Whole lists are compared, so an extra line, a missing line, a wrong colour or a
        // different order fails as well.
        EXPECT_EQ(outcome.chat, row.chat);
        EXPECT_EQ(outcome.log, row.log);
    }
}

TEST_F(ChatCommands, HelpListsEveryOtherCommandSortedWithItsUsageToAnyone)
{
    // Help needs no permission itself and hides nothing: /compdump is listed although this player
    // would be refused when typing it.
    player->permissions = UserPermissions();
    const glm::vec4& help = Color::help;
    // The list leaves out help itself. Since the whole chat is compared, a new built-in command
    // has to be added here at its alphabetical place.
    EXPECT_EQ(type("help").chat,
        (Chat { echo("help"), said("Available commands:", help),
            said("  /compdump - Dump debugging information about the current chunk.", help),
            said("  /giveme <name> - Give yourself a block or item by internal name.", help),
            said("  /noclip <on|off> - Turn noclip mode on or off.", help),
            said("  /set <key> <value> - Change a setting.", help),
            said("  /time <hour> - Set the time to the specified hour.", help),
            said("  /tp <x> <y> <z> - Teleport yourself to coordinates.", help) }));
}

TEST_F(ChatCommands, ASecondCommandOfOneNameStopsTheProgram)
{
    // The duplicate aborts the process, so the registration runs in a child and the test itself
    // survives. Using the noclip class under the name "tp" shows that the name alone causes the
    // clash, not the class.
    const ChildCrash child = runInChildExpectingCrash([&] { world->registerChatCommand<NoclipCommand>("tp"); });
    EXPECT_TRUE(child.aborted);
    // The child's log is printed on failure, since a crash for another reason would otherwise be
    // hard to tell apart.
    EXPECT_NE(child.log.find("[CRASH] Duplicate command 'tp' registered."), std::string::npos) << child.log;
}

TEST_F(ChatCommands, TeleportGoesToTheBlocksCentreInsideTheWorldOnly)
{
    // A half is added to each typed block coordinate, so 1 2 3 becomes 1.5 2.5 3.5.
    Outcome outcome = type("tp 1 2 3");
    EXPECT_EQ(outcome.chat, (Chat { echo("tp 1 2 3"), success("Teleported to (1.5, 2.5, 3.5)") }));
    EXPECT_EQ(outcome.log.back(), "[INFO] [tester] Teleported to (1.5, 2.5, 3.5)");
    EXPECT_EQ(player->position, glm::dvec3(1.5, 2.5, 3.5));

    // The half is added for negative numbers too, not taken away: -1 becomes -0.5, the middle of
    // the block that spans -1 to 0.
    EXPECT_EQ(type("tp -1 -2 -3").chat.back(), success("Teleported to (-0.5, -1.5, -2.5)"));

    // Beyond the coordinate range the player stays put and is told so.
    outcome = type("tp 2000000000 0 0");
    // 2000000000 still fits an int, whose largest value is 2147483647, so parsing succeeds and the
    // refusal comes from the range check. The message shows the centre, and 2000000000.5 shortened
    // to six significant digits prints as 2e+09.
    EXPECT_EQ(outcome.chat.back(), error("Cannot teleport to (2e+09, 0.5, 0.5): it lies outside the world."));
    EXPECT_EQ(outcome.log.back(), "[ERROR] [tester] Cannot teleport to (2e+09, 0.5, 0.5): it lies outside the world.");
    // This is still the place reached by the "tp -1 -2 -3" above, so the refused teleport moved
    // the player on no axis.
    EXPECT_EQ(player->position, glm::dvec3(-0.5, -1.5, -2.5));
}

// The nameless player of a single-player world is named in every log line its commands make.
TEST_F(ChatCommands, ANamelessPlayersLogLinesNameTheLocalPlayer)
{
    // A second player joins the fixture's one, so the lines below go through run() with this
    // player instead of type(). The reference cast throws if the world is of another class.
    std::shared_ptr<Player> local = dynamic_cast<ServerLikeWorld&>(*world).addPlayer("");
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        { "tp 1 2 3", { "[INFO] [local player] /tp 1 2 3", "[INFO] [local player] Teleported to (1.5, 2.5, 3.5)" } },
        { "tp 2000000000 0 0",
            { "[INFO] [local player] /tp 2000000000 0 0",
                "[ERROR] [local player] Cannot teleport to (2e+09, 0.5, 0.5): it lies outside the world." } },
        { "tp 1 2", { "[INFO] [local player] /tp 1 2", "[ERROR] [local player] Invalid syntax for 'tp'" } },
        { "fly", { "[INFO] [local player] /fly", "[INFO] [local player] Unknown command `fly'" } },
        { "compdump",
            { "[INFO] [local player] /compdump",
                "[ERROR] [local player]: /compdump: Permission 'Debug' not granted." } },
    };
    for (const auto& [line, log] : cases) {
        SCOPED_TRACE(line);
        // Only the compdump row is about a refusal. Without permissions the tp rows would stop at
        // that check and never log a teleport or syntax message.
        local->permissions = line == "compdump" ? UserPermissions() : UserPermissions::all();
        EXPECT_EQ(run(*world, *local, line).log, log);
    }
}

// The expected ticks follow (hour + 18) * 3600. Hour 6 gives 24 * 3600 = 86400, hour 0 gives 64800
// and hour -18 gives exactly 0. Nothing wraps at a full day: hour 25 gives 43 * 3600 = 154800.
TEST_F(ChatCommands, TimeSetsTheHourCountedFromSixInTheMorning)
{
    struct Case {
        // Kept as text so that a sign reaches the parser just as typed, as in "+3".
        std::string hour;
        int ticks;
    };
    for (const Case& row :
        std::vector<Case> { { "6", 86400 }, { "0", 64800 }, { "-18", 0 }, { "25", 154800 }, { "+3", 75600 } }) {
        SCOPED_TRACE(row.hour);
        const Outcome outcome = type("time " + row.hour);
        // The answer shows the parsed number, not the typed text, so "+3" is expected as "3:00".
        // Hour 25 is likewise shown as "25:00".
        const std::string shown = "Time of day set to " + std::to_string(std::stoi(row.hour)) + ":00";
        EXPECT_EQ(outcome.chat.back(), success(shown));
        // Unlike the teleport message, this log line carries no player name.
        EXPECT_EQ(outcome.log.back(), "[INFO] " + shown);
        EXPECT_EQ(world->getTimeOfDay(), row.ticks);
    }
}

TEST_F(ChatCommands, SetChangesTheSessionsSettingsAndRewritesItsFile)
{
    // This has to come before a writer is installed, because the command answers this way only
    // while the session has none.
    EXPECT_EQ(type("set motto x").chat.back(), error("This session has no settings to change."));

    // The settings are saved under a relative file name, so the working directory is moved into
    // the test's own directory, where the file is read back below.
    const ScopedWorkingDirectory inside(dir.path());
    Settings serverSettings;
    // The session type must be set before the first save, since the file expected below is the
    // server's.
    serverSettings.sessionType = "server";
    // Stands in for a session's writer: it applies the change, saves, and hands back the error
    // text for the command to report. It saves after a refused key too.
    installSettingsWriter([&](const std::string& key, const std::string& value) {
        std::string error = errorText(serverSettings.set(key, value, false));
        serverSettings.save();
        return error;
    });

    Outcome outcome = type("set motto x");
    EXPECT_EQ(outcome.chat.back(), success("Changed setting 'motto' to 'x'."));
    EXPECT_EQ(outcome.log.back(), "[INFO] Changed setting 'motto' to 'x'.");
    // The line breaks on both sides make this match a complete line, so a longer key or value
    // containing the same text would not pass.
    EXPECT_NE(readWholeFile(dir / "quarrytide-server.conf").find("\nmotto=x\n"), std::string::npos);

    // The quotes keep the spaces and the comma inside one value, and they are not part of what is
    // stored.
    EXPECT_EQ(type("set motto \"Build, then build more\"").chat.back(),
        success("Changed setting 'motto' to 'Build, then build more'."));
    EXPECT_EQ(serverSettings.motto.get(), "Build, then build more");

    outcome = type("set fov 90");
    EXPECT_EQ(outcome.chat.back(), error("Invalid settings key `fov`"));
    EXPECT_EQ(outcome.log.back(), "[ERROR] Invalid settings key `fov`");
    // A key refused from the chat must not be kept among the unrecognised settings either.
    EXPECT_TRUE(serverSettings.unrecognisedSettings.empty());
}

TEST_F(ChatCommands, GiveMeFillsTheFirstFreeSlotWithItemsBeforeBlocks)
{
    kindsOnce::registerItemOnce<BlockItem>("main:block");
    // The item and the block registered next share one name on purpose, so that the lookup has to
    // choose between them.
    Item& twinItem = kindsOnce::registerTestItemOnce("main:testTwin", "Twin item");
    kindsOnce::registerBlockOnce<PlainBlock>("main:testTwin", 1.0f);
    kindsOnce::registerBlockOnce<PlainBlock>("main:testOnlyBlock", 1.0f);

    // With slot 0 taken, slot 1 is the first free one. Each successful gift below then moves on by
    // one slot.
    player->slots[0] = ItemStack(pebble(), 1);
    EXPECT_EQ(type("giveme main:testTwin").chat.back(), success("You gave yourself a stack of 'Twin item' items."));
    EXPECT_EQ(player->slots[1].item, &twinItem);
    EXPECT_EQ(player->slots[1].count, twinItem.getMaxStackSize());

    EXPECT_EQ(type("giveme main:testOnlyBlock").chat.back(),
        success("You gave yourself a stack of 'main:testOnlyBlock' blocks."));
    // Blocks come 256 to a stack, while an item's stack size is its own maximum.
    EXPECT_EQ(player->slots[2].count, 256);
    // The slot holds a block item, and which block it stands for is read from the stack. Checking
    // the item alone would not show that the right block was given.
    auto& blockItem = dynamic_cast<BlockItem&>(*player->slots[2].item);
    EXPECT_EQ(blockItem.getBlockInStack(player->slots[2]), blockRegistry.getBlockByName("main:testOnlyBlock"));

    EXPECT_EQ(
        type("giveme main:nothing").chat.back(), error("There is no item or block with the name 'main:nothing'."));
    // Slot 3 would be the next one filled, so it shows that an unknown name changes nothing.
    EXPECT_TRUE(player->slots[3].isEmpty());

    // The equipment slots count as free slots too.
    for (int slot = 0; slot < 50; ++slot)
        player->slots[static_cast<size_t>(slot)] = ItemStack(pebble(), 1);
    // Slots 0 to 49 are full now, which makes 50 the first free one.
    type("giveme main:testPebble");
    EXPECT_EQ(player->slots[50].count, pebble().getMaxStackSize());

    // Every slot is filled, equipment included, as one empty slot would be enough for the command
    // to succeed.
    for (ItemStack& stack : player->slots)
        stack = ItemStack(pebble(), 1);
    EXPECT_EQ(type("giveme main:testPebble").chat.back(), error("You do not have a free slot in your inventory."));
}

TEST_F(ChatCommands, NoclipTurnsFreeFlightOnAndOff)
{
    EXPECT_EQ(type("noclip on").chat.back(), success("Noclip mode ENABLED."));
    EXPECT_TRUE(player->getNoclip());
    // The switch takes "false" as well, although the usage text names only on and off.
    EXPECT_EQ(type("noclip false").chat.back(), success("Noclip mode DISABLED."));
    EXPECT_FALSE(player->getNoclip());
}

TEST_F(ChatCommands, CompDumpDumpsTheLoadedChunkAtThePlayersTruncatedPosition)
{
    // Truncated toward zero, -0.5 lies in the chunk at the origin, which is loaded.
    player->position = { -0.5, 15.9, 0.2 };
    // Clears what was recorded before, so the list below holds only this command's dumps.
    hooks.events.clear();
    EXPECT_EQ(type("compdump").chat.back(), success("Components of the current chunk have been dumped."));
    // The chunk is dumped in eight numbered pieces, in ascending order. The y of 15.9 truncates to
    // 15, the last block layer of the same chunk.
    EXPECT_EQ(hooks.events,
        (std::vector<std::string> { "dump 0", "dump 1", "dump 2", "dump 3", "dump 4", "dump 5", "dump 6", "dump 7" }));

    hooks.events.clear();
    // Truncated, -16.5 becomes -16, which lies in the neighbouring chunk that spans -16 to -1 and
    // is not loaded.
    player->position = { -16.5, 0.0, 0.0 };
    const Outcome outcome = type("compdump");
    EXPECT_EQ(outcome.chat.back(), error("The current chunk is not loaded."));
    // The events were cleared again above, so an empty list proves that nothing was dumped before
    // the error.
    EXPECT_TRUE(hooks.events.empty());
}

} // namespace quarrytide
