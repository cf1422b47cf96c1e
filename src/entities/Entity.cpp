/*
 * Sends and removes an entity by its id through the world it belongs to; neither step hands the
 * world a pointer to the entity.
 */
#include "entities/Entity.h"

#include <utility>

#include "foundation/Log.h"
#include "world/LocalWorld.h"
#include "world/World.h"

namespace quarrytide {

Entity::Entity(World& world, std::string typeName, uint64_t id)
    : world(world)
    , worldLifetime(world.getLifetime())
    , typeName(std::move(typeName))
    , id(id)
{
}

// An entity kind that does not override this leaves room for a block.
bool Entity::wouldCollideWith(const std::vector<BoundingBox<double>>&) { return false; }

void Entity::sendMessage(const void* data, size_t size)
{
    if (!worldLifetime.expired())
        world.sendMessageToEntity(id, data, size);
}

void Entity::despawn()
{
    auto* const localWorld = dynamic_cast<LocalWorld*>(&world);
    if (!localWorld)
        crash("despawn() called on the client!");
    // Removing the entity from the table may release the last reference to this object.
    const uint64_t entityId = id;
    // Both calls use locals, so they need no member of this object.
    localWorld->despawnEntity(entityId);
    localWorld->sendDeleteEntityMessageToClients(entityId);
}

} // namespace quarrytide
