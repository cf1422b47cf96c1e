/*
 * Fills the table of entity factories and builds entities from it by type name, so
 * registerAllEntities has to run before createEntity can find a kind.
 */
#include "entities/EntityRegistry.h"

#include "entities/ItemEntity.h"
#include "entities/MiningRigEntity.h"
#include "entities/Player.h"

namespace quarrytide {

EntityRegistry entityRegistry;

void EntityRegistry::registerAllEntities()
{
    registerEntity<Player>("main:player");
    registerEntity<ItemEntity>(ItemEntity::typeName);
    registerEntity<MiningRigEntity>(MiningRigEntity::typeName);
}

std::shared_ptr<Entity> EntityRegistry::createEntity(
    World& world, const std::string& typeName, uint64_t id, const uint8_t* data, size_t size) const
{
    const auto found = factories.find(typeName);
    if (found == factories.end())
        return nullptr;
    // With null data the entity keeps the state its constructor gave it.
    return found->second(world, id, data, size);
}

} // namespace quarrytide
