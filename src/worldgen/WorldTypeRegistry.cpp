/*
 * Keeps the known world types in a map by id, filled with the two built-in ones by
 * registerAllWorldTypes and read by id lookup or by visiting each entry.
 */
#include "worldgen/WorldTypeRegistry.h"

#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide {

WorldTypeRegistry worldTypeRegistry;

void WorldTypeRegistry::registerAllWorldTypes()
{
    registerWorldType("main:survival", std::make_unique<SurvivalWorldType>());
    registerWorldType("main:flat", std::make_unique<FlatWorldType>());
}

void WorldTypeRegistry::registerWorldType(const std::string& id, std::unique_ptr<WorldType> type)
{
    // Replacing an entry destroys the earlier type, so pointers that getByID returned for it end
    // here.
    types[id] = std::move(type);
}

const WorldType* WorldTypeRegistry::getByID(const std::string& id) const
{
    const auto found = types.find(id);
    return found == types.end() ? nullptr : found->second.get();
}

void WorldTypeRegistry::forEachWorldType(const std::function<void(const std::string&, const WorldType&)>& visit) const
{
    for (const auto& [id, type] : types)
        visit(id, *type);
}

} // namespace quarrytide
