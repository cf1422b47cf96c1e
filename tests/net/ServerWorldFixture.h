#pragma once
// The server world of the tests: a real world file in a temporary directory, players joined with
// messengers on loopback connections, and test clients that read what each player's client gets.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/Player.h"
#include "net/LoopbackSockets.h"
#include "net/Messenger.h"
#include "net/ServerWorld.h"
#include "net/TestClient.h"
#include "net/TestHashCost.h"
#include "net/UserDB.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide::test {

// A server world on a world file of the tests' flat type, with players whose messengers write to
// loopback connections that test clients read.
class ServerWorldFixture : public localWorldTest::LocalWorldFixture {
public:
    static constexpr std::chrono::milliseconds quiet { 300 };

protected:
    ~ServerWorldFixture() override
    {
        if (server) {
            for (const std::string& name : server->getPlayerNames())
                server->removePlayer(name);
        }
        clients.clear();
    }

    ServerWorld& openServer()
    {
        if (!std::filesystem::exists(worldPath()))
            createWorld();
        closeWorld();
        auto opened = std::make_unique<ServerWorld>(worldPath().string(), users, clock());
        server = opened.get();
        server->setViewDistance(1, 1);
        world = std::move(opened);
        return *server;
    }

    // A player in the game with a messenger on a loopback connection; its client reads what the
    // server sends it.
    Player& join(const std::string& name)
    {
        const std::shared_ptr<Player> player = server->addPlayer(name, {});
        EXPECT_TRUE(player);
        SocketPair pair;
        EXPECT_TRUE(pair.connect(listener));
        server->getConnection(name)->messenger = std::make_shared<Messenger>(pair.releaseServer());
        clients[name] = std::make_unique<TestClient>(pair.client);
        pair.client = -1;
        return *player;
    }

    // Joins the player as a login does: its messenger is attached when it joins, as the login's
    // welcome attaches it, and the world ticks until then (a new player's spawn column loads).
    // Null when it did not join.
    std::shared_ptr<Player> joinAsLogin(const std::string& name)
    {
        SocketPair pair;
        EXPECT_TRUE(pair.connect(listener));
        std::shared_ptr<Player> joined;
        const int serverEnd = pair.releaseServer();
        const bool joining = server->joinPlayer(name, {}, [&](const std::shared_ptr<Player>& player) {
            joined = player;
            server->getConnection(name)->messenger = std::make_shared<Messenger>(serverEnd);
        });
        EXPECT_TRUE(joining);
        if (!joining)
            close(serverEnd);
        EXPECT_TRUE(waitUntil([&] {
            if (!joined)
                server->update();
            return joined != nullptr;
        }));
        clients[name] = std::make_unique<TestClient>(pair.client);
        pair.client = -1;
        return joined;
    }

    TestClient& client(const std::string& name) { return *clients.at(name); }

    // Types a chat line the way a client's player sends it: message 10 and the text.
    static void type(Player& player, const std::string& text)
    {
        std::vector<uint8_t> bytes = serialize(uint32_t { 10 });
        bytes.insert(bytes.end(), text.begin(), text.end());
        player.onMessage(bytes.data(), bytes.size());
    }

    // The colour bytes and the text of the next Chat frame.
    std::pair<std::vector<uint8_t>, std::string> nextChat(const std::string& name)
    {
        const std::optional<Protocol::Frame> frame = client(name).readFrameOfType(Protocol::MessageType::Chat);
        if (!frame || frame->payload.size() < 3)
            return { {}, "(no chat)" };
        return { { frame->payload.begin(), frame->payload.begin() + 3 }, frameText(*frame, 3) };
    }

    UserDB users { (dir / "users.db").string(), testCost };
    Listener listener { "127.0.0.1" };
    ServerWorld* server = nullptr;
    std::map<std::string, std::unique_ptr<TestClient>> clients;
};

} // namespace quarrytide::test
