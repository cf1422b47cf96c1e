// The account commands of a server world on a real user database in a temporary directory, with
// players whose clients read what the server sends them.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Format.h"
#include "net/ServerWorldFixture.h"
#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "world/ChatCommandFixture.h"

namespace quarrytide {

using namespace chatTest;
using Protocol::Frame;
using Protocol::MessageType;
using test::ServerWorldFixture;

namespace {
using ColouredText = std::pair<std::vector<uint8_t>, std::string>;

// The three colour bytes at the head of a chat frame sent as a warning. They are written out as
// literals, so a change of the warning colour on the server shows up as a failed comparison here.
const std::vector<uint8_t> warningBytes { 204, 204, 7 };

// Pairs the text with the warning colour, so that a comparison with nextBroadcast checks both at
// once: the right words in another colour still fail.
ColouredText warning(const std::string& text) { return { warningBytes, text }; }

// alice, the administrator, and bob, a plain user, are in the game; carol has an account and is
// not; dave waits for approval.
class ServerCommands : public ServerWorldFixture {
protected:
    // The order of the steps decides what state the accounts start in. The second flag of the
    // registration policy is on while bob and carol are created, which leaves them approved, and
    // off for dave, which leaves him pending. The accounts exist before the server opens and the
    // players join.
    ServerCommands()
    {
        EXPECT_TRUE(AtomicDataStore::create((dir / "users.db").string()));
        EXPECT_EQ(errorText(users.open()), "");
        EXPECT_TRUE(users.createUser("alice", "a-secret", true).first);
        users.setRegistrationPolicy({ true, true });
        EXPECT_TRUE(users.createUser("bob", "b-secret", false).first);
        EXPECT_TRUE(users.createUser("carol", "c-secret", false).first);
        users.setRegistrationPolicy({ true, false });
        EXPECT_TRUE(users.createUser("dave", "d-secret", false).first);

        openServer();
        alice = &join("alice");
        // Sets the live player's permissions, which are separate from those in alice's account.
        // The tests compare the two sides separately, so both have to start out right.
        alice->permissions = UserPermissions::all();
        bob = &join("bob");
        // Takes bob's join announcement off alice's client, so that it is not the first chat a
        // test reads from her.
        EXPECT_EQ(nextChat("alice").second, "'bob' joined the game.");
    }

    // The line goes to the command code without a leading slash and without passing through
    // alice's client. The Outcome holds the chat replies, starting with the echo, and the log
    // lines.
    Outcome aliceTypes(const std::string& line) { return run(*world, *alice, line); }
    Outcome bobTypes(const std::string& line) { return run(*world, *bob, line); }

    // Reads the database and not the live player, so a test can tell a change that was stored from
    // one made in memory. A missing account fails the expectation but does not stop the test,
    // which then goes on with the bits of a default User.
    uint64_t storedPermissions(const std::string& name)
    {
        UserDB::User user;
        EXPECT_TRUE(users.getUserInfo(name, user));
        return user.permissions.getBits();
    }
    UserState storedState(const std::string& name)
    {
        UserDB::User user;
        EXPECT_TRUE(users.getUserInfo(name, user));
        return user.state;
    }

    // The next chat frame a client reads that is not the echo or a reply of the typer's own.
    ColouredText nextBroadcast(const std::string& name)
    {
        // Frames are sorted out by colour alone: yellow is the echo, red an error, green a
        // success. The line saying that a player joined is green too and is therefore skipped as
        // well. What is skipped is consumed and cannot be read again.
        for (;;) {
            ColouredText chat = nextChat(name);
            if (chat.first != std::vector<uint8_t> { 255, 255, 127 } && chat.first != std::vector<uint8_t> { 204, 0, 0 }
                && chat.first != std::vector<uint8_t> { 0, 204, 0 })
                return chat;
        }
    }
    // True when no chat frame arrives within the quiet wait. Echoes and replies count as chat
    // here, so ask it of a player who has typed nothing. A frame that does arrive is consumed by
    // the check.
    bool hearsNothing(const std::string& name) { return !client(name).readFrameOfType(MessageType::Chat, quiet); }

    // Set once by the constructor. A later join under the same name returns a reference of its own
    // and does not update these pointers, so after removing a player go by name instead.
    Player* alice = nullptr;
    Player* bob = nullptr;
};

const UserPermission kick = UserPermission::Kick;
// The bit position is a literal and not derived from the enum, so the comparisons with stored
// permissions pin the stored value: an account holding Kick alone has 128. Renumbering the enum
// would break them.
const uint64_t kickBit = uint64_t(1) << 7;
} // namespace

// The whole chat is compared, so order, wording, colour and number of lines must match: the echo,
// the heading and twelve usages. Bob holds no permissions at this point, yet he is shown the
// commands he may not use as well.
TEST_F(ServerCommands, HelpListsTwelveCommandsSortedToEveryone)
{
    const glm::vec4& help = Color::help;
    EXPECT_EQ(bobTypes("help").chat,
        (Chat { echo("help"), said("Available commands:", help),
            said("  /approve <username> - Approve a user who requested registration.", help),
            said("  /ban <username> - Ban a user.", help),
            said("  /compdump - Dump debugging information about the current chunk.", help),
            said("  /giveme <name> - Give yourself a block or item by internal name.", help),
            said("  /grant <username> <permission> - Grant a permission to a user.", help),
            said("  /kick <username> [<reason>] - Kick a player from the game.", help),
            said("  /noclip <on|off> - Turn noclip mode on or off.", help),
            said("  /revoke <username> <permission> - Remove a permission from a user.", help),
            said("  /set <key> <value> - Change a setting.", help),
            said("  /time <hour> - Set the time to the specified hour.", help),
            said("  /tp <x> <y> <z> - Teleport yourself to coordinates.", help),
            said("  /unban <username> - Unban a user.", help) }));
}

TEST_F(ServerCommands, PermissionsOfTheAccountComeBeforeTheArguments)
{
    // The first line has fitting arguments, the second too many and the third none. All three must
    // give the same refusal, which shows that the syntax is not looked at before the permission
    // is.
    for (const std::string line : { "time 6", "kick alice a b c", "grant" }) {
        SCOPED_TRACE(line);
        const Outcome outcome = bobTypes(line);
        EXPECT_EQ(outcome.chat, (Chat { echo(line), error("You do not have permission to use this command.") }));
    }
    // The chat reply leaves out which permission was missing; the log names it, together with the
    // user and the command.
    EXPECT_EQ(bobTypes("time 6").log.back(), "[ERROR] [bob]: /time: Permission 'SetTimeOfDay' not granted.");
    EXPECT_EQ(bobTypes("ban carol").log.back(), "[ERROR] [bob]: /ban: Permission 'BanUsers' not granted.");
    EXPECT_EQ(storedState("carol"), UserState::Approved);
}

TEST_F(ServerCommands, KickEndsAPlayersConnectionWithTheReasonAsOneToken)
{
    // Without quotes the reason splits into three tokens, which makes four arguments where the
    // command takes at most two. The usage is shown and bob's connection must stay unkicked.
    EXPECT_EQ(aliceTypes("kick bob too loud again").chat,
        (Chat { echo("kick bob too loud again"), error("SYNTAX:"),
            error("  /kick <username> [<reason>] - Kick a player from the game.") }));
    EXPECT_FALSE(server->getConnection("bob")->kicked);

    // Carol has an account but is not in the game, and a kick needs a connection to end.
    EXPECT_EQ(aliceTypes("kick carol").chat.back(), error("Player 'carol' is not logged in."));
    EXPECT_TRUE(hearsNothing("bob")) << "a kick of someone not in the game is not announced";

    EXPECT_EQ(aliceTypes("kick bob \"too loud again\"").chat.size(), 1u) << "only the echo";
    const std::optional<Frame> kicked = client("bob").readFrameOfType(MessageType::KickedFromServer);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(test::frameText(*kicked), "too loud again");
    EXPECT_TRUE(server->getConnection("bob")->kicked);
    EXPECT_EQ(nextBroadcast("alice"), warning("Player 'bob' was kicked from the game."));

    // The kicked connection stays registered until it is removed here. Joining again gives bob a
    // fresh one, on which the kick without a reason can be observed.
    server->removePlayer("bob");
    join("bob");
    aliceTypes("kick bob");
    const std::optional<Frame> again = client("bob").readFrameOfType(MessageType::KickedFromServer);
    ASSERT_TRUE(again);
    EXPECT_EQ(test::frameText(*again), "No reason given.");
}

TEST_F(ServerCommands, GrantAndRevokeChangeTheAccountAndTheLivePermissions)
{
    struct Case {
        Player* issuer;
        std::string line;
        Said reply;
    };
    // The rows run in order on the same accounts and their changes add up. The checks after the
    // loop therefore also prove that the refused rows changed nothing: bob and carol end with
    // exactly the Kick bit, and alice keeps all 64 bits.
    const std::vector<Case> cases = {
        { alice, "grant bob Kick", success("Permission granted.") },
        { alice, "grant bob kick", error("Unknown permission 'kick'.") },
        { alice, "grant nobody Kick", error("User 'nobody' does not exist.") },
        { alice, "grant carol Kick", success("Permission granted.") },
        // Refused before the permission's name is looked at.
        { alice, "revoke alice Nonsense", error("You cannot revoke permissions from yourself.") },
        { alice, "revoke bob Flying", error("Unknown permission 'Flying'.") },
        { alice, "revoke nobody Kick", error("User 'nobody' does not exist.") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(run(*world, *row.issuer, row.line).chat.back(), row.reply);
    }
    EXPECT_TRUE(bob->hasPermission(kick));
    EXPECT_EQ(storedPermissions("bob"), kickBit);
    EXPECT_EQ(storedPermissions("carol"), kickBit);
    EXPECT_EQ(storedPermissions("alice"), ~uint64_t(0));

    // A user may grant and revoke only what they hold themselves.
    bob->permissions = UserPermissions();
    // Only the live permissions are replaced; bob's account still holds Kick from the table above.
    // The refusals that follow thus depend on what the live player holds.
    bob->permissions.set(UserPermission::GrantPerms);
    bob->permissions.set(UserPermission::RevokePerms);
    EXPECT_EQ(bobTypes("grant carol Debug").chat.back(),
        error("You do not have the 'Debug' permission and thus can't grant it."));
    // Alice holds more than bob does, but the reply is about bob's own lack of Debug: what the
    // issuer holds is reported first.
    EXPECT_EQ(bobTypes("revoke alice Debug").chat.back(),
        error("You do not have the 'Debug' permission, and thus can't revoke it."));
    EXPECT_EQ(storedPermissions("alice"), ~uint64_t(0));

    // Gives Kick back to the live player, so that the revocation has something to remove on both
    // sides. The stored bits go from 128 to 0, while GrantPerms, which was set only in memory,
    // must survive. Overwriting the live permissions with the stored ones would lose it.
    bob->permissions.set(kick);
    EXPECT_EQ(aliceTypes("revoke bob Kick").chat.back(), success("Permission revoked."));
    EXPECT_FALSE(bob->hasPermission(kick));
    EXPECT_TRUE(bob->hasPermission(UserPermission::GrantPerms));
    EXPECT_EQ(storedPermissions("bob"), 0u);
}

TEST_F(ServerCommands, BanAndUnbanAnnounceAndChangeTheAccountState)
{
    Outcome outcome = aliceTypes("ban nobody");
    EXPECT_EQ(outcome.chat.back(), error("Cannot ban 'nobody': User does not exist."));
    EXPECT_TRUE(hearsNothing("bob"));

    // The server has no console to unban its only operator: a ban of oneself is refused, as a
    // revocation of one's own permissions is, and nothing changes or is announced.
    EXPECT_EQ(aliceTypes("ban alice").chat.back(), error("You cannot ban yourself."));
    EXPECT_EQ(storedState("alice"), UserState::Approved);
    EXPECT_FALSE(server->getConnection("alice")->kicked);
    EXPECT_TRUE(hearsNothing("bob"));

    // Someone not in the game is banned and announced all the same.
    EXPECT_EQ(aliceTypes("ban carol").chat.size(), 1u);
    EXPECT_EQ(storedState("carol"), UserState::Banned);
    EXPECT_EQ(nextBroadcast("bob"), warning("Player 'carol' has been banned."));
    EXPECT_EQ(nextBroadcast("alice"), warning("Player 'carol' has been banned."));

    // Bob is in the game, so the ban also ends his connection, with a fixed text as the reason.
    // The kick frame is read from his client before the announcement is read from alice's.
    aliceTypes("ban bob");
    const std::optional<Frame> kicked = client("bob").readFrameOfType(MessageType::KickedFromServer);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(test::frameText(*kicked), "You've been banned.");
    EXPECT_TRUE(server->getConnection("bob")->kicked);
    EXPECT_EQ(nextBroadcast("alice"), warning("Player 'bob' has been banned."));
    EXPECT_EQ(storedState("bob"), UserState::Banned);

    EXPECT_EQ(aliceTypes("unban bob").chat.back(), success("Player 'bob' has been unbanned."));
    EXPECT_EQ(storedState("bob"), UserState::Approved);
    // The first unban put bob back to Approved, so repeating it is an error and not a silent
    // success. An unknown name gets a different reason.
    EXPECT_EQ(aliceTypes("unban bob").chat.back(), error("Cannot unban 'bob': User is not currently banned."));
    EXPECT_EQ(aliceTypes("unban nobody").chat.back(), error("Cannot unban 'nobody': User does not exist."));
    // The unbanning is told to the issuer only; bob's connection ended once the kick was out,
    // before the announcement of his ban.
    EXPECT_TRUE(client("bob").waitForClose());
}

namespace {
// The permission sets of the table. "Own" is the permission of the command typed, which the
// issuer needs to type it at all.
enum class Holds { Nothing, Debug, Own, OwnAndDebug, OwnAndUnban, EveryNamed, Everything };

// Ties a command to the permission needed to type it. The "own" sets of the table depend on it:
// Own means BanUsers in a ban row and Kick in a kick row.
struct AccountCommand {
    std::string name;
    UserPermission own;
};

// One pairing of issuer and target. The same row is played for each of the three commands.
struct RankRow {
    Holds issuer;
    Holds target;
    // The permission the refusal names; empty where the command goes through.
    std::string refusedFor;
};
} // namespace

// ban, kick and revoke take something from another account: each is refused, with the
// permission that stops it, where the target holds one the issuer lacks; equals act on each other.
TEST_F(ServerCommands, AccountCommandsAreRefusedAgainstAnAccountHoldingMore)
{
    const std::vector<AccountCommand> commands
        = { { "ban", UserPermission::BanUsers }, { "kick", kick }, { "revoke", UserPermission::RevokePerms } };
    // Seventeen rows for three commands give 51 pairings. Where the target holds several
    // permissions that the issuer lacks, the refusal names a single one, as with ArbitraryTeleport
    // for a target holding every named permission.
    const std::vector<RankRow> rows = {
        { Holds::Own, Holds::Nothing, "" },
        { Holds::Own, Holds::Own, "" },
        { Holds::Own, Holds::Debug, "Debug" },
        { Holds::Own, Holds::OwnAndDebug, "Debug" },
        { Holds::Own, Holds::OwnAndUnban, "UnbanUsers" },
        { Holds::Own, Holds::EveryNamed, "ArbitraryTeleport" },
        { Holds::Own, Holds::Everything, "ArbitraryTeleport" },
        { Holds::OwnAndDebug, Holds::Debug, "" },
        { Holds::OwnAndDebug, Holds::OwnAndDebug, "" },
        { Holds::OwnAndDebug, Holds::OwnAndUnban, "UnbanUsers" },
        { Holds::OwnAndUnban, Holds::OwnAndDebug, "Debug" },
        { Holds::OwnAndUnban, Holds::OwnAndUnban, "" },
        { Holds::EveryNamed, Holds::Nothing, "" },
        { Holds::EveryNamed, Holds::EveryNamed, "" },
        // The bits that name no permission grant nothing: every named one makes an equal.
        { Holds::EveryNamed, Holds::Everything, "" },
        { Holds::Everything, Holds::EveryNamed, "" },
        { Holds::Everything, Holds::Everything, "" },
    };
    // The constructor left the policy that makes new accounts wait for approval. The accounts made
    // below have to be approved from the start.
    users.setRegistrationPolicy({ true, true });
    int serial = 0;
    // Creates an account with the given set of permissions, joins it to the game and returns its
    // name with the live player. The pointer is for use until the caller removes that player.
    const auto account = [&](const std::string& role, Holds holds, UserPermission own) {
        // The accounts stay in the database after their players are removed, so the serial keeps
        // names unique. It is raised before use: the first pair is issuer-1 and target-1, and the
        // first kick row has target-18.
        const std::string name = formatString("$+-$+", role, serial);
        // Everything is made by creating an administrator, whose account has all 64 bits set,
        // including those that name no permission. The other sets start empty and are granted
        // below.
        EXPECT_TRUE(users.createUser(name, "secret", holds == Holds::Everything).first);
        std::vector<UserPermission> granted;
        if (holds == Holds::Debug || holds == Holds::OwnAndDebug)
            granted.push_back(UserPermission::Debug);
        if (holds == Holds::Own || holds == Holds::OwnAndDebug || holds == Holds::OwnAndUnban)
            granted.push_back(own);
        if (holds == Holds::OwnAndUnban)
            granted.push_back(UserPermission::UnbanUsers);
        if (holds == Holds::EveryNamed) {
            // Going through the table of names leaves out the unnamed bits, which is what sets
            // EveryNamed apart from Everything.
            for (const auto& [permission, permissionName] : userPermNameByEnum)
                granted.push_back(permission);
        }
        for (const UserPermission permission : granted)
            EXPECT_TRUE(users.grantPermission(name, permission));
        Player& player = join(name);
        // Copies the stored bits to the live player, so both sides start equal. The checks after
        // the command rely on this when they compare both with bitsBefore.
        player.permissions = UserPermissions(storedPermissions(name));
        return std::make_pair(name, &player);
    };
    for (const AccountCommand& command : commands) {
        for (const RankRow& row : rows) {
            ++serial;
            const auto [issuerName, issuer] = account("issuer", row.issuer, command.own);
            const auto [targetName, target] = account("target", row.target, command.own);
            const std::string ownName = userPermNameByEnum.at(command.own);
            // Revoke needs a permission as well and takes RevokePerms, its own. Some targets do
            // not hold it; the command still goes through for them and leaves their bits as they
            // were.
            const std::string line = command.name == "revoke" ? formatString("revoke $+ $+", targetName, ownName)
                                                              : formatString("$+ $+", command.name, targetName);
            SCOPED_TRACE(formatString("$+ by $+ of $+", line, int(row.issuer), int(row.target)));
            const uint64_t bitsBefore = storedPermissions(targetName);
            const Outcome outcome = run(*world, *issuer, line);
            const bool refused = !row.refusedFor.empty();
            if (refused) {
                const std::string subject = command.name == "revoke"
                    ? formatString("Cannot revoke '$+' from '$+'", ownName, targetName)
                    : formatString("Cannot $+ '$+'", command.name, targetName);
                // For the ban of the third row this gives: Cannot ban 'target-3': they hold the
                // 'Debug' permission, which you do not have.
                const std::string reply = formatString(
                    "$+: they hold the '$+' permission, which you do not have.", subject, row.refusedFor);
                EXPECT_EQ(outcome.chat.back(), error(reply));
                EXPECT_EQ(outcome.log.back(), "[ERROR] " + reply);
            } else {
                // The last line of an accepted command differs: ban and kick leave just the echo,
                // revoke adds a success reply. It is therefore enough that the line is not in the
                // error colour.
                EXPECT_NE(outcome.chat.back().second, glm::vec3(Color::error)) << outcome.chat.back().first;
            }
            // The equality checks both directions: the target is banned exactly when a ban was
            // accepted. The next check does the same for the connection, which both ban and kick
            // end and revoke leaves alone.
            EXPECT_EQ(storedState(targetName) == UserState::Banned, !refused && command.name == "ban");
            EXPECT_EQ(server->getConnection(targetName)->kicked, !refused && command.name != "revoke");
            // The value of the enum is the number of its bit. An accepted revoke must clear this
            // one bit and no other, in the account and on the live player alike.
            const uint64_t ownBit = uint64_t(1) << int(command.own);
            const bool revoked = !refused && command.name == "revoke";
            EXPECT_EQ(storedPermissions(targetName), revoked ? bitsBefore & ~ownBit : bitsBefore);
            EXPECT_EQ(target->permissions.getBits(), revoked ? bitsBefore & ~ownBit : bitsBefore);
            // Both players leave only after the checks, which still need the target's connection
            // and its live permissions.
            server->removePlayer(issuerName);
            server->removePlayer(targetName);
        }
    }
}

// A server has no console: the last account that may log in and unban others is kept, however
// the others came to be banned, and an account waiting for approval does not count.
TEST_F(ServerCommands, TheLastAccountThatMayUnbanCanBeNeitherBannedNorStrippedOfIt)
{
    // Gives bob every named permission, first in the account and then on the live player, which
    // makes him alice's equal and lets him ban her.
    for (const auto& [permission, permissionName] : userPermNameByEnum)
        EXPECT_TRUE(users.grantPermission("bob", permission));
    bob->permissions = UserPermissions(storedPermissions("bob"));
    // Dave is still pending. If his UnbanUsers counted, bob would not be the last holder and the
    // refusals below would not come.
    EXPECT_TRUE(users.grantPermission("dave", UserPermission::UnbanUsers));

    // Equals: bob may ban alice. Her lines already on their way still run after her kick.
    EXPECT_EQ(bobTypes("ban alice").chat.size(), 1u) << "only the echo";
    EXPECT_EQ(storedState("alice"), UserState::Banned);
    const std::string last = "User is the last one who holds the 'UnbanUsers' permission.";
    // Alice is banned by now, but her player is still in the world with its live permissions, so
    // her commands get as far as the check for the last holder. Both ways of losing bob's
    // UnbanUsers are tried, and both must fail with the same ending.
    for (const auto& [line, reply] : std::vector<std::pair<std::string, std::string>> {
             { "ban bob", "Cannot ban 'bob': " + last },
             { "revoke bob UnbanUsers", "Cannot revoke 'UnbanUsers' from 'bob': " + last },
         }) {
        SCOPED_TRACE(line);
        const Outcome outcome = aliceTypes(line);
        EXPECT_EQ(outcome.chat.back(), error(reply));
        EXPECT_EQ(outcome.log.back(), "[ERROR] " + reply);
    }
    EXPECT_EQ(storedState("bob"), UserState::Approved);
    EXPECT_TRUE(bob->hasPermission(UserPermission::UnbanUsers));
    EXPECT_EQ(aliceTypes("revoke bob Kick").chat.back(), success("Permission revoked.")) << "only UnbanUsers is kept";

    // Once another may unban again, bob is no longer the last.
    EXPECT_EQ(bobTypes("unban alice").chat.back(), success("Player 'alice' has been unbanned."));
    // Alice is approved again and her account still holds UnbanUsers, so the revocation that was
    // refused a moment ago now goes through.
    EXPECT_EQ(aliceTypes("revoke bob UnbanUsers").chat.back(), success("Permission revoked."));
    EXPECT_FALSE(bob->hasPermission(UserPermission::UnbanUsers));
}

// Dave is not in the game, so the approval works on the account alone. The second attempt finds
// him Approved and must be refused, with the same text in the chat and the log.
TEST_F(ServerCommands, ApproveLetsAPendingUserIn)
{
    Outcome outcome = aliceTypes("approve dave");
    EXPECT_EQ(outcome.chat.back(), success("User 'dave' approved."));
    EXPECT_EQ(outcome.log.back(), "[INFO] User 'dave' approved.");
    EXPECT_EQ(storedState("dave"), UserState::Approved);

    outcome = aliceTypes("approve dave");
    EXPECT_EQ(outcome.chat.back(), error("User 'dave' is not pending approval."));
    EXPECT_EQ(outcome.log.back(), "[ERROR] User 'dave' is not pending approval.");
}

} // namespace quarrytide
