// Each file a world stores has a kind with a limit on what it inflates to: a file of the limit's
// size reads back through the store, one byte more is refused with a text that names the kind, and
// a stream longer than a sound file of the kind takes is refused before it is read.

#include <random>

#include <gtest/gtest.h>

#include "entities/Player.h"
#include "machines/Machine.h"
#include "machines/belts/BeltManager.h"
#include "net/UserDB.h"
#include "storage/AtomicDataStore.h"
#include "support/HostileFiles.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "world/Chunk.h"
#include "world/LocalWorldRecords.h"
#include "world/WorldComponentRegistry.h"
#include "world/WorldFileKinds.h"
#include "world/WorldIndex.h"

namespace quarrytide {

namespace {
using Store = AtomicDataStore;
using Bytes = std::vector<uint8_t>;

// A name of every kind a world stores, with the kind its reader uses.
const std::pair<std::string, const StoredFileKind*> worldNames[] = {
    { "windex.dat", &WorldIndex::fileKind },
    { "dynamic.dat", &LocalWorldRecords::dynamicStateKind },
    { "machtab.dat", &LocalWorldRecords::machineTableKind },
    { "belts.dat", &BeltManager::fileKind },
    { "singleplayer.dat", &Player::stateFileKind },
    { "players/alice.dat", &Player::stateFileKind },
    { "wgrid/lvl0/x16/y-32/z0/grid.dat", &Chunk::gridFileKind },
    { Machine::makeFilePath({ 17, -20, 3 }), &Machine::fileKind },
    { WorldComponentRegistry::getComponentFilePath("wgrid/lvl1/x0/y0/z0", "main:electric"),
        &WorldComponentRegistry::fileKind },
};

std::string newStore(const TempDir& dir)
{
    const std::string path = (dir / "world.quarrytide").string();
    EXPECT_EQ(errorText(Store::create(path)), "");
    return path;
}
} // namespace

TEST(WorldFileKinds, EachNameAWorldGivesItsFilesHasItsReadersKind)
{
    for (const auto& [name, kind] : worldNames)
        EXPECT_EQ(&worldFileKindOf(name), kind) << name;
    // Kept copies of damaged files hold the stored stream of any kind, and names no world gives
    // are files of any kind.
    for (const char* name : { "wgrid/lvl0/x0/y0/z0/grid.dat.damaged", "players/alice.dat.damaged.2",
             "windex.dat.damaged", "players/alice", "wgrid/lvl0/x0/y0/z0/notes.txt", "grid.dat", "wgrid/other.dat" })
        EXPECT_EQ(&worldFileKindOf(name), &Store::anyStoredFile) << name;
}

TEST(WorldFileKinds, AFileOfTheLimitReadsAndOneByteMoreIsRefusedNamingItsKind)
{
    std::vector<std::pair<std::string, const StoredFileKind*>> cases(std::begin(worldNames), std::end(worldNames));
    cases.emplace_back("alice", &UserDB::User::recordKind);
    for (const auto& [name, kind] : cases) {
        TempDir dir;
        const std::string path = newStore(dir);
        const size_t limit = static_cast<size_t>(kind->maxSize);
        {
            Store placeholders;
            ASSERT_EQ(errorText(placeholders.open(path, true)), "");
            ASSERT_EQ(
                errorText(placeholders.update({ { name, Bytes { 1 } }, { name + ".more", Bytes { 1 } } }, 1)), "");
        }
        // Zeros in streams made piecewise: a level-9 commit of the largest kinds costs seconds.
        ASSERT_NO_FATAL_FAILURE(replaceStoredData(path, name, zeroStream(limit)));
        ASSERT_NO_FATAL_FAILURE(replaceStoredData(path, name + ".more", zeroStream(limit + 1)));
        Store store;
        ASSERT_EQ(errorText(store.open(path, true)), "");
        Bytes out;
        std::string error;
        EXPECT_TRUE(foundOrError(store.read(name, out, *kind), error)) << name << ": " << error;
        EXPECT_EQ(out.size(), limit) << name;
        EXPECT_FALSE(foundOrError(store.read(name + ".more", out, *kind), error)) << name;
        EXPECT_EQ(error,
            std::string("The ") + kind->name + " is corrupted: it inflates to more than " + std::to_string(limit)
                + " bytes.")
            << name;
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(WorldIndex::fileKind.tooLargeText(),
        "The windex.dat file is corrupted: it inflates to more than 1048576 bytes.");
}

TEST(WorldFileKinds, AStreamLongerThanASoundFileOfItsKindTakesIsRefusedUnread)
{
    const StoredFileKind& kind = UserDB::User::recordKind;
    TempDir dir;
    const std::string path = newStore(dir);
    // Random bytes do not compress: their stream is longer than a record of the kind's limit takes.
    std::mt19937 random(5);
    Bytes noise(static_cast<size_t>(kind.maxStoredSize()));
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    Store store;
    ASSERT_EQ(errorText(store.open(path, true)), "");
    ASSERT_EQ(errorText(store.update({ { "alice", noise } }, 1)), "");
    Bytes stored;
    ASSERT_TRUE(*store.readAsStored("alice", stored));
    ASSERT_GT(stored.size(), kind.maxStoredSize());
    Bytes out;
    std::string error;
    EXPECT_FALSE(foundOrError(store.read("alice", out, kind), error));
    EXPECT_EQ(error,
        "The account record is corrupted: its " + std::to_string(stored.size())
            + " stored bytes are more than a sound one takes.");
    // Nor is it read as stored, to be kept aside, when read as the kind.
    Bytes asStored;
    EXPECT_FALSE(foundOrError(store.readAsStored("alice", asStored, kind), error));
    EXPECT_EQ(error,
        "The account record is corrupted: its " + std::to_string(stored.size())
            + " stored bytes are more than a sound one takes.");
    EXPECT_TRUE(asStored.empty());
    EXPECT_TRUE(foundOrError(store.read("alice", out), error)) << "the same file read as a file of any kind";
    EXPECT_EQ(out, noise);
}

} // namespace quarrytide
