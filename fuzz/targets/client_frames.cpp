// The frames a client takes from its server, applied as the client's world applies them on its
// main thread: KeepAlive answers with the players' names, ChunkData inflated into a chunk the
// world asked for, BlockUpdates, CreateEntity and DeleteEntity, Chat, PlaySound, belt views and
// the protocol's fatal frames. EntityMessages reach the entities a client holds, among them its
// own player, whose messages from a server open panels and push their state into them (the calls
// a hostile server sends a client), set slots, dig states, achievements and map pins.
//
// Each record of the input (forEachRecord) is one frame: a selector below 14 is a frame of that
// type with the record as its payload, any other an EntityMessage to the client's own player with
// the record as the message. A chunk is asked for before each input, and the world ticks after it.

#include <sys/socket.h>

#include <chrono>
#include <memory>

#include "FuzzSupport.h"
#include "controllers/ControllerRegistry.h"
#include "entities/Player.h"
#include "machines/belts/BeltView.h"
#include "net/Messenger.h"
#include "net/Protocol.h"
#include "net/RemoteWorld.h"
#include "storage/Serialization.h"
#include "world/ChunkHandle.h"
#include "world/SinglePlayerWorld.h"

using namespace quarrytide;

namespace {
using Protocol::MessageType;

constexpr uint64_t ourId = 42;
constexpr uint8_t toOwnPlayer = 14;
const glm::ivec3 askedChunk { 0, 0, 0 };

struct FuzzClient {
    FuzzClient()
    {
        fuzz::registerGameKinds();
        controllerRegistry.registerAllControllers();
        RemoteWorld::ConnectionData data;
        data.socket = fuzz::drainedSocket();
        data.userName = "fuzz";
        data.login.playerId = ourId;
        Player state(fuzz::world(), "main:player", ourId, "fuzz");
        state.serializeState(data.login.playerState);
        data.login.blockNames = { "main:air", "main:stone", "main:dirt" };
        data.login.timeOfDay = 1000;
        encodeBeltViewTable(data.login.beltViews, {});
        // The drained peer never writes, so the network thread waits for the whole run.
        world = std::make_unique<RemoteWorld>(
            data, [] { return uint32_t { 0 }; }, std::chrono::hours(24));
        world->getOurPlayer()->setViewDistance(1, 1);
    }

    std::unique_ptr<RemoteWorld> world;
};

FuzzClient& client()
{
    static FuzzClient* const fuzzClient = new FuzzClient;
    return *fuzzClient;
}

fuzz::Bytes playerMessage(Player::MessageType type, const fuzz::Bytes& payload = {})
{
    fuzz::Bytes bytes = serialize(static_cast<uint32_t>(type));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

uint8_t frame(MessageType type) { return static_cast<uint8_t>(type); }

fuzz::Bytes chunkData(glm::ivec3 origin)
{
    auto payload = std::make_unique<Protocol::ChunkDataPayload>();
    *payload = {};
    payload->base[0] = origin.x;
    payload->base[1] = origin.y;
    payload->base[2] = origin.z;
    for (uint32_t& block : payload->blockIds)
        block = 1;
    return compressChunkPayload(*payload);
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    using Type = Player::MessageType;
    registerGameKinds();
    std::vector<Bytes> seeds;

    Bytes world;
    Bytes keepAlive = serialize(uint32_t { 500 }, uint32_t { 2 }, std::string("fuzz"), std::string("other"));
    appendRecord(world, frame(MessageType::KeepAlive), keepAlive);
    appendRecord(world, frame(MessageType::ChunkData), chunkData(askedChunk));
    appendRecord(world, frame(MessageType::BlockUpdates),
        serialize(glm::ivec3(1, 2, 3), int32_t { 2 }, uint8_t { 0 }, uint8_t { 0 }, uint8_t { 0 }, uint8_t { 0 }));
    appendRecord(world, frame(MessageType::Chat), { 255, 0, 0, 'h', 'i', '\n', 0x1b });
    appendRecord(
        world, frame(MessageType::PlaySound), serialize(std::string("dig"), glm::ivec3(1, 2, 3), glm::vec3(0.0f)));
    appendRecord(world, frame(MessageType::BeltViewRemoved), serialize(uint64_t { 3 }));
    appendRecord(world, frame(MessageType::DeleteEntity), serialize(uint64_t { 77 }));
    seeds.push_back(world);

    Bytes entities;
    Player other(fuzz::world(), "main:player", 77, "other");
    Bytes create = serialize(uint64_t { 77 }, std::string("main:player"));
    other.serializeState(create);
    appendRecord(entities, frame(MessageType::CreateEntity), create);
    Bytes state(Player::playerStateMessageSize - 4, 0);
    Bytes moved = serialize(uint64_t { 77 });
    const Bytes movement = playerMessage(Type::PlayerState, state);
    moved.insert(moved.end(), movement.begin(), movement.end());
    appendRecord(entities, frame(MessageType::EntityMessage), moved);
    appendRecord(entities, frame(MessageType::DeleteEntity), serialize(uint64_t { 77 }));
    seeds.push_back(entities);

    // Panels the server opens on our player and the state it pushes into them.
    Bytes panels;
    appendRecord(
        panels, toOwnPlayer, playerMessage(Type::OpenController, serialize(std::string("main:MapController"))));
    Bytes push = serialize(uint64_t { 1 });
    const std::string command = "main:MapController:updateMapPins";
    push.insert(push.end(), command.begin(), command.end());
    push.push_back(0);
    serializeInto(push, std::vector<Player::MapPin> { { "home\n", { 1, 2 }, true, {} } });
    appendRecord(panels, toOwnPlayer, playerMessage(Type::ControllerCall, push));
    appendRecord(panels, toOwnPlayer,
        playerMessage(Type::MapPins, serialize(std::vector<Player::MapPin> { { "a", { 3, 4 }, false, {} } })));
    appendRecord(panels, toOwnPlayer, playerMessage(Type::SlotUpdate, serialize(uint32_t { 2 }, ItemStack())));
    appendRecord(panels, toOwnPlayer,
        playerMessage(Type::AchievementUnlocked, serialize(std::string("main:start"), uint8_t { 1 })));
    appendRecord(panels, toOwnPlayer,
        playerMessage(Type::OpenController, serialize(std::string("main:PlayerInventoryController"))));
    appendRecord(panels, toOwnPlayer, playerMessage(Type::CloseController));
    seeds.push_back(panels);

    Bytes fatal;
    appendRecord(fatal, frame(MessageType::ProtocolError), { 'n', 'o' });
    appendRecord(fatal, frame(MessageType::KickedFromServer), { 'b', 'y', 'e' });
    appendRecord(fatal, frame(MessageType::ChunkRequest), Bytes(12, 0));
    seeds.push_back(fatal);

    appendDamaged(seeds, seeds[0], { 3 + 4, 3 + 8 + 3 + 30 });
    appendDamaged(seeds, seeds[1], { 3 + 8 + 4 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RemoteWorld& world = *client().world;
    {
        const ChunkHandle asked = world.requestChunk(askedChunk, nullptr, 0.0f);
        fuzz::forEachRecord(data, size, [&](uint8_t selector, const uint8_t* bytes, size_t length) {
            if (selector < toOwnPlayer) {
                world.onMessage(MessageType(selector), bytes, static_cast<uint32_t>(length));
                return;
            }
            fuzz::Bytes payload = serialize(ourId);
            payload.insert(payload.end(), bytes, bytes + length);
            world.onMessage(MessageType::EntityMessage, payload.data(), static_cast<uint32_t>(payload.size()));
        });
    }
    world.update();
    return 0;
}
