// The frames a server takes from a logged-in client, dispatched on the world thread as the server
// dispatches them: EntityMessages to the player's own entity carry the player messages (movement
// states, chat lines and chat commands, slot choices, panels opened with the calls and returns
// framed for them, digging, interaction, drops), ChunkRequests ask for chunks and KeepAlives are
// answered. The player is an administrator, so every chat command parses its arguments.
//
// Each record of the input (forEachRecord) is one frame: selector 0 is an EntityMessage to the
// player's own id with the record as the message, 1 a ChunkRequest, 2 a KeepAlive, and any other
// selector s a frame of type s - 3 with the record as its payload. The world ticks once after
// each input.

#include <unistd.h>

#include <memory>

#include "FuzzSupport.h"
#include "controllers/ControllerRegistry.h"
#include "entities/Player.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "net/Messenger.h"
#include "net/PlayerConnection.h"
#include "net/Protocol.h"
#include "net/Server.h"
#include "net/ServerWorld.h"
#include "net/UserDB.h"
#include "storage/AtomicDataStore.h"
#include "storage/Serialization.h"

using namespace quarrytide;

namespace {
using Protocol::MessageType;

enum Selector : uint8_t { ToOwnPlayer = 0, ChunkRequest = 1, KeepAlive = 2, RawFrame = 3 };

struct FuzzServer {
    FuzzServer()
    {
        fuzz::registerGameKinds();
        controllerRegistry.registerAllControllers();
        // Chat commands that dump write relative to the working directory.
        if (chdir(fuzz::scratchDirectory().c_str()) != 0)
            crash("Failed to enter the fuzz scratch directory");
        if (!findProcessPool() && !initAsync(1))
            crash("The fuzz server's pool did not start");
        const std::string path = (fuzz::scratchDirectory() / "server.qtw").string();
        fuzz::createFlatWorldFile(path);
        // The cheapest hash: the password commands hash with it.
        const std::string usersPath = (fuzz::scratchDirectory() / "server-users.db").string();
        if (!AtomicDataStore::create(usersPath))
            crash("Failed to create the fuzz server's accounts");
        users = std::make_unique<UserDB>(usersPath, PasswordHash::Cost { 4, 8, 1 });
        if (const Result<void> opened = users->open(); !opened)
            crash("The fuzz server's accounts did not open: " + opened.error());
        users->createUser("fuzz", "password", true);
        users->createUser("other", "password", false);
        world = std::make_unique<ServerWorld>(path, *users);
        if (!world->getFatalError().empty())
            crash("The fuzz server's world did not open: " + world->getFatalError());
        world->setViewDistance(1, 1);
        if (!world->addPlayer("fuzz", UserPermissions::all()))
            crash("The fuzz server's player did not join");
        connection = world->getConnection("fuzz");
        connection->messenger = std::make_shared<Messenger>(fuzz::drainedSocket());
    }

    std::unique_ptr<UserDB> users;
    std::unique_ptr<ServerWorld> world;
    std::shared_ptr<PlayerConnection> connection;
};

FuzzServer& server()
{
    // Kept until the process ends, like the fuzz world: its pool threads may still hold chunks.
    static FuzzServer* const fuzzServer = new FuzzServer;
    return *fuzzServer;
}

fuzz::Bytes playerMessage(Player::MessageType type, const fuzz::Bytes& payload = {})
{
    fuzz::Bytes bytes = serialize(static_cast<uint32_t>(type));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

fuzz::Bytes text(const std::string& line) { return { line.begin(), line.end() }; }
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    using Type = Player::MessageType;
    std::vector<Bytes> seeds;

    Bytes chat;
    appendRecord(chat, ToOwnPlayer, playerMessage(Type::ChatLine, text("hello\nthere")));
    for (const char* command :
        { "/help", "/tp 1 2 3", "/time set 1000", "/giveme main:stone 5", "/kick other", "/grant other 3",
            "/revoke other 3", "/ban other", "/unban other", "/approve other", "/noclip", "/set foo 1" })
        appendRecord(chat, ToOwnPlayer, playerMessage(Type::ChatLine, text(command)));
    seeds.push_back(chat);

    Bytes movement;
    Bytes state(Player::playerStateMessageSize - 4, 0);
    appendRecord(movement, ToOwnPlayer, playerMessage(Type::PlayerState, state));
    appendRecord(movement, ToOwnPlayer, playerMessage(Type::SelectSlot, serialize(int32_t { 3 })));
    appendRecord(movement, ToOwnPlayer, playerMessage(Type::DropItem));
    appendRecord(
        movement, ToOwnPlayer, playerMessage(Type::Interact, serialize(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f))));
    appendRecord(movement, ChunkRequest, serialize(glm::ivec3(0, 0, 0)));
    appendRecord(movement, ChunkRequest, serialize(glm::ivec3(16, 0, -16)));
    appendRecord(movement, KeepAlive, {});
    seeds.push_back(movement);

    // A panel opened, called by name with arguments, answered and closed.
    Bytes panels;
    appendRecord(panels, ToOwnPlayer, playerMessage(Type::OpenInventory));
    Bytes call = serialize(uint64_t { 1 });
    const std::string command = "main:PlayerInventoryController:clickSlot";
    call.insert(call.end(), command.begin(), command.end());
    call.push_back(0);
    serializeInto(call, uint32_t { 0 }, uint8_t { 0 });
    appendRecord(panels, ToOwnPlayer, playerMessage(Type::ControllerCall, call));
    appendRecord(panels, ToOwnPlayer, playerMessage(Type::ControllerReturn, serialize(uint64_t { 1 }, uint32_t { 0 })));
    appendRecord(panels, ToOwnPlayer, playerMessage(Type::CloseController));
    appendRecord(panels, ToOwnPlayer, playerMessage(Type::OpenMap));
    Bytes pin = serialize(uint64_t { 2 });
    const std::string placePin = "main:MapController:placePin";
    pin.insert(pin.end(), placePin.begin(), placePin.end());
    pin.push_back(0);
    serializeInto(pin, std::string("home\x1b"), glm::ivec2(1, 2));
    appendRecord(panels, ToOwnPlayer, playerMessage(Type::ControllerCall, pin));
    seeds.push_back(panels);

    // Frames the server does not take from a client, and an EntityMessage for someone else.
    Bytes strays;
    appendRecord(strays, RawFrame + uint8_t(MessageType::ChunkData), Bytes(12, 0));
    appendRecord(strays, RawFrame + uint8_t(MessageType::EntityMessage), serialize(uint64_t { 999 }, uint32_t { 11 }));
    appendRecord(strays, RawFrame + uint8_t(MessageType::EntityMessage), Bytes(3, 0));
    seeds.push_back(strays);

    appendDamaged(seeds, seeds[0], { 3, 5 });
    appendDamaged(seeds, seeds[2], { 3 + 4 + 8 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzServer& fuzzServer = server();
    ServerWorld& world = *fuzzServer.world;
    const std::shared_ptr<PlayerConnection>& connection = fuzzServer.connection;
    fuzz::forEachRecord(data, size, [&](uint8_t selector, const uint8_t* bytes, size_t length) {
        Protocol::Frame frame;
        switch (selector) {
        case ToOwnPlayer:
            frame.type = uint32_t(MessageType::EntityMessage);
            frame.payload = serialize(connection->player->getId());
            frame.payload.insert(frame.payload.end(), bytes, bytes + length);
            break;
        case ChunkRequest:
            frame.type = uint32_t(MessageType::ChunkRequest);
            frame.payload.assign(bytes, bytes + length);
            break;
        case KeepAlive:
            frame.type = uint32_t(MessageType::KeepAlive);
            break;
        default:
            frame.type = selector - RawFrame;
            frame.payload.assign(bytes, bytes + length);
            break;
        }
        dispatchFrame(world, connection, frame);
    });
    world.update();
    return 0;
}
