#pragma once
// The entity kinds of this build, by type name: a client builds its copy of an entity that the
// server announced from the type name and the announced state bytes.
// One global instance, filled once at session start-up and only read afterwards.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "entities/Entity.h"

namespace quarrytide {

class World;

class EntityRegistry {
public:
    using Factory = std::function<std::shared_ptr<Entity>(World& world, uint64_t id, const uint8_t* data, size_t size)>;

    // Files a factory for T under typeName, replacing an earlier one. The factory builds
    // T(world, typeName, id) and, when data is not null, hands it the state bytes; whether they
    // decoded is not looked at.
    template <typename T> void registerEntity(const std::string& typeName)
    {
        factories.insert_or_assign(typeName, [typeName](World& world, uint64_t id, const uint8_t* data, size_t size) {
            std::shared_ptr<Entity> entity = std::make_shared<T>(world, typeName, id);
            if (data)
                entity->deserializeState(data, size);
            return entity;
        });
    }

    // The player, the item entity and the mining-rig entity, in this order.
    void registerAllEntities();

    // The entity built by the factory of typeName; empty for a name that is not registered.
    std::shared_ptr<Entity> createEntity(
        World& world, const std::string& typeName, uint64_t id, const uint8_t* data, size_t size) const;

private:
    std::unordered_map<std::string, Factory> factories;
};

extern EntityRegistry entityRegistry;

} // namespace quarrytide
