#include "world/EntityTable.h"

#include <utility>

#include "entities/Entity.h"

namespace quarrytide {

EntityTable::EntityTable() = default;

EntityTable::~EntityTable() = default;

void EntityTable::add(std::shared_ptr<Entity> entity)
{
    const uint64_t id = entity->getId();
    entities.insert_or_assign(id, std::move(entity));
    playerCacheStale = true;
}

void EntityTable::remove(uint64_t id)
{
    entities.erase(id);
    playerCacheStale = true;
}

void EntityTable::clear()
{
    entities.clear();
    playerCacheStale = true;
}

const std::vector<std::shared_ptr<Entity>>& EntityTable::players() const
{
    if (!playerCacheStale)
        return playerCache;
    playerCache.clear();
    for (const auto& [id, entity] : entities) {
        if (entity->asPlayer())
            playerCache.push_back(entity);
    }
    playerCacheStale = false;
    return playerCache;
}

std::shared_ptr<Entity> EntityTable::find(uint64_t id) const
{
    const auto found = entities.find(id);
    return found == entities.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Entity>> EntityTable::snapshot() const
{
    std::vector<std::shared_ptr<Entity>> copy;
    copy.reserve(entities.size());
    for (const auto& [id, entity] : entities)
        copy.push_back(entity);
    return copy;
}

}  // namespace quarrytide
