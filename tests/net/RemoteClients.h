#pragma once
// Headless clients of a real server program for end-to-end tests: the client's catalogue as a
// session registers it, a flat world file for the server, a login as the connecting screen makes
// it, and a remote world without a window that the test ticks every 16 ms.

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "controllers/ControllerRegistry.h"
#include "entities/EntityRegistry.h"
#include "entities/Player.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "net/Handshake.h"
#include "net/RemoteWorld.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "support/HangGuard.h"

namespace quarrytide {

namespace remoteClients {

using namespace std::chrono_literals;

// The client's kinds, panels and recipes, as a session registers them, with the collision boxes
// that a client's preloader loads with the block art.
inline void registerCatalogue()
{
    static const bool registered = [] {
        fluidRegistry.registerAllFluids();
        blockRegistry.registerAllBlocks();
        blockRegistry.loadBoxesOnServer();
        itemRegistry.registerAllItems();
        entityRegistry.registerAllEntities();
        controllerRegistry.registerAllControllers();
        itemRecipeRegistry.registerAllRecipies();
        return true;
    }();
    (void)registered;
}

// Logs in as the connecting screen does, but waits for each answer as long as a test waits for
// anything (a loaded host may take longer than the screen's 10 s); the outcome must be a login.
inline RemoteWorld::ConnectionData logIn(const std::string& address, Authenticator& authenticator)
{
    LoginOutcome outcome = logInToServer(address, authenticator, hangGuard);
    EXPECT_EQ(outcome.kind, LoginOutcome::Kind::LoggedIn) << outcome.message;
    return std::move(outcome.connection);
}

// The working directory, where a client's servers.dat goes, for the life of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& path)
        : saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(saved); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path saved;
};

// A client without a window: its remote world, ticked by the test.
struct Client {
    std::unique_ptr<RemoteWorld> world;

    explicit Client(const RemoteWorld::ConnectionData& data)
        : world(std::make_unique<RemoteWorld>(data))
    {
        world->getOurPlayer()->setViewDistance(1, 1);
    }
    ~Client() { leave(); }

    Player& player() { return *world->getOurPlayer(); }
    // The copy of another user's player in this world.
    std::shared_ptr<Player> copyOf(uint64_t id)
    {
        std::shared_ptr<Player> found;
        world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            if (entity->getId() == id)
                found = std::dynamic_pointer_cast<Player>(entity);
        });
        return found;
    }
    // Closes the world and waits for its network thread, as the shutdown screen does.
    void leave()
    {
        if (!world)
            return;
        world->close();
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!world->isShutdownReady() && std::chrono::steady_clock::now() < deadline) {
            world->update();
            std::this_thread::sleep_for(16ms);
        }
        world.reset();
    }
};

// Ticks every client every 16 ms (or every interval, as a busy window does) until the condition
// holds; false after the limit.
template <typename Condition>
bool tickUntil(std::initializer_list<Client*> clients, const Condition& condition,
    std::chrono::seconds limit = hangGuard, std::chrono::milliseconds interval = 16ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        for (Client* client : clients)
            client->world->update();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// Resting on the ground: a tick's pull of gravity, which the ground takes back, at most.
inline bool standsOnGround(Player& player) { return player.areChunksLoaded() && glm::length(player.velocity) < 0.05f; }

} // namespace remoteClients

} // namespace quarrytide
