#include "net/Server.h"

#include <sys/socket.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/PlayerConnection.h"
#include "net/ServerConnections.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::MessageType;
using test::TestClient;

namespace {
using test::ServerConnections;

std::vector<uint8_t> inflate(const std::vector<uint8_t>& compressed)
{
    std::vector<uint8_t> out(sizeof(Protocol::ChunkDataPayload) + 1);
    uLongf length = out.size();
    if (uncompress(out.data(), &length, compressed.data(), compressed.size()) != Z_OK)
        return {};
    out.resize(length);
    return out;
}
} // namespace

TEST_F(ServerConnections, ALoginGetsItsDataAndTheEntitiesAndASecondLoginOfTheNameIsRefused)
{
    CaptureStdout log;
    TestClient& bob = logIn("bob");
    TestClient& alice = logIn("alice");
    const std::shared_ptr<Player> alicePlayer = server->getPlayer("alice");
    const std::shared_ptr<Player> bobPlayer = server->getPlayer("bob");
    EXPECT_EQ(alice.login.sessionId, sessionId);
    EXPECT_EQ(alice.login.playerId, alicePlayer->getId());
    EXPECT_EQ(alice.login.blockNames, server->getBlockTable());
    EXPECT_EQ(alice.login.timeOfDay, server->getTimeOfDay());
    std::vector<uint8_t> state;
    alicePlayer->serializeState(state);
    EXPECT_EQ(alice.login.playerState, state);

    // The newcomer learns of every other entity once; the others learn of the newcomer.
    const std::optional<Frame> known = alice.readFrame();
    ASSERT_TRUE(known);
    EXPECT_EQ(known->type, uint32_t(MessageType::CreateEntity));
    EXPECT_EQ(std::vector<uint8_t>(known->payload.begin(), known->payload.begin() + 20),
        serialize(bobPlayer->getId(), std::string("main:player")));
    EXPECT_FALSE(alice.readFrame(quiet));
    const std::optional<Frame> announced = bob.readFrameOfType(MessageType::CreateEntity);
    ASSERT_TRUE(announced);
    EXPECT_EQ(std::vector<uint8_t>(announced->payload.begin(), announced->payload.begin() + 8),
        serialize(alicePlayer->getId()));

    TestClient& again = logIn("alice", GreetingStatus::LoginFailed);
    EXPECT_TRUE(again.waitForClose());
    const std::string output = log.finish();
    EXPECT_NE(output.find("[INFO] User 'bob' logged in.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("[ERROR] User 'alice' attempted duplicate login!\n"), std::string::npos) << output;
    EXPECT_EQ(server->getPlayer("alice"), alicePlayer);
}

TEST_F(ServerConnections, KeepAlivesAreAnsweredAndProtocolViolationsGetAnErrorButKeepTheConnection)
{
    TestClient& alice = logIn("alice");
    logIn("bob");
    alice.send(MessageType::KeepAlive);
    const std::optional<Frame> answer = awaitFrame(alice, MessageType::KeepAlive);
    ASSERT_TRUE(answer);
    std::vector<uint8_t> expected = serialize(uint32_t(server->getTimeOfDay()), uint32_t(2));
    for (const std::string& name : server->getPlayerNames())
        serializeInto(expected, name);
    EXPECT_EQ(answer->payload, expected);

    const struct {
        uint32_t type;
        size_t size;
        std::string error;
    } violations[] = {
        { 5, 0, "EntityMessage too short" },
        { 5, 7, "EntityMessage too short" },
        { 1, 11, "incorrect size of ChunkRequest payload" },
        { 1, 13, "incorrect size of ChunkRequest payload" },
        { 3, 4, "Unrecognised message type: '3'" },
        { 9, 5, "Unrecognised message type: '9'" },
        { 14, 0, "Unrecognised message type: '14'" },
        { 4000000000u, 0, "Unrecognised message type: '4000000000'" },
    };
    for (const auto& violation : violations) {
        alice.sendRawFrame(violation.type, std::vector<uint8_t>(violation.size, 0));
        EXPECT_EQ(awaitProtocolError(alice), violation.error) << violation.type << " " << violation.size;
    }
    EXPECT_TRUE(server->getPlayer("alice"));
}

TEST_F(ServerConnections, EntityMessagesReachOnlyTheSendersOwnPlayer)
{
    TestClient& alice = logIn("alice");
    logIn("bob");
    Player& alicePlayer = *server->getPlayer("alice");
    Player& bobPlayer = *server->getPlayer("bob");
    const std::vector<uint8_t> selectSlotFive = serialize(uint32_t(1), int32_t(5));
    alice.sendEntityMessage(bobPlayer.getId(), selectSlotFive);
    alice.sendEntityMessage(alicePlayer.getId(), selectSlotFive);
    ASSERT_TRUE(pumpUntil([&] { return alicePlayer.selectedSlot == 5; }));
    EXPECT_EQ(bobPlayer.selectedSlot, 0) << "posted first, dropped";
}

TEST_F(ServerConnections, ChunksNearThePlayerAreSentOncePerRequestInFlight)
{
    TestClient& alice = logIn("alice");
    const std::shared_ptr<PlayerConnection> connection = server->getConnection("alice");
    const glm::ivec3 below { 0, 0, -16 };
    const glm::ivec3 waiting { 16, 0, 0 };
    // Unaligned requests are dropped, like those beyond the server's view distances (1 chunk in
    // these tests) and the margin of 2; a repeat while a chunk waits or is on its way is dropped too (see the
    // request set's own test).
    for (const glm::ivec3 origin : { glm::ivec3(1, 0, 0), glm::ivec3(16 * 4, 0, 0), glm::ivec3(0, -16 * 4, 0),
             glm::ivec3(0, 0, 16 * 4), waiting, below })
        alice.send(MessageType::ChunkRequest, chunkRequest(origin));
    std::vector<glm::ivec3> sent;
    for (int frame = 0; frame < 2; ++frame) {
        const std::optional<Frame> data = awaitFrame(alice, MessageType::ChunkData, 5min);
        ASSERT_TRUE(data);
        const std::vector<uint8_t> payload = inflate(data->payload);
        ASSERT_EQ(payload.size(), 20492u);
        glm::ivec3 base;
        deserialize(payload.data(), payload.size(), base);
        sent.push_back(base);
    }
    EXPECT_THAT(sent, testing::UnorderedElementsAre(below, waiting));
    EXPECT_FALSE(awaitFrame(alice, MessageType::ChunkData, quiet)) << "only the two chunks were sent";
    ASSERT_TRUE(pumpUntil([&] { return connection->chunkRequests->size() == 0; }));

    // Once sent, a chunk may be asked for again; the farthest allowed chunk is sent too.
    for (const glm::ivec3 origin : { waiting, glm::ivec3(16 * 3, -16 * 3, -16 * 3) }) {
        alice.send(MessageType::ChunkRequest, chunkRequest(origin));
        const std::optional<Frame> data = awaitFrame(alice, MessageType::ChunkData, 5min);
        ASSERT_TRUE(data);
        const std::vector<uint8_t> bytes = inflate(data->payload);
        ASSERT_EQ(bytes.size(), 20492u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), chunkRequest(origin));
    }
}

TEST_F(ServerConnections, LogoutsDisconnectsKicksAndOversizedFramesEndTheConnection)
{
    CaptureStdout log;
    TestClient& alice = logIn("alice");
    TestClient& bob = logIn("bob");
    TestClient& carol = logIn("carol");
    TestClient& dave = logIn("dave");

    bob.send(MessageType::Logout);
    ASSERT_TRUE(pumpUntil([&] { return !server->getPlayer("bob"); }));
    EXPECT_TRUE(bob.waitForClose());

    alice.closeSocket();
    ASSERT_TRUE(pumpUntil([&] { return !server->getPlayer("alice"); }));

    ASSERT_TRUE(server->kickPlayer("carol", "Go home."));
    const std::optional<Frame> kick = carol.readFrameOfType(MessageType::KickedFromServer);
    ASSERT_TRUE(kick);
    EXPECT_EQ(test::frameText(*kick), "Go home.");
    // A silent kicked client is gone once the kick is out, without a frame of its own.
    EXPECT_TRUE(carol.waitForClose());
    ASSERT_TRUE(pumpUntil([&] { return !server->getPlayer("carol"); }));

    // A frame of 1 MiB is taken; one byte more ends the connection before anything is read.
    dave.sendRawFrame(9, std::vector<uint8_t>(size_t(1) << 20, 'x'));
    EXPECT_EQ(awaitProtocolError(dave), "Unrecognised message type: '9'");
    std::vector<uint8_t> header;
    Protocol::appendFrameHeader(header, 5, (1u << 20) + 1);
    writeSocket(dave.socket, reinterpret_cast<const char*>(header.data()), 8);
    ASSERT_TRUE(pumpUntil([&] { return !server->getPlayer("dave"); }));

    const std::string output = log.finish();
    EXPECT_NE(output.find("[INFO] User 'bob' logged out.\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("User 'bob' has been disconnected"), std::string::npos) << output;
    EXPECT_NE(output.find("[ERROR] User 'alice' has been disconnected: "), std::string::npos) << output;
    EXPECT_EQ(output.find("User 'carol' has been"), std::string::npos) << output;
    EXPECT_EQ(output.find("User 'carol' logged out"), std::string::npos) << output;
    EXPECT_NE(output.find("[ERROR] User 'dave' has been disconnected: Frame of type 5 announces 1048577 bytes, more "
                          "than the limit of 1048576.\n"),
        std::string::npos)
        << output;
}

// Every connection the server ends on its own says why in its line. A client that falls silent
// for the read wait is also told why, as a kick, before its connection ends.
TEST_F(ServerConnections, EveryDisconnectLineSaysWhy)
{
    CaptureStdout log;
    TestClient& closing = logIn("closing");
    TestClient& reset = logIn("reset");
    // Closed with no lingering, the connection is reset; the server writes it nothing meanwhile.
    ASSERT_TRUE(reset.readFrameOfType(MessageType::CreateEntity));
    const linger abort { 1, 0 };
    setsockopt(reset.socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    reset.closeSocket();
    ASSERT_TRUE(pumpUntil([&] { return !server->getPlayer("reset"); }));
    shutdown(closing.socket, SHUT_WR);
    ASSERT_TRUE(pumpUntil([&] { return !server->getPlayer("closing"); }));

    TestClient& silent = logIn("silent", GreetingStatus::LoginAccepted, { .readWait = 300ms });
    const std::optional<Frame> kick = awaitFrame(silent, MessageType::KickedFromServer);
    ASSERT_TRUE(kick);
    EXPECT_EQ(test::frameText(*kick), "No data from the client for 300 ms.");
    EXPECT_TRUE(silent.waitForClose());
    ASSERT_TRUE(pumpUntil([&] { return server->getPlayerCount() == 0; }));

    const std::string output = log.finish();
    for (const std::string line : {
             "[ERROR] User 'silent' has been disconnected: no data from the client for 300 ms.\n",
             "[ERROR] User 'closing' has been disconnected: the client closed the connection.\n",
             "[ERROR] User 'reset' has been disconnected: the connection failed: Connection reset by peer.\n",
         })
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    EXPECT_EQ(countOccurrences(output, "has been disconnected"), 3u) << output;
}

TEST_F(ServerConnections, AReceivingThreadPausesWhileItsPlayerHasTooMuchQueued)
{
    TestClient& alice = logIn("alice");
    const std::shared_ptr<PlayerConnection> connection = server->getConnection("alice");
    constexpr int frames = 300; // far more than the socket buffers hold
    constexpr size_t frameSize = 100000;
    std::atomic<bool> written { false };
    std::thread writer([&] {
        for (int index = 0; index < frames; ++index)
            alice.sendRawFrame(9, std::vector<uint8_t>(frameSize, 'f'));
        written = true;
    });
    // Nothing is dispatched: the queued frames grow to the limit...
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (connection->getQueuedFrameBytes() <= PlayerConnection::queuedFrameLimit - frameSize
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(connection->getQueuedFrameBytes(), PlayerConnection::queuedFrameLimit - frameSize);
    // ...and stop there: the receiving thread reads no further while its player's queue is full,
    // so the writer, with far more to send than the socket buffers hold, cannot finish.
    for (int look = 0; look < 5; ++look) {
        std::this_thread::sleep_for(100ms);
        EXPECT_LE(connection->getQueuedFrameBytes(),
            PlayerConnection::queuedFrameLimit + frameSize + Messenger::frameOverhead);
    }
    EXPECT_FALSE(written);

    int answered = 0;
    while (answered < frames && awaitFrame(alice, MessageType::ProtocolError))
        ++answered;
    writer.join();
    EXPECT_EQ(answered, frames);
    EXPECT_TRUE(pumpUntil([&] { return connection->getQueuedFrameBytes() == 0; }));
}

// A kick reaches a client that has not read the chunks it asked for: the chunk data still queued
// for it is dropped, the kick goes out behind what the connection already holds, and only then
// does the connection end, whatever the client says meanwhile (a receiving thread that stopped at
// the client's next frame would close the socket under the kick).
TEST_F(ServerConnections, AKickReachesAClientWithABacklogOfChunkDataBeforeTheConnectionEnds)
{
    CaptureStdout log;
    TestClient& alice = logIn("alice", GreetingStatus::LoginAccepted, { .narrow = true });
    const std::shared_ptr<Messenger> messenger = server->getConnection("alice")->messenger;
    requestEveryChunk(alice, "alice");
    ASSERT_TRUE(pumpUntil([&] { return messenger->getQueuedFrames() >= 32; })) << "chunk data queued unread";

    ASSERT_TRUE(server->kickPlayer("alice", "Go home."));
    alice.send(MessageType::KeepAlive);
    alice.send(MessageType::ChunkRequest, chunkRequest({ 0, 0, 0 }));
    // The client reads slowly: the server runs on a while before it reads anything.
    const auto readingStarts = std::chrono::steady_clock::now() + quiet;
    ASSERT_TRUE(pumpUntil([&] { return std::chrono::steady_clock::now() > readingStarts; }));
    const std::optional<Frame> kick = awaitFrame(alice, MessageType::KickedFromServer);
    ASSERT_TRUE(kick);
    EXPECT_EQ(test::frameText(*kick), "Go home.");
    EXPECT_FALSE(alice.readFrame(quiet)) << "the kick is the last frame";
    EXPECT_TRUE(alice.peerHasClosed());
    ASSERT_TRUE(pumpUntil([&] { return !server->getPlayer("alice"); }));
    const std::string output = log.finish();
    EXPECT_EQ(output.find("User 'alice' has been"), std::string::npos) << output;
    EXPECT_EQ(output.find("Dropping"), std::string::npos) << output;
}

} // namespace quarrytide
