// The shipped server ends the world of shipped clients under the test's X server with the
// validation layer on, in each way it can: an operator's kick and ban, its shutdown, and its
// process killed. Each way meets two clients at the stages of their world: one on the loading
// screen with the world's render objects made (the shaders' warm-up held), and one whose world is
// shown with its view box streaming in (the chunks beyond those around the player held, so that
// the box is not complete when it ends) and a rebuild of its render objects for a resized window
// held at once, so that one client start shows both. After it each client shows the reason and
// keeps drawing, and on SIGTERM ends with exit code 0, its log without a validation message or a
// crash: nothing a submitted frame read was freed under it.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientRunChecks.h"
#include "app/LaunchedProgram.h"
#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "net/RemoteClients.h"
#include "net/RemoteWorld.h"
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
#include "view/ChunkWindow.h"
#include "view/DriverShaderWarmup.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;
using namespace remoteClients;

// Loading every asset with the validation layer on takes most of a minute per client on a busy
// machine, and two load at once.
constexpr std::chrono::minutes clientsStartLimit { 10 };

enum class Ending { Kick, Ban, Shutdown, Killed };
// The loading screen, or the world shown with its view box streaming in and a rebuild held.
enum class Stage { LoadingScreen, StreamingWithHeldRebuild };

const char* nameOf(Ending ending)
{
    switch (ending) {
    case Ending::Kick:
        return "Kick";
    case Ending::Ban:
        return "Ban";
    case Ending::Shutdown:
        return "Shutdown";
    case Ending::Killed:
        return "Killed";
    }
    return "";
}

// The case's name in the test's listing.
void PrintTo(Ending ending, std::ostream* out) { *out << nameOf(ending); }

// What the client shows once its world has ended so: a kick's reason (a ban and a shutdown are
// kicks of their own reason), or the lost connection.
std::string reasonOf(Ending ending)
{
    switch (ending) {
    case Ending::Kick:
        return "making room";
    case Ending::Ban:
        return "You've been banned.";
    case Ending::Shutdown:
        return "The server is shutting down.";
    case Ending::Killed:
        return RemoteWorld::disconnectedText;
    }
    return "";
}

// One shipped client at its stage: its user, working directory, process, and the files that hold
// its warm-up and its builds of render objects while they exist.
struct StagedClient {
    StagedClient(Stage stage, std::string user)
        : stage(stage)
        , user(std::move(user))
    {
    }

    Stage stage;
    std::string user;
    TempDir dir;
    std::unique_ptr<LaunchedProgram> program;
    // Where its output stood once it had reached its stage, and when the world was ended.
    size_t readyAt = std::string::npos;
    size_t endedAt = std::string::npos;
    // Where its output stood when its window was resized.
    size_t resizedAt = std::string::npos;

    std::filesystem::path warmupHold() const { return dir / "hold-warmup"; }
    std::filesystem::path buildHold() const { return dir / "hold-build"; }
    std::filesystem::path farChunkHold() const { return dir / "hold-far-chunks"; }
    const std::string& output() const { return program->getOutput(); }
    bool saysSince(const std::string& text, size_t from) const
    {
        return output().find(text, from) != std::string::npos;
    }
    std::string log() const { return readWholeFile(dir / "quarrytide-client.log"); }
};

class ServerEndsClientWorld : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override
    {
        registerCatalogue();
        test::createFlatServerWorld(serverDir / "server/world.quarrytide");
        // A view box that takes a while to stream in: the streaming stage lasts.
        server = test::startServerWithAlice(serverDir, address, "", viewDistance);
        ASSERT_TRUE(server);
        ASSERT_FALSE(address.empty());
    }

    // Registers the user and logs in once with the password, so that the client's servers.dat
    // keeps the session.
    void keepSession(StagedClient& client)
    {
        {
            WorkingDirectory inClientDir(client.dir.path());
            initServerSessionTable();
            ASSERT_EQ(registerOnServer(address, client.user, client.user + "pass", hangGuard),
                "Account created and automatically approved. You can now log in.");
            PasswordAuthenticator password(client.user, client.user + "pass");
            LoginOutcome outcome = logInToServer(address, password, hangGuard);
            ASSERT_EQ(outcome.kind, LoginOutcome::Kind::LoggedIn) << outcome.message;
            ::close(outcome.connection.socket);
        }
        // The server lets the player go on its own tick; a login before that would be a duplicate.
        // (A close with data unread is a reset: the reason may be either.)
        ASSERT_TRUE(server->waitForOutput("User '" + client.user + "' has been disconnected: ", hangGuard))
            << server->getOutput();
    }

    // Starts the client on "--connect user@address" with a coarse, cheap picture, its hold files
    // named; the loading screen's client holds its warm-up from the start.
    void startClient(StagedClient& client)
    {
        writeWholeFile(client.dir / "quarrytide-client.conf",
            formatString("horizontalViewDistance=$+\nverticalViewDistance=$+\n", viewDistance, viewDistance)
                + "validationLayers=on\nframebufferResolution=25\nfxaa=off\ngodRaySamples=0\nambientOcclusion=off\n");
        if (client.stage == Stage::LoadingScreen)
            writeWholeFile(client.warmupHold(), "held\n");
        // The shown world's view box goes on streaming in until the world ends: the chunks around
        // the player are shown, those beyond them held.
        if (client.stage == Stage::StreamingWithHeldRebuild)
            writeWholeFile(client.farChunkHold(), "held\n");
        const LaunchedProgram::Environment environment {
            { "QUARRYTIDE_ASSETS_DIR", generatedAssetsDir() },
            { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt },
            { "ALSOFT_DRIVERS", "null" },
            { logPresentedFramesVariable, "5" },
            { DriverShaderWarmup::holdFileVariable, client.warmupHold().string() },
            { WorldDisplay::buildHoldFileVariable, client.buildHold().string() },
            { ChunkWindow::farChunkHoldFileVariable, client.farChunkHold().string() },
        };
        client.program = std::make_unique<LaunchedProgram>(QUARRYTIDE_CLIENT_PATH,
            std::vector<std::string> { "--connect", client.user + "@" + address }, client.dir.path(), environment);
    }

    // Moves the client on towards its stage; true once it is there. The loading screen's client is
    // there once its render objects are made (its warm-up held, the world waits); the other once
    // its world is shown, its builds held and its window resized through the X server, and frames
    // are presented after that with the view box still streaming in.
    bool advance(StagedClient& client)
    {
        if (client.readyAt != std::string::npos)
            return true;
        switch (client.stage) {
        case Stage::LoadingScreen:
            if (!client.saysSince("World render targets: ", 0))
                return false;
            break;
        case Stage::StreamingWithHeldRebuild:
            if (client.resizedAt == std::string::npos) {
                if (!client.saysSince("The world is shown after ", 0))
                    return false;
                writeWholeFile(client.buildHold(), "held\n");
                const std::string resize = "for window in $(xdotool search --pid "
                    + std::to_string(client.program->getPid()) + "); do xdotool windowsize $window 640 360; done";
                const ProgramResult resized = runProgram("/usr/bin/env", { "sh", "-c", resize }, client.dir.path());
                EXPECT_EQ(resized.exitCode, 0) << resized.output;
                client.resizedAt = client.output().size();
                return false;
            }
            // Two presentations after the resize: the frames since then drew with the objects of
            // the old size while the new ones are held.
            if (client.output().find(presentedLine, client.output().find(presentedLine, client.resizedAt) + 1)
                == std::string::npos)
                return false;
            if (client.saysSince("The view box is complete", 0)) {
                ADD_FAILURE() << "the box streams in";
            }
            break;
        }
        client.readyAt = client.output().size();
        return true;
    }

    // Reads what every program wrote until the condition holds; false after the limit.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = hangGuard)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // A text no program writes: each call only reads what has come, for a few ms.
            if (server)
                server->waitForOutput("\x01", 4ms);
            for (StagedClient& client : clients)
                if (client.program)
                    client.program->waitForOutput("\x01", 4ms);
        }
        return true;
    }

    // The operator's chat command, as alice's client sends it.
    void command(const std::string& text)
    {
        if (!operatorClient) {
            operatorClient = std::make_unique<test::TestClient>();
            ASSERT_EQ(operatorClient->logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted);
        }
        std::vector<uint8_t> chat = serialize(uint32_t { 10 });
        chat.insert(chat.end(), text.begin(), text.end());
        operatorClient->sendEntityMessage(operatorClient->login.playerId, chat);
    }

    static constexpr int viewDistance = 6;
    TempDir serverDir;
    std::unique_ptr<LaunchedProgram> server;
    std::string address;
    std::unique_ptr<test::TestClient> operatorClient;
    StagedClient clients[2] = { { Stage::LoadingScreen, "loading" }, { Stage::StreamingWithHeldRebuild, "streaming" } };
};

} // namespace

TEST_P(ServerEndsClientWorld, AtEachStageTheClientShowsWhyKeepsDrawingAndEndsCleanly)
{
    const Ending ending = GetParam();
    for (StagedClient& client : clients)
        ASSERT_NO_FATAL_FAILURE(keepSession(client));
    for (StagedClient& client : clients)
        startClient(client);

    // A kick or a ban meets each client as soon as it is at its stage; the server's end meets both
    // once both are.
    const bool perClient = ending == Ending::Kick || ending == Ending::Ban;
    const auto crashed = [&] {
        for (const StagedClient& client : clients)
            if (client.saysSince("[CRASH]", 0))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            if (crashed())
                return true;
            bool all = true;
            for (StagedClient& client : clients) {
                const bool ready = advance(client);
                all = all && ready;
                if (ready && perClient && client.endedAt == std::string::npos) {
                    client.endedAt = client.output().size();
                    command(ending == Ending::Kick ? formatString("/kick $+ \"making room\"", client.user)
                                                   : formatString("/ban $+", client.user));
                }
            }
            return all;
        },
        clientsStartLimit))
        << "server:\n"
        << server->getOutput() << "\nloading:\n"
        << clients[0].output() << "\nstreaming:\n"
        << clients[1].output();
    ASSERT_FALSE(crashed()) << "loading:\n" << clients[0].output() << "\nstreaming:\n" << clients[1].output();
    if (!perClient) {
        for (StagedClient& client : clients)
            client.endedAt = client.output().size();
        if (ending == Ending::Shutdown) {
            server->sendSignal(SIGTERM);
            const ProgramResult stopped = server->waitForExit(hangGuard);
            EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
        } else {
            server->sendSignal(SIGKILL);
            server->waitForExit(hangGuard);
        }
        server.reset();
    }

    // Each shows the reason and goes on drawing. Where each stood when its world ended is
    // printed, for reading: a verdict never depends on how far a host got meanwhile.
    const std::string reason = reasonOf(ending);
    for (StagedClient& client : clients) {
        SCOPED_TRACE(client.user);
        const std::string before = client.output().substr(0, client.endedAt);
        std::cout << client.user << ": world shown " << (before.find("The world is shown after ") != std::string::npos)
                  << ", view box complete " << (before.find("The view box is complete") != std::string::npos)
                  << ", resized " << (client.resizedAt != std::string::npos) << "\n";
        if (client.stage == Stage::StreamingWithHeldRebuild) {
            EXPECT_EQ(before.find("The view box is complete"), std::string::npos) << "its world ended as it streamed";
        }
        EXPECT_TRUE(waitUntil([&] { return client.saysSince(reason, client.endedAt); })) << client.output();
        const size_t afterReason = client.output().size();
        EXPECT_TRUE(waitUntil([&] { return client.saysSince(presentedLine, afterReason); })) << client.output();
    }
    for (StagedClient& client : clients) {
        SCOPED_TRACE(client.user);
        client.program->sendSignal(SIGTERM);
        const ProgramResult result = client.program->waitForExit(hangGuard);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const std::string log = client.log();
        EXPECT_NE(log.find("Enabling Vulkan validation layers."), std::string::npos);
        EXPECT_EQ(vulkanComplaints(log), "") << log;
    }
    if (operatorClient)
        operatorClient->closeSocket();
}

INSTANTIATE_TEST_SUITE_P(Endings, ServerEndsClientWorld,
    ::testing::Values(Ending::Kick, Ending::Ban, Ending::Shutdown, Ending::Killed),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(nameOf(info.param)); });

} // namespace quarrytide
