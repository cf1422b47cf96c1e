// A shared world, end to end: the shipped server program on a flat world and two shipped clients
// under the test's X server with the validation layer on, each logged in from its command line
// with the session its directory keeps. A third player, a remote
// world in this process that applies every chunk it is sent, joins, walks, teleports 800 blocks
// and leaves; then an operator kicks one of the two, and last the server shuts down. After each
// event both windows keep presenting frames, no validation message appears, the players not
// kicked stay in the world, and the kicked ones are back at their menu with the reason.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/ClientRunChecks.h"
#include "app/LaunchedProgram.h"
#include "app/Settings.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "net/Handshake.h"
#include "net/RemoteClients.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
#include "net/TestClient.h"
#include "render/PresentThread.h"
#include "storage/Serialization.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;
using namespace remoteClients;

// Loading every asset with the validation layer on takes most of a minute per client on a busy
// machine, and two load at once; the box of the default view distance streams in after that.
constexpr std::chrono::minutes startLimit { 10 };
// The view distance of the server and every player: the settings' default. At the default (16)
// the world counts a new box over several ticks (its first tick otherwise stalls a busy client
// past the server's read wait) and the octree's update pass reaches nodes past the device's
// storage buffer range (the software driver's is 128 MiB, which the tree of that box outgrows).
const int horizontalViewDistance = Settings {}.horizontalViewDistance;
const int verticalViewDistance = Settings {}.verticalViewDistance;
constexpr const char* kickedText = "You've been kicked from the server:";

// One shipped client: its user, its working directory (settings, log, servers.dat) and its process.
struct GameClient {
    std::string user;
    TempDir dir;
    std::unique_ptr<LaunchedProgram> program;

    size_t mark() const { return program->getOutput().size(); }
    bool presentedSince(size_t from) const
    {
        return program->getOutput().find(presentedLine, from) != std::string::npos;
    }
    std::string log() const { return readWholeFile(dir / "quarrytide-client.log"); }
};

// The longest stall the server reported ("Skipped N updates!", one update every 16 ms).
std::chrono::milliseconds longestReportedStall(const std::string& serverOutput)
{
    static const std::regex skipped("Skipped ([0-9]+) updates!");
    std::chrono::milliseconds longest { 0 };
    for (auto match = std::sregex_iterator(serverOutput.begin(), serverOutput.end(), skipped);
         match != std::sregex_iterator(); ++match)
        longest = std::max(longest, std::chrono::milliseconds(std::stoll((*match)[1].str()) * 16));
    return longest;
}

class SharedWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerCatalogue();
        test::createFlatServerWorld(serverDir / "server/world.quarrytide");
        const ProgramResult init = runProgram(QUARRYTIDE_SERVER_PATH, { "--init" }, serverDir.path(),
            test::serverEnvironment, "alice\nalicepass\nalicepass\n");
        ASSERT_EQ(init.exitCode, 0) << init.output;
        // The default view distances; registrations approved at once.
        std::ofstream(serverDir / "quarrytide-server.conf")
            << "serverPort=0\nallowRegisterRequests=yes\nautoApproveRegisterRequests=yes\n"
            << formatString("horizontalViewDistance=$+\nverticalViewDistance=$+\n", horizontalViewDistance,
                   verticalViewDistance);
        server = std::make_unique<LaunchedProgram>(
            QUARRYTIDE_SERVER_PATH, std::vector<std::string> {}, serverDir.path(), test::serverEnvironment);
        const int port = test::waitForServerPort(*server);
        ASSERT_GT(port, 0) << server->getOutput();
        address = formatString("127.0.0.1:$+", port);
    }
    void TearDown() override { third.reset(); }

    // Registers the user and logs in once with the password, so that the client's servers.dat
    // keeps the session. Password hashes run at the server's cost on a busy machine: the waits
    // only guard against a hang.
    void keepSession(GameClient& client, const std::string& user)
    {
        client.user = user;
        {
            WorkingDirectory inClientDir(client.dir.path());
            initServerSessionTable();
            ASSERT_EQ(registerOnServer(address, user, user + "pass", hangGuard),
                "Account created and automatically approved. You can now log in.");
            PasswordAuthenticator password(user, user + "pass");
            LoginOutcome outcome = logInToServer(address, password, hangGuard);
            ASSERT_EQ(outcome.kind, LoginOutcome::Kind::LoggedIn) << outcome.message;
            ::close(outcome.connection.socket);
        }
        // The server lets the player go on its own tick; a login before that would be a duplicate.
        ASSERT_TRUE(server->waitForOutput("User '" + user + "' has been disconnected: ", hangGuard))
            << server->getOutput();
    }

    // Starts the client on "--connect user@address" with the default view distance and a coarse,
    // cheap picture.
    static void startClient(GameClient& client, const std::string& address)
    {
        writeWholeFile(client.dir / "quarrytide-client.conf",
            formatString(
                "horizontalViewDistance=$+\nverticalViewDistance=$+\n", horizontalViewDistance, verticalViewDistance)
                + "validationLayers=on\nframebufferResolution=25\nfxaa=off\ngodRaySamples=0\nambientOcclusion=off\n");
        const LaunchedProgram::Environment environment {
            { "QUARRYTIDE_ASSETS_DIR", generatedAssetsDir() },
            { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt },
            { "ALSOFT_DRIVERS", "null" },
            { logPresentedFramesVariable, "20" },
        };
        client.program = std::make_unique<LaunchedProgram>(QUARRYTIDE_CLIENT_PATH,
            std::vector<std::string> { "--connect", client.user + "@" + address }, client.dir.path(), environment);
    }

    // Reads what every program wrote and ticks the third player's world until the condition
    // holds; false after the limit.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = hangGuard)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (third)
                third->world->update();
            // A text no program writes: each call only reads what has come, for a few ms.
            for (LaunchedProgram* program : { server.get(), bob.program.get(), carol.program.get() })
                if (program)
                    program->waitForOutput("\x01", 4ms);
        }
        return true;
    }

    // Both clients present frames after what the test just did.
    void expectBothDrawAfter(const std::string& event)
    {
        const size_t bobMark = bob.mark();
        const size_t carolMark = carol.mark();
        EXPECT_TRUE(waitUntil([&] { return bob.presentedSince(bobMark) && carol.presentedSince(carolMark); }))
            << "frames after " << event << "\nbob:\n"
            << bob.program->getOutput().substr(bobMark) << "\ncarol:\n"
            << carol.program->getOutput().substr(carolMark);
    }

    int count(const std::string& text) const { return countOccurrences(server->getOutput(), text); }

    TempDir serverDir;
    std::unique_ptr<LaunchedProgram> server;
    std::string address;
    GameClient bob;
    GameClient carol;
    std::unique_ptr<Client> third;
};

} // namespace

TEST_F(SharedWorld, TwoClientsKeepDrawingWhileAThirdJoinsWalksTeleportsAndLeavesThenAKickAndAShutdown)
{
    ASSERT_NO_FATAL_FAILURE(keepSession(bob, "bob"));
    ASSERT_NO_FATAL_FAILURE(keepSession(carol, "carol"));
    startClient(bob, address);
    startClient(carol, address);
    // Logged in from the command line (the second login of each), and the nearby chunks drawn.
    const std::string nearby = "The chunks around the player are shown after ";
    ASSERT_TRUE(waitUntil(
        [&] {
            return count("User 'bob' logged in.") == 2 && count("User 'carol' logged in.") == 2
                && bob.program->getOutput().find(nearby) != std::string::npos
                && carol.program->getOutput().find(nearby) != std::string::npos;
        },
        startLimit))
        << "server:\n"
        << server->getOutput() << "\nbob:\n"
        << bob.program->getOutput() << "\ncarol:\n"
        << carol.program->getOutput();
    for (const GameClient* client : { &bob, &carol })
        EXPECT_NE(client->program->getOutput().find(formatString("View distance: $+ chunks horizontally, $+ vertically",
                      horizontalViewDistance, verticalViewDistance)),
            std::string::npos);
    expectBothDrawAfter("entering the world");
    const size_t serverInWorld = server->getOutput().size();

    // The third player joins at the default view distance and applies the chunks around it.
    PasswordAuthenticator alicePassword("alice", "alicepass");
    LoginOutcome aliceLogin = logInToServer(address, alicePassword, hangGuard);
    ASSERT_EQ(aliceLogin.kind, LoginOutcome::Kind::LoggedIn) << aliceLogin.message;
    third = std::make_unique<Client>(aliceLogin.connection);
    third->player().setViewDistance(horizontalViewDistance, verticalViewDistance);
    ASSERT_TRUE(waitUntil([&] { return standsOnGround(third->player()); })) << third->world->getFatalError();
    expectBothDrawAfter("the third player's join");

    // It walks a few blocks.
    const glm::dvec3 start = third->player().position;
    third->player().controlFlags = Player::backwards;
    ASSERT_TRUE(waitUntil([&] { return glm::distance(third->player().position, start) > 3.0; }));
    third->player().controlFlags = 0;
    expectBothDrawAfter("the walk");

    // It teleports 800 blocks and lands on the ground there.
    third->player().sendChat("/tp 800 0 3");
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(third->player().position.x - 800.0) < 2.0 && standsOnGround(third->player());
    })) << third->world->getFatalError();
    EXPECT_EQ(third->world->getFatalError(), "");
    expectBothDrawAfter("the teleport");

    // It leaves.
    third->leave();
    third.reset();
    ASSERT_TRUE(waitUntil([&] { return count("User 'alice' logged out.") == 1; })) << server->getOutput();
    expectBothDrawAfter("the third player's logout");

    // An operator kicks bob; bob is back at his menu with the reason and still drawing, carol plays on.
    const size_t bobBeforeKick = bob.mark();
    test::TestClient operatorClient;
    ASSERT_EQ(operatorClient.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted);
    const std::string kick = "/kick bob \"making room\"";
    std::vector<uint8_t> chat = serialize(uint32_t { 10 });
    chat.insert(chat.end(), kick.begin(), kick.end());
    operatorClient.sendEntityMessage(operatorClient.login.playerId, chat);
    ASSERT_TRUE(waitUntil([&] {
        return bob.program->getOutput().find(kickedText, bobBeforeKick) != std::string::npos;
    })) << bob.program->getOutput();
    EXPECT_NE(bob.program->getOutput().find("making room", bobBeforeKick), std::string::npos);
    expectBothDrawAfter("the kick");
    operatorClient.closeSocket();
    EXPECT_EQ(carol.program->getOutput().find("The world stopped"), std::string::npos) << carol.program->getOutput();
    EXPECT_EQ(server->getOutput().find("User 'carol' logged out.", serverInWorld), std::string::npos);
    EXPECT_EQ(server->getOutput().find("User 'carol' has been disconnected", serverInWorld), std::string::npos);

    // The server shuts down: carol is back at her menu with its reason, and both still draw.
    const size_t carolBeforeShutdown = carol.mark();
    server->sendSignal(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return server->getOutput().find("Shutdown complete.") != std::string::npos; }))
        << server->getOutput();
    const ProgramResult serverResult = server->waitForExit(hangGuard);
    EXPECT_EQ(serverResult.exitCode, 0) << serverResult.output;
    ASSERT_TRUE(waitUntil([&] {
        return carol.program->getOutput().find("The server is shutting down.", carolBeforeShutdown)
            != std::string::npos;
    })) << carol.program->getOutput();
    server.reset();
    expectBothDrawAfter("the shutdown");
    EXPECT_LT(longestReportedStall(serverResult.output), std::chrono::milliseconds(hangGuard)) << serverResult.output;

    // Each connection lasted until its kick, and ended with the kick's reason alone: neither a
    // lost connection nor a stopped world is reported.
    for (const GameClient* client : { &bob, &carol }) {
        const std::string output = client->program->getOutput();
        EXPECT_EQ(output.find(RemoteWorld::disconnectedText), std::string::npos) << client->user << "\n" << output;
        EXPECT_EQ(output.find("The world stopped"), std::string::npos) << client->user << "\n" << output;
        EXPECT_EQ(countOccurrences(output, kickedText), 1u) << client->user << "\n" << output;
    }

    // Both leave from their menus with an orderly end; neither log holds a validation message.
    for (GameClient* client : { &bob, &carol }) {
        client->program->sendSignal(SIGTERM);
        const ProgramResult result = client->program->waitForExit(hangGuard);
        EXPECT_EQ(result.exitCode, 0) << client->user << "\n" << result.output;
        const std::string log = client->log();
        EXPECT_NE(log.find("Enabling Vulkan validation layers."), std::string::npos) << client->user;
        EXPECT_EQ(vulkanComplaints(log), "") << client->user;
    }
}

} // namespace quarrytide
