#pragma once
// World files for the terrain dump's tests: an index record of the given world type and
// settings and nothing else, so the dump has to build the generator from the record alone.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "world/WorldIndex.h"
#include "worldgen/WorldType.h"

namespace quarrytide {

inline std::string makeTypedWorld(
    const std::filesystem::path& path, const std::string& typeId, const WorldTypeSettings& settings)
{
    EXPECT_TRUE(AtomicDataStore::create(path.string()));
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(path.string(), true)), "");
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
    index.setSettings(typeId, settings);
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    EXPECT_EQ(errorText(store.update(files, 1)), "");
    return path.string();
}

} // namespace quarrytide
