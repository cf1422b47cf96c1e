#pragma once
// Worlds for the player's tests. A block world loads its chunks at once (stone below z = 0 and
// whatever a test places), for the body and movement. A client world plays the remote world: it
// is not local, and hands a movement state on the way the remote world does. A server world
// plays the server's: a local world whose players' messages come from clients, which checks
// movement states. Both record what their players send, so a test carries the messages between
// the two copies of one player by hand.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entities/Player.h"
#include "storage/Serialization.h"
#include "support/KindsOnce.h"
#include "world/LocalWorldFixture.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace playerTest {

// The lower half of the cell.
class HalfBlock : public PlainBlock {
public:
    HalfBlock()
        : PlainBlock("main:playerTestHalf", 1.0f)
    {
    }

    void getCollisionBoxes(World&, glm::ivec3 pos, std::vector<BoundingBox<double>>& out) override
    {
        out.push_back({ glm::dvec3(pos), glm::dvec3(pos) + glm::dvec3(1.0, 1.0, 0.5) });
    }
};

inline void registerBlocks()
{
    static const bool registered = [] {
        localWorldTest::registerKinds();
        kindsOnce::registerBlockOnce(std::make_unique<HalfBlock>());
        return true;
    }();
    (void)registered;
}

using Message = std::vector<uint8_t>;

inline uint32_t typeOf(const Message& message)
{
    uint32_t type = 0;
    deserialize(message.data(), message.size(), type);
    return type;
}

inline const Message& keep(std::vector<Message>& messages, const void* data, size_t size)
{
    const auto* const bytes = static_cast<const uint8_t*>(data);
    return messages.emplace_back(bytes, bytes + size);
}

// Block ids of the test worlds' block table.
constexpr int air = 0;
constexpr int stone = 1;
constexpr int half = 2;

// Loads every requested chunk at once; stone below z = 0.
class BlockWorld : public TestWorld {
public:
    BlockWorld()
    {
        registerBlocks();
        onBlockTableLoaded({ "main:air", "main:testStone", "main:playerTestHalf" });
        generator = &layers;
    }

    bool isLocal() override { return local; }
    void sendMessageToEntity(uint64_t, const void* data, size_t size) override { keep(sent, data, size); }
    void playSoundAt(Sound&, glm::vec3 position, glm::vec3, float pitch, float gain) override
    {
        soundsPlayed.push_back({ position, pitch, gain });
    }
    void onPlayerMessage(Player& player, const void* data, size_t size) override
    {
        const auto* const bytes = static_cast<const uint8_t*>(data);
        if (typeOf(keep(handedOn, data, size)) == 3 && size == Player::playerStateMessageSize)
            player.adoptServerState(
                bytes, size, player.getId() == ownPlayerId ? Player::Copy::OwnPlayer : Player::Copy::OtherUser);
    }

    // Keeps the chunk holding pos loaded.
    Chunk& load(glm::ivec3 pos)
    {
        held.push_back(requestChunk(pos & ~15, nullptr, 0.0f));
        return *held.back();
    }
    // Loads the chunk of pos and its 26 neighbours.
    void loadAround(glm::ivec3 pos)
    {
        for (int dx = -16; dx <= 16; dx += 16) {
            for (int dy = -16; dy <= 16; dy += 16) {
                for (int dz = -16; dz <= 16; dz += 16)
                    load(pos + glm::ivec3(dx, dy, dz));
            }
        }
    }
    void setBlock(glm::ivec3 pos, int id) { load(pos).setBlockId(pos & 15, id); }

    // A player under an id from this world's allocator.
    std::shared_ptr<Player> addPlayer(glm::dvec3 position) { return addPlayerCopy(allocEntityId(), position); }
    // The copy of a player that another world gave the id: a client's copy of the server's.
    std::shared_ptr<Player> addPlayerCopy(uint64_t id, glm::dvec3 position)
    {
        auto player = std::make_shared<Player>(*this, "main:player", id, "tester");
        player->setViewDistance(1, 1);
        player->position = position;
        addEntity(player);
        return player;
    }

    // Local (single-player-like) by default; a client world is not.
    bool local = true;
    uint64_t ownPlayerId = 0;
    std::vector<Message> sent;
    std::vector<Message> handedOn;
    std::vector<ChunkHandle> held;
    struct PlayedSound {
        glm::vec3 position;
        float pitch;
        float gain;
    };
    std::vector<PlayedSound> soundsPlayed;

private:
    LayerGenerator layers { stone, 0 };
};

// The server's world: the players' messages come from clients and their movement states are
// checked. What the players send is recorded.
class ServerWorld : public localWorldTest::ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void sendMessageToEntity(uint64_t, const void* data, size_t size) override { keep(sent, data, size); }
    void onPlayerMessage(Player& player, const void* data, size_t size) override
    {
        if (typeOf(keep(handedOn, data, size)) == 3 && size == Player::playerStateMessageSize) {
            player.checkClientState(static_cast<const uint8_t*>(data), size);
            return;
        }
        LocalWorld::onPlayerMessage(player, data, size);
    }
    void addEntity(const std::shared_ptr<Entity>& entity) { entities.add(entity); }

    std::vector<Message> sent;
    std::vector<Message> handedOn;
};

// Hands every recorded message to the receiver, in order, and forgets them.
inline void deliver(std::vector<Message>& outbox, Player& receiver)
{
    std::vector<Message> messages;
    messages.swap(outbox);
    for (const Message& message : messages)
        receiver.onMessage(message.data(), message.size());
}

} // namespace playerTest

} // namespace quarrytide
