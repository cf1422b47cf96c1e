#pragma once
// An item stack lying or flying in the world: what a broken block drops, what a player throws
// away. After half a second nearby players with room for the whole stack pull it in and collect
// it; it disappears once its stack is empty or after five minutes. The local world's copy sends
// its position to the clients' copies only when a blocked move has really moved it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/PhysicsEntity.h"
#include "items/ItemStack.h"

namespace quarrytide {

class Player;

class ItemEntity : public PhysicsEntity {
public:
    static constexpr const char* typeName = "main:itemEntity";
    static constexpr std::chrono::seconds lifetime { 300 };
    // Age before players may collect or attract the item.
    static constexpr std::chrono::milliseconds collectionDelay { 500 };
    static constexpr double collectionRange = 2.0;
    static constexpr double attractionRange = 3.0;
    // Blocks per tick that a player in attraction range pulls the item.
    static constexpr double attractionStep = 0.2;
    // How far a blocked item must have moved since the last correction to send another.
    static constexpr double correctionDistance = 0.08;
    // Position and velocity before the stack record.
    static constexpr size_t fixedStateSize = 36;

    ItemEntity(World& world, uint64_t id, glm::dvec3 position, glm::vec3 velocity, ItemStack stack);
    // The registry's form for a client's copy: at (0, 0, 5.5), at rest, with an empty stack, until
    // the announced state overwrites them.
    ItemEntity(World& world, std::string typeName, uint64_t id);

    // Collection, physics, then on a local world the correction and the end of life.
    void update() override;
    void draw(IWorldPainter& painter) override;
    // A correction from the server: the state bytes. Ignored on the local world.
    void onMessage(const void* data, size_t size) override;
    // Position, velocity, then the stack record.
    void serializeState(std::vector<uint8_t>& out) override;
    // Decodes field by field: a malformed record keeps what decoded before the fault, answers 0.
    size_t deserializeState(const uint8_t* data, size_t size) override;
    // A cube 0.8 blocks wide around the position.
    BoundingBox<double> getBoundingBox(glm::dvec3 at) override;
    // An item loses 5 % of its speed per tick in air.
    glm::vec3 getFrictionCoefficients() override { return glm::vec3(5.0f); }
    // Notes the blocked move for the correction and lets the item slide.
    bool onCollision() override;
    // The local world's copy despawns; a client's copy waits where it is.
    void onEnteringUnloadedChunk() override;

    ItemStack stack;
    // When this copy was made; ages are measured per copy on the monotonic clock.
    std::chrono::steady_clock::time_point spawnTime;
    glm::dvec3 lastSentPosition { 0.0 };
    bool positionSent = false;
    bool collided = false;

private:
    // One player's turn of the collection walk; true when it collected from the stack.
    bool offerTo(Player& player);
    // Moves what fits into the player; the collection triggers and the sound follow only when
    // something went in. Whether it did.
    bool collectInto(Player& player);
    // After a blocked move: whether the clients' copies need the new position.
    bool needsCorrection();
    void despawnOnce();

    bool despawned = false;
};

} // namespace quarrytide
