#include "entities/ItemEntity.h"

#include "storage/Serialization.h"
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

void ItemEntity::update()
{
    if (!world.isLocal())
        return;
    if (stack.isEmpty() || std::chrono::steady_clock::now() - spawnTime >= lifetime)
        despawn();
}

void ItemEntity::draw(GraphicsContext&, WorldDisplay&) { }

void ItemEntity::onMessage(const void* data, size_t size) { deserializeState(static_cast<const uint8_t*>(data), size); }

void ItemEntity::serializeState(std::vector<uint8_t>& out) { serializeInto(out, position, velocity, stack); }

size_t ItemEntity::deserializeState(const uint8_t* data, size_t size)
{
    return deserialize(data, size, position, velocity, stack);
}

}  // namespace quarrytide
