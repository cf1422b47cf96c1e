#include "world/EntityTable.h"

#include <utility>

#include "entities/Entity.h"
#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

EntityTable::EntityTable() = default;

EntityTable::~EntityTable() = default;

void EntityTable::add(std::shared_ptr<Entity> entity)
{
    const uint64_t id = entity->getId();
    // Replacing would leave the old entity running without the world knowing it: two entities
    // under one id means an id was made up or handed out twice.
    if (!entities.try_emplace(id, std::move(entity)).second)
        crash(formatString("Sanity check failed: entity id $+ is already in use", id));
    playerCacheStale = true;
}

void EntityTable::remove(uint64_t id)
{
    entities.erase(id);
    forgetPlayers();
}

void EntityTable::clear()
{
    entities.clear();
    forgetPlayers();
}

void EntityTable::forgetPlayers()
{
    // The cache holds its players as the table does: a removed player kept here would keep its
    // view, and with it every chunk of its view box, loaded after the table let it go.
    playerCache.clear();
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

} // namespace quarrytide
