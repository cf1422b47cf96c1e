#pragma once
// The entities of a world by their 64-bit id, and the ids a local world hands out to new ones.
// The world's thread only, apart from allocateId.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quarrytide {

class Entity;

class EntityTable {
public:
    EntityTable();
    ~EntityTable();
    EntityTable(const EntityTable&) = delete;
    EntityTable& operator=(const EntityTable&) = delete;

    // Ids count up from 1.
    uint64_t allocateId() { return nextId.fetch_add(1); }
    // Files the entity under its id. An id already in use is a program error: it crashes,
    // naming the id.
    void add(std::shared_ptr<Entity> entity);
    // Both let go of every reference the table held to the entities they take out.
    void remove(uint64_t id);
    void clear();
    // Null for an unknown id.
    std::shared_ptr<Entity> find(uint64_t id) const;
    size_t size() const { return entities.size(); }
    // A copy of the table's entities, for walks whose steps may add or remove entities.
    std::vector<std::shared_ptr<Entity>> snapshot() const;
    const std::unordered_map<uint64_t, std::shared_ptr<Entity>>& getEntities() const { return entities; }
    // The players among the entities, in the table's walking order. Rebuilt only after the table
    // changed, so that walks asked for by every entity (items looking for collectors) skip the
    // others. Valid until the next change of the table.
    const std::vector<std::shared_ptr<Entity>>& players() const;

private:
    // Empties the player cache, which rebuilds on the next walk.
    void forgetPlayers();

    std::unordered_map<uint64_t, std::shared_ptr<Entity>> entities;
    std::atomic<uint64_t> nextId { 1 };
    mutable std::vector<std::shared_ptr<Entity>> playerCache;
    mutable bool playerCacheStale = true;
};

} // namespace quarrytide
