#pragma once
// The base of everything in a world that is not a block: the player, dropped item stacks, the
// head of a mining rig. Every world that shows an entity holds its own copy under the same
// 64-bit id; the copies talk to each other through messages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "storage/Serialization.h"

namespace quarrytide {

class Block;
class IWorldPainter;
class Player;
class World;

class Entity {
public:
    Entity(World& world, std::string typeName, uint64_t id);
    virtual ~Entity() = default;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // One tick of the entity's own behaviour.
    virtual void update() = 0;
    // Records the entity into the frame being drawn.
    virtual void draw(IWorldPainter& painter) = 0;
    // A message from another copy of this entity.
    virtual void onMessage(const void* data, size_t size) = 0;
    // Appends the entity's state; never clears out.
    virtual void serializeState(std::vector<uint8_t>& out) = 0;
    // Restores the state written by serializeState; the bytes used, 0 when malformed.
    virtual size_t deserializeState(const uint8_t* data, size_t size) = 0;
    // This entity as a player, else null: a virtual call where walks over every entity (item
    // entities looking for collectors) would otherwise pay for a dynamic cast each.
    virtual Player* asPlayer() { return nullptr; }
    // Whether a block with these collision boxes (world block units) would overlap this entity.
    virtual bool wouldCollideWith(const std::vector<BoundingBox<double>>& boxes);

    // Carries the bytes to the other copies of this entity through the world; nowhere once the
    // world is gone (a panel still showing the player disconnects after the world closed).
    void sendMessage(const void* data, size_t size);
    // Encodes the values in order with the common binary encoding and sends them as one message;
    // the first value is the receiving kind's message type.
    template <typename... Values> void sendSerialMessage(const Values&... values)
    {
        const std::vector<uint8_t> bytes = serialize(values...);
        sendMessage(bytes.data(), bytes.size());
    }
    // Removes the entity from its local world and tells the clients; only a local world may.
    void despawn();

    World& getWorld() const { return world; }
    const std::string& getTypeName() const { return typeName; }
    uint64_t getId() const { return id; }

protected:
    World& world;
    const std::weak_ptr<const void> worldLifetime;
    const std::string typeName;
    const uint64_t id;
};

} // namespace quarrytide
