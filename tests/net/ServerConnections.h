#pragma once
// Players logged in through the world thread's half of a login, on loopback connections, with the
// test's thread as the world thread: it runs what the players' receiving threads post.

#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/Server.h"
#include "net/ServerWorldFixture.h"
#include "support/HangGuard.h"

namespace quarrytide::test {

// How the test's end of a login is made: the player's messenger's write wait, the receiving
// thread's read wait, and socket buffers as small as the system allows, so that what a client
// leaves unread queues in the player's messenger at once.
struct LoginLink {
    std::chrono::milliseconds writeWait = SocketWait::defaultPerWait;
    bool narrow = false;
    std::chrono::milliseconds readWait = SocketWait::defaultPerWait;
};

class ServerConnections : public ServerWorldFixture {
protected:
    ~ServerConnections() override
    {
        // Every receiving thread ends and its removal runs before the world goes.
        for (auto& [name, connection] : clients)
            connection->closeSocket();
        pumpUntil([this] { return server->getPlayerCount() == 0; });
    }

    void SetUp() override { openServer(); }

    TestClient& logIn(
        const std::string& name, GreetingStatus expected = GreetingStatus::LoginAccepted, const LoginLink& link = {})
    {
        const int small = 4096;
        SocketPair pair;
        EXPECT_TRUE(link.narrow ? pair.connectNarrow(listener, small) : pair.connect(listener));
        const int serverEnd = pair.releaseServer();
        prepareAcceptedSocket(serverEnd);
        if (link.narrow)
            setsockopt(serverEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        completeLogin(*server, serverEnd, AuthResult::makeSuccess(name, sessionId, {}), queue,
            ConnectionWaits { .read = link.readWait, .write = link.writeWait });
        // A new player is answered once the search of its spawn column has ended.
        EXPECT_TRUE(pumpUntil([&] { return !server->isJoining(name); })) << name;
        auto client = std::make_unique<TestClient>(pair.client);
        pair.client = -1;
        EXPECT_EQ(client->readLoginReply(), expected) << name;
        EXPECT_EQ(client->loginError, "");
        TestClient& result = *client;
        clients[expected == GreetingStatus::LoginAccepted ? name : name + " (refused)"] = std::move(client);
        return result;
    }

    // Runs the posted closures until the condition holds; false only once the hang guard ran out.
    template <typename Condition> bool pumpUntil(const Condition& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pumpOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // One pass of the world loop, without the tick.
    void pumpOnce()
    {
        queue.processAll(*server);
        sendRequestedChunks(*server);
        server->advanceJoins();
    }

    // Runs the posted closures until the client has a frame of the type.
    std::optional<Protocol::Frame> awaitFrame(
        TestClient& client, Protocol::MessageType type, std::chrono::milliseconds wait = hangGuard)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            queue.processAll(*server);
            sendRequestedChunks(*server);
            if (std::optional<Protocol::Frame> frame = client.readFrameOfType(type, std::chrono::milliseconds(10)))
                return frame;
        }
        return std::nullopt;
    }

    std::string awaitProtocolError(TestClient& client)
    {
        const std::optional<Protocol::Frame> frame = awaitFrame(client, Protocol::MessageType::ProtocolError);
        return frame ? frameText(*frame) : "(none)";
    }

    static std::vector<uint8_t> chunkRequest(glm::ivec3 origin) { return serialize(origin.x, origin.y, origin.z); }

    // Asks, as the player's client, for every chunk the server lets it have: those within the
    // player's view distances and the margin around its own chunk.
    void requestEveryChunk(TestClient& client, const std::string& name)
    {
        const Player& player = *server->getPlayer(name);
        const glm::ivec3 own = glm::ivec3(glm::floor(player.position / 16.0)) * 16;
        const int sideways = player.getHorizontalViewDistance() + chunkRequestMargin;
        const int upright = player.getVerticalViewDistance() + chunkRequestMargin;
        for (int x = -sideways; x <= sideways; ++x)
            for (int y = -sideways; y <= sideways; ++y)
                for (int z = -upright; z <= upright; ++z)
                    client.send(Protocol::MessageType::ChunkRequest, chunkRequest(own + 16 * glm::ivec3(x, y, z)));
    }

    ServerCommandQueue queue;
    UserDB::SessionID sessionId = UserDB::SessionID::generate();
};

} // namespace quarrytide::test
