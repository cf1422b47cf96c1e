/*
 * Maps a stored file's name to its kind through a chain of tests in which the first match wins.
 * Fixed names are compared whole, player files by folder and ending, and grid files by the last
 * part of their path. A name that fits nowhere gets the kind for any file.
 */
#include "world/WorldFileKinds.h"

#include "entities/Player.h"
#include "machines/Machine.h"
#include "machines/belts/BeltManager.h"
#include "storage/AtomicDataStore.h"
#include "world/Chunk.h"
#include "world/LocalWorldRecords.h"
#include "world/WorldComponentRegistry.h"
#include "world/WorldIndex.h"

namespace quarrytide {

const StoredFileKind& worldFileKindOf(const std::string& name)
{
    if (name == "windex.dat")
        return WorldIndex::fileKind;
    if (name == "dynamic.dat")
        return LocalWorldRecords::dynamicStateKind;
    if (name == "machtab.dat")
        return LocalWorldRecords::machineTableKind;
    if (name == BeltManager::fileName)
        return BeltManager::fileKind;
    // A single-player world's player, and each of a server's.
    if (name == "singleplayer.dat" || (name.starts_with("players/") && name.ends_with(".dat")))
        return Player::stateFileKind;
    if (!name.starts_with("wgrid/") || !name.ends_with(".dat"))
        return AtomicDataStore::anyStoredFile;
    // The prefix test above guarantees a '/', so rfind() succeeds: "wgrid/lvl0/x16/y0/z0/grid.dat"
    // leaves "grid.dat".
    const std::string leaf = name.substr(name.rfind('/') + 1);
    if (leaf == "grid.dat")
        return Chunk::gridFileKind;
    if (leaf.starts_with("mach_"))
        return Machine::fileKind;
    if (leaf.starts_with("comp_"))
        return WorldComponentRegistry::fileKind;
    return AtomicDataStore::anyStoredFile;
}

} // namespace quarrytide
