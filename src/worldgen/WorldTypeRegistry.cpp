#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

WorldTypeRegistry worldTypeRegistry;

void WorldTypeRegistry::registerAllWorldTypes() { }

void WorldTypeRegistry::registerWorldType(const std::string& id, std::unique_ptr<WorldType> type)
{
    types[id] = std::move(type);
}

const WorldType* WorldTypeRegistry::getByID(const std::string& id) const
{
    const auto found = types.find(id);
    return found == types.end() ? nullptr : found->second.get();
}

}  // namespace quarrytide
