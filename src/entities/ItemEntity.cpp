#include "entities/ItemEntity.h"

#include <glm/geometric.hpp>

#include "entities/Player.h"
#include "foundation/Sound.h"
#include "items/Item.h"
#include "storage/Serialization.h"
#include "world/IWorldPainter.h"
#include "world/World.h"

namespace quarrytide {

ItemEntity::ItemEntity(World& world, uint64_t id, glm::dvec3 position, glm::vec3 velocity, ItemStack stack)
    : PhysicsEntity(world, typeName, id, position, velocity)
    , stack(std::move(stack))
    , spawnTime(std::chrono::steady_clock::now())
{
}

ItemEntity::ItemEntity(World& world, std::string typeName, uint64_t id)
    : PhysicsEntity(world, std::move(typeName), id, glm::dvec3(0.0, 0.0, 5.5), glm::vec3(0.0f))
    , spawnTime(std::chrono::steady_clock::now())
{
}

BoundingBox<double> ItemEntity::getBoundingBox(glm::dvec3 at) { return { at - 0.4, at + 0.4 }; }

bool ItemEntity::onCollision()
{
    collided = true;
    return false;
}

void ItemEntity::onEnteringUnloadedChunk()
{
    if (world.isLocal())
        despawnOnce();
}

void ItemEntity::update()
{
    bool changed = false;
    if (std::chrono::steady_clock::now() - spawnTime >= collectionDelay) {
        // Only players collect, so the walk over the world's entities goes over its players. A
        // copy, since a collection may run code (triggers) that changes the entity table.
        const std::vector<std::shared_ptr<Entity>> players = world.getPlayerEntities();
        for (const std::shared_ptr<Entity>& entity : players)
            changed = offerTo(*entity->asPlayer()) || changed;
    }
    PhysicsEntity::update();
    if (!world.isLocal() || despawned)
        return;
    changed = needsCorrection() || changed;
    if (changed && !stack.isEmpty()) {
        std::vector<uint8_t> state;
        serializeState(state);
        sendMessage(state.data(), state.size());
    }
    if (stack.isEmpty() || std::chrono::steady_clock::now() - spawnTime >= lifetime)
        despawnOnce();
}

bool ItemEntity::offerTo(Player& player)
{
    // A player beyond the attraction range neither collects nor pulls: that is answered before the
    // inventory is asked, since the walk meets every player for every item each tick.
    if (stack.isEmpty() || glm::distance(player.position, position) > attractionRange || !player.canInsertStack(stack))
        return false;
    bool collected = false;
    if (world.isLocal() && glm::distance(player.position, position) <= collectionRange)
        collected = collectInto(player);
    const glm::dvec3 towardsPlayer = player.position - position;
    const double distance = glm::length(towardsPlayer);
    // An item exactly at the player's position has no direction to fly; dividing by the zero
    // distance would store and send a NaN position.
    if (distance <= attractionRange && distance > 0.0)
        position += towardsPlayer / distance * attractionStep;
    return collected;
}

bool ItemEntity::collectInto(Player& player)
{
    // The triggers and the sound answer what the player took, so they follow the insertion and
    // see only the items that went in.
    ItemStack taken = stack;
    player.insertStack(stack);
    taken.count -= stack.count;
    if (taken.count <= 0)
        return false;
    taken.item->onCollectedBy(player, taken);
    world.playSound(Sound::collect, glm::ivec3(glm::floor(player.position)), glm::vec3(0.0f));
    return true;
}

bool ItemEntity::needsCorrection()
{
    if (!collided)
        return false;
    collided = false;
    if (positionSent && glm::distance(position, lastSentPosition) <= correctionDistance)
        return false;
    lastSentPosition = position;
    positionSent = true;
    return true;
}

void ItemEntity::despawnOnce()
{
    if (despawned)
        return;
    despawned = true;
    despawn();
}

void ItemEntity::draw(IWorldPainter& painter)
{
    if (!stack.item)
        return;
    const glm::vec3 offset(position - painter.getViewer().getEyePos());
    stack.item->draw3D(painter.getItemPainter(), offset, stack);
}

void ItemEntity::onMessage(const void* data, size_t size)
{
    // Corrections go from the local world to its clients only; the local world's copy is the one
    // that decides, so nothing a client sends may move it or change its stack.
    if (world.isLocal())
        return;
    deserializeState(static_cast<const uint8_t*>(data), size);
}

void ItemEntity::serializeState(std::vector<uint8_t>& out) { serializeInto(out, position, velocity, stack); }

size_t ItemEntity::deserializeState(const uint8_t* data, size_t size)
{
    return deserialize(data, size, position, velocity, stack);
}

} // namespace quarrytide
