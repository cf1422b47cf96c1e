#include "entities/Entity.h"

#include <utility>

#include "World/World.h"

Entity::Entity(World& world, std::string typeName, uint64_t id)
    : world(world)
    , typeName(std::move(typeName))
    , id(id)
{
}

bool Entity::wouldCollideWith(Block&, glm::ivec3) { return false; }

void Entity::sendMessage(const void* data, size_t size) { world.sendMessageToEntity(id, data, size); }
