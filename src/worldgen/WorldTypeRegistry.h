#pragma once
// The world types (flat, survival) by id.
// One global instance, filled once at session start-up.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "worldgen/WorldType.h"

namespace quarrytide {

class WorldTypeRegistry {
public:
    void registerAllWorldTypes();

    // Adds a type under its id ("main:flat"); the registry owns it. A second type with the same
    // id replaces the first.
    void registerWorldType(const std::string& id, std::unique_ptr<WorldType> type);

    // The registered type, or a null pointer when the id is not registered.
    const WorldType* getByID(const std::string& id) const;
    unsigned getTotalWorldTypes() const { return static_cast<unsigned>(types.size()); }
    // Calls visit with each registered type's id and the type, in the registry's own order.
    void forEachWorldType(const std::function<void(const std::string&, const WorldType&)>& visit) const;

private:
    std::unordered_map<std::string, std::unique_ptr<WorldType>> types;
};

extern WorldTypeRegistry worldTypeRegistry;

} // namespace quarrytide
