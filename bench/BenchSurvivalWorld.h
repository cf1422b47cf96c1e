#pragma once
// A new survival world file for the whole-client benchmarks, opened by --singleplayer.

#include <cstdint>
#include <string>

#include "storage/AtomicDataStore.h"
#include "world/WorldIndex.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide::benchWorlds {

inline void createSurvivalWorld(const std::string& path, uint64_t seed)
{
    (void)AtomicDataStore::create(path);
    AtomicDataStore store;
    (void)store.open(path, true);
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
    index.setSettings("main:survival", SurvivalWorldType::Settings(seed));
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    (void)store.update(files, 1);
}

} // namespace quarrytide::benchWorlds
