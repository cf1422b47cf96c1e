// The world index record "windex.dat", then the world type settings it carries, the way a world
// opens: both decode against the registered world types.

#include "FuzzSupport.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldType.h"
#include "worldgen/WorldType.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    registerGameKinds();
    std::vector<Bytes> seeds;
    for (const auto theme : { FlatWorldType::Theme::Grasslands, FlatWorldType::Theme::Desert }) {
        WorldIndex index = WorldIndex::create(false, WorldAvatar::Frog);
        index.setSettings("main:flat", *FlatWorldType::settingsForTheme(theme));
        index.syncBlockTable();
        seeds.emplace_back();
        index.serialize(seeds.back());
    }
    WorldIndex survival = WorldIndex::create(true, WorldAvatar::Macerator);
    survival.setSettings("main:survival", SurvivalWorldType::Settings(1234));
    Bytes valid;
    survival.serialize(valid);
    seeds.push_back(valid);
    // The world type id's first byte, then the settings' length.
    const size_t typeOffset = 8 + 16 + 4 + 1;
    appendDamaged(seeds, valid, { typeOffset, typeOffset + 14, typeOffset + 17 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::registerGameKinds();
    WorldIndex index;
    std::string error;
    if (!index.deserialize(data, size, error))
        return 0;
    index.loadWorldTypeSettings(error);
    index.getWorldTypeLabel();
    index.syncBlockTable();
    return 0;
}
