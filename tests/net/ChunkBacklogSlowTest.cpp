// Clients that are behind with the chunk data they asked for: one that takes nothing for longer
// than the write wait is let go with a log line; one whose world stalls keeps reading, so it keeps
// its connection; and kicks and a shutdown reach clients still streaming their box at the default
// view distance, shipped server and real client code end to end.

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "app/Settings.h"
#include "foundation/Format.h"
#include "net/Messenger.h"
#include "net/RemoteClients.h"
#include "net/RemoteWorld.h"
#include "net/ServerConnections.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::MessageType;
using test::ServerConnections;
using test::TestClient;

namespace {
constexpr std::chrono::milliseconds writeWait { 1000 };
// The settings' default (16), of the server and its players.
const int defaultViewDistance = Settings {}.horizontalViewDistance;
} // namespace

// A client that takes nothing for longer than the write wait is let go, though it still sends its
// KeepAlives: the server drops the player and says why in its log.
TEST_F(ServerConnections, AClientThatTakesNoDataForTheWriteWaitIsDisconnectedWithALogLine)
{
    CaptureStdout log;
    TestClient& alice = logIn("alice", GreetingStatus::LoginAccepted, { .writeWait = writeWait, .narrow = true });
    requestEveryChunk(alice, "alice");
    auto lastKeepAlive = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] {
        if (std::chrono::steady_clock::now() - lastKeepAlive > 100ms) {
            alice.send(MessageType::KeepAlive);
            lastKeepAlive = std::chrono::steady_clock::now();
        }
        return !server->getPlayer("alice");
    }));
    const std::string output = log.finish();
    EXPECT_NE(output.find("[WARN] Dropping a connection: the connection took no data for 1 s.\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("[ERROR] User 'alice' has been disconnected: the connection took no data for 1 s.\n"),
        std::string::npos)
        << output;
    EXPECT_TRUE(alice.waitForClose());
}

// A client whose world applies nothing for longer than the server's write wait (a window that
// stalls) keeps reading: the chunks past its queue are dropped and asked for again, the server's
// writes never stall, and once the world goes on it gets its whole box.
TEST_F(ServerConnections, AClientWhoseWorldStallsKeepsItsConnectionAndGetsEveryChunkAfter)
{
    CaptureStdout log;
    constexpr int viewDistance = 5;
    constexpr size_t box = (2 * viewDistance + 1) * (2 * viewDistance + 1) * (2 * viewDistance + 1);
    server->setViewDistance(viewDistance, viewDistance);
    TestClient& bob = logIn("bob", GreetingStatus::LoginAccepted, { .writeWait = writeWait, .narrow = true });
    RemoteWorld::ConnectionData data;
    data.socket = bob.socket;
    data.userName = "bob";
    data.login = bob.login;
    bob.socket = -1;
    RemoteWorld world(data);
    world.getOurPlayer()->setViewDistance(viewDistance, viewDistance);

    // The world asks for its whole box before the server hears of any of it.
    ASSERT_TRUE(waitUntil([&] {
        world.update();
        return world.getRequestedChunks().size() >= box;
    }));
    for (size_t tick = 0; tick < box / RemoteWorld::maxChunkRequestsPerUpdate + 1; ++tick)
        world.update();

    // The world stalls for three write waits while the server answers every request.
    const auto stallEnd = std::chrono::steady_clock::now() + 3 * writeWait;
    ASSERT_TRUE(pumpUntil([&] { return std::chrono::steady_clock::now() > stallEnd; }));
    EXPECT_TRUE(server->getPlayer("bob"));
    EXPECT_TRUE(server->getConnection("bob")->messenger->isConnected());
    EXPECT_EQ(world.getRequestedChunks().size(), box) << "nothing applied while the world stalled";

    ASSERT_TRUE(pumpUntil([&] {
        world.update();
        return world.getRequestedChunks().empty();
    }));
    EXPECT_GE(world.getNumLoadedChunks(), box);
    EXPECT_EQ(world.getFatalError(), "");
    EXPECT_TRUE(server->getPlayer("bob"));

    world.close();
    ASSERT_TRUE(pumpUntil([&] {
        world.update();
        return world.isShutdownReady() && !server->getPlayer("bob");
    }));
    const std::string output = log.finish();
    EXPECT_EQ(output.find("Dropping"), std::string::npos) << output;
    EXPECT_EQ(output.find("has been disconnected"), std::string::npos) << output;
    EXPECT_NE(output.find("User 'bob' logged out."), std::string::npos) << output;
}

namespace {
using namespace remoteClients;

// Each tick applies what its budget allows; a tick every 100 ms, as a busy window has, keeps a box
// at the default view distance streaming all along.
template <typename Condition> bool tickSlowlyUntil(std::initializer_list<Client*> clients, const Condition& condition)
{
    return tickUntil(clients, condition, hangGuard, 100ms);
}

std::string kickedWith(const std::string& reason) { return RemoteWorld::kickedText + reason; }
} // namespace

// The shipped server at the default view distance of 16. Two real clients stream their boxes
// slowly, and a protocol client has asked for chunks and reads nothing: an operator's kick reaches
// one of the real clients with its reason, and the server's shutdown then reaches the other and the
// protocol client, which says something after it and only then reads, slowly.
TEST(ChunkBacklog, AKickAndAShutdownReachClientsStillStreamingTheirBoxWithTheirReasons)
{
    registerCatalogue();
    TempDir dir;
    test::createFlatServerWorld(dir / "server/world.quarrytide");
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address, "", defaultViewDistance);
    ASSERT_FALSE(address.empty());
    TempDir clientDir;
    const WorkingDirectory inClientDir(clientDir.path());
    for (const std::string name : { "bob", "carol", "dave" })
        ASSERT_EQ(registerOnServer(address, name, name + "pass", hangGuard),
            "Account created and automatically approved. You can now log in.");

    PasswordAuthenticator bobPassword("bob", "bobpass");
    PasswordAuthenticator carolPassword("carol", "carolpass");
    Client bob(logIn(address, bobPassword));
    Client carol(logIn(address, carolPassword));
    for (Client* client : { &bob, &carol })
        client->player().setViewDistance(defaultViewDistance, defaultViewDistance);
    TestClient dave;
    // A narrow connection and more chunk data than it holds, so that some waits in the server.
    ASSERT_EQ(dave.logIn(address, "dave", "davepass", 4096), GreetingStatus::LoginAccepted);
    const std::optional<glm::ivec3> daveChunk = test::ownChunk(dave);
    ASSERT_TRUE(daveChunk);
    for (int x = -10; x <= 10; ++x)
        for (int y = -10; y <= 10; ++y)
            for (int z = -10; z <= 10; ++z) {
                const glm::ivec3 origin = *daveChunk + 16 * glm::ivec3(x, y, z);
                dave.send(MessageType::ChunkRequest, serialize(origin.x, origin.y, origin.z));
            }

    // Both boxes stream: chunks have come, and far more are still awaited than a world queues.
    ASSERT_TRUE(tickSlowlyUntil({ &bob, &carol }, [&] {
        return bob.world->getNumLoadedChunks() > 0 && carol.world->getNumLoadedChunks() > 0
            && bob.world->getRequestedChunks().size() > 4 * RemoteWorld::maxWaitingChunks
            && carol.world->getRequestedChunks().size() > 4 * RemoteWorld::maxWaitingChunks;
    }));

    TestClient operatorClient;
    ASSERT_EQ(operatorClient.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted);
    operatorClient.typeChat("/kick bob \"making room\"");
    ASSERT_TRUE(tickSlowlyUntil({ &bob, &carol }, [&] { return !bob.world->getFatalError().empty(); }));
    EXPECT_EQ(bob.world->getFatalError(), kickedWith("making room"));
    EXPECT_GT(carol.world->getRequestedChunks().size(), RemoteWorld::maxWaitingChunks) << "carol still streams";
    EXPECT_EQ(carol.world->getFatalError(), "");
    operatorClient.send(MessageType::Logout);

    server->sendSignal(SIGTERM);
    // The server kicks every player as it begins to shut down. Dave, whose window is full of
    // chunk data, goes on talking before he reads: a server that stopped reading him at his first
    // frame would close the connection with his next one unread, and the reset would throw his
    // kick away. He reads right after, whatever the real clients are doing: a client that reads
    // nothing for the write wait is let go without its kick, so his read must not wait for the
    // others' worlds to apply what they were sent (slow on a slow host).
    ASSERT_TRUE(server->waitForOutput("[INFO] Shutting down server...\n", hangGuard)) << server->getOutput();
    for (int frame = 0; frame < 2; ++frame) {
        std::this_thread::sleep_for(300ms);
        dave.send(MessageType::KeepAlive);
    }
    const std::optional<Frame> kick = dave.readFrameOfType(MessageType::KickedFromServer, hangGuard);
    ASSERT_TRUE(kick);
    EXPECT_EQ(test::frameText(*kick), ServerWorld::shutdownReason);
    EXPECT_TRUE(dave.waitForClose());
    ASSERT_TRUE(tickSlowlyUntil({ &bob, &carol }, [&] { return !carol.world->getFatalError().empty(); }));
    EXPECT_EQ(carol.world->getFatalError(), kickedWith(ServerWorld::shutdownReason));

    const ProgramResult result = server->waitForExit(hangGuard);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[INFO] Shutdown complete.\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("has been disconnected"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Dropping"), std::string::npos) << result.output;
}

} // namespace quarrytide
