// Damaged and hostile store files: reads and commits report what is wrong instead of stopping the
// process, never loop or allocate by a size read from the file, and a refused commit leaves the
// previous version as it was.

#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/DevToolCommands.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "support/StoreImage.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
using Store = AtomicDataStore;
using Bytes = std::vector<uint8_t>;
using Entry = Store::HashTableEntry;

// One way to damage a sound store. The test runs apply on a copy of the image, and readError is
// the exact text that reading "target" must then give, so a case also fixes the step at which the
// read stops.
struct Damage {
    const char* what;
    std::function<void(StoreImage&)> apply;
    std::string readError;
    // False where a commit that replaces "target" has no need of the damaged part: it follows the
    // tables on its path but does not inflate the old contents.
    bool commitRefused = true;
};

// The root entry that leads to a name.
Entry& rootEntryOf(Store::HashTable& root, const std::string& name)
{
    return root.entries[Store::slotAtDepth(name, 0)];
}

void editRoot(StoreImage& image, const std::function<void(Store::HashTable&)>& edit)
{
    // The stored root is compressed, so an entry cannot be patched in place: the table is decoded,
    // edited and stored again as a new root.
    Store::HashTable root = image.rootTable();
    edit(root);
    image.replaceRoot(root);
}

// A stored table whose stream inflates to the given number of bytes.
Store::Region appendRawTable(StoreImage& image, size_t inflatedSize)
{
    // Zero bytes decode as empty entries, which leaves the length as the only thing wrong with the
    // table.
    Bytes compressed;
    compressBytes(Bytes(inflatedSize, 0), compressed, 9);
    return { image.append(compressed), compressed.size() };
}
// A sound store at path that holds the file "target" of 400 bytes.
StoreImage storeHoldingTarget(const std::string& path)
{
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and this function
    // has one to return.
    EXPECT_TRUE(Store::create(path));
    {
        Store store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        EXPECT_EQ(errorText(store.update({ { "target", Bytes(400, 5) } }, 1)), "");
    }
    return StoreImage::load(path);
}
} // namespace

TEST(AtomicDataStoreDamage, ReadsAndCommitsReportDamageAndKeepThePreviousVersion)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    const StoreImage sound = storeHoldingTarget(path);
    const std::string damagedPath = (dir / "damaged").string();

    const Damage damages[] = {
        { "flipped byte in the root table",
            [](StoreImage& image) { image.bytes[image.current().rootTablePos + 5] ^= 0x40; },
            "Failed to uncompress a hash table." },
        { "root table past the end of the file",
            [](StoreImage& image) {
                // The edited block goes back through setSlot because the slot must still pass as a
                // valid index block; otherwise open would fail before a read gets to the root
                // table.
                auto block = image.current();
                block.rootTablePos = image.bytes.size() + 100;
                image.setSlot(image.currentSlot(), block);
            },
            "Failed to read a hash table." },
        { "root table of the largest size",
            [](StoreImage& image) {
                auto block = image.current();
                // 4294967295 bytes are far more than the file holds, and the expected text is that
                // of a failed read, not of a failed inflation.
                block.rootTableSize = UINT32_MAX;
                image.setSlot(image.currentSlot(), block);
            },
            "Failed to read a hash table." },
        { "root table that inflates to too much",
            [](StoreImage& image) {
                auto block = image.current();
                // A table takes 8192 bytes inflated, so 9000 is 808 too many. The stream itself is
                // sound, which separates this case from the flipped byte.
                const auto region = appendRawTable(image, 9000);
                block.rootTablePos = region.pos;
                block.rootTableSize = static_cast<uint32_t>(region.size);
                image.setSlot(image.currentSlot(), block);
            },
            "An uncompressed hash table is the wrong size." },
        { "root table that inflates to too little",
            [](StoreImage& image) {
                auto block = image.current();
                const auto region = appendRawTable(image, 100);
                block.rootTablePos = region.pos;
                block.rootTableSize = static_cast<uint32_t>(region.size);
                image.setSlot(image.currentSlot(), block);
            },
            "An uncompressed hash table is the wrong size." },
        { "unknown entry type",
            [](StoreImage& image) { editRoot(image, [](auto& root) { rootEntryOf(root, "target").type = 7; }); },
            "Unexpected hash table entry type." },
        { "descriptor name past the end",
            [](StoreImage& image) {
                // The name is stored in front of the data, so a position of 2^40 already fails on
                // the name.
                editRoot(image, [](auto& root) { rootEntryOf(root, "target").pos = uint64_t(1) << 40; });
            },
            "Failed to read a file name." },
        { "descriptor data of the largest size",
            [](StoreImage& image) {
                editRoot(image, [](auto& root) { rootEntryOf(root, "target").size = UINT32_MAX; });
            },
            "Failed to read file data." },
        { "flipped byte in the descriptor's data",
            [](StoreImage& image) {
                Store::HashTable root = image.rootTable();
                const Entry entry = rootEntryOf(root, "target");
                // The stream follows the name, so its last byte is at pos + nameLength + size - 1
                // and this flips the one before it. That byte belongs to the four-byte checksum
                // that ends a zlib stream, so the contents inflate but do not match their
                // checksum.
                image.bytes[entry.pos + entry.nameLength + entry.size - 2] ^= 0x01;
            },
            "Failed to uncompress file data.", false },
        { "every root slot leads back to the root",
            [](StoreImage& image) {
                auto block = image.current();
                // Whatever slot a name selects at a depth, the entry leads to the same table
                // again, so only a limit on the depth can end the read.
                const Store::Region cycle = image.appendSelfReferencingTable();
                block.rootTablePos = cycle.pos;
                block.rootTableSize = static_cast<uint32_t>(cycle.size);
                image.setSlot(image.currentSlot(), block);
            },
            "The hash tables of this world file nest too deeply or form a cycle." },
        { "sub-table position beyond any file",
            [](StoreImage& image) {
                editRoot(image, [](auto& root) {
                    Entry& entry = rootEntryOf(root, "target");
                    entry.type = Entry::typeSubTable;
                    // 2^63 does not fit a signed 64-bit file offset, so this position would turn
                    // negative if it were converted without a check.
                    entry.pos = uint64_t(1) << 63;
                });
            },
            "Failed to read a hash table." },
    };

    for (const Damage& damage : damages) {
        StoreImage image = sound;
        damage.apply(image);
        // This must follow apply: some cases append tables, and a tail worked out earlier would
        // count those new bytes as free space.
        image.resetFreeSpaceToTail();
        image.save(damagedPath);
        const Bytes damagedBytes = image.bytes;
        {
            // Without the check at open, which refuses a root table that free space covers.
            Store store;
            ASSERT_EQ(errorText(store.open(damagedPath, false)), "") << damage.what;
            Bytes out;
            std::string error;
            EXPECT_FALSE(foundOrError(store.read("target", out), error)) << damage.what;
            EXPECT_EQ(error, damage.readError) << damage.what;
            EXPECT_TRUE(out.empty());
            if (!damage.commitRefused) {
                // Replacing a file whose data is damaged repairs it.
                EXPECT_EQ(errorText(store.update({ { "target", Bytes(10, 1) } }, 2)), "") << damage.what;
                EXPECT_TRUE(foundOrError(store.read("target", out), error));
                continue;
            }
            // A commit that meets the damage on its path is abandoned before anything becomes current.
            EXPECT_NE(errorText(store.update({ { "target", Bytes(10, 1) } }, 2)), "") << damage.what;
            EXPECT_EQ(store.getLastFinishedGeneration(), 0u);
        }
        const StoreImage after = StoreImage::load(damagedPath);
        EXPECT_EQ(after.current().generation, image.current().generation) << damage.what;
        // The first 148 bytes are the 4 bytes of magic and two index slots of 72 bytes. Only they
        // must be unchanged here, since a commit may have written into free space before it met
        // the damage.
        EXPECT_EQ(Bytes(after.bytes.begin(), after.bytes.begin() + 148),
            Bytes(damagedBytes.begin(), damagedBytes.begin() + 148))
            << damage.what;
    }
}

TEST(AtomicDataStoreDamage, AFreeRegionOverLiveDataIsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    const StoreImage sound = storeHoldingTarget(path);
    Store::HashTable soundRoot = sound.rootTable();
    const Entry target = rootEntryOf(soundRoot, "target");

    struct Case {
        const char* what;
        Store::Region damaged;
        // Whether the check at open already finds the overlap. It does for the header and the root
        // table; a region over a stored file passes open and is stopped by the commit.
        bool refusedAtOpen;
    };
    const Case cases[] = {
        { "free region at byte 0", { 0, 100 }, true },
        { "free region over the root table", { sound.current().rootTablePos, sound.current().rootTableSize }, true },
        { "free region over a stored file", { target.pos, uint64_t(target.nameLength) + target.size }, false },
    };
    for (const Case& damage : cases) {
        // The damaged entry comes first, where a commit's first fit would take it.
        StoreImage image = sound;
        // The new table of two regions is appended first and the tail begins behind it: with 16
        // bytes a region, an image of 1000 bytes gives 1032. The size 0 - tail wraps to 2^64 -
        // tail, so the region reaches to the end of the 64-bit range.
        const uint64_t tail = image.bytes.size() + 2 * Store::Region::encodedSize;
        image.replaceFreeRegionTable({ damage.damaged, { tail, uint64_t(0) - tail } });
        image.save(path);

        const std::string openError = errorText(Store().open(path, true));
        // A result of 0 from find means that the error starts with this text; what follows it may
        // differ from case to case.
        EXPECT_EQ(openError.find("The world file's free region table is damaged: ") == 0, damage.refusedAtOpen)
            << damage.what << ": " << openError;
        {
            Store store;
            ASSERT_EQ(errorText(store.open(path, false)), "") << damage.what;
            const std::string error = errorText(store.update({ { "x", Bytes(1, 1) } }, 2));
            EXPECT_EQ(error.find("The world file's free region table is damaged: "), 0u)
                << damage.what << ": " << error;
            EXPECT_EQ(store.getLastFinishedGeneration(), 0u) << damage.what;
            Bytes out;
            std::string readError;
            EXPECT_TRUE(foundOrError(store.read("target", out), readError)) << damage.what;
            EXPECT_EQ(out, Bytes(400, 5)) << damage.what;
        }
        // The whole file is compared, not just the index slots, so a write into space that really
        // is free would fail the test too.
        EXPECT_EQ(readWholeBinaryFile(path), image.bytes) << damage.what;

        std::ostringstream out;
        std::ostringstream err;
        EXPECT_GT(DevTool::testStoreFile(path, out, err), 0) << damage.what << "\n" << out.str();
        const bool tableRowNamesTheDamage
            = out.str().find("Free region table: The world file's free region table is damaged: ") != std::string::npos;
        // The tool reports a problem in all three cases, but its free region row names the damage
        // only where open would refuse it.
        EXPECT_EQ(tableRowNamesTheDamage, damage.refusedAtOpen) << damage.what << "\n" << out.str();
    }
}

TEST(AtomicDataStoreDamage, ACommitThatWouldWriteATableTwiceIsAbandoned)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(Store::create(path));
    const auto [a, b] = std::pair { std::string("alpha"), std::string("beta") };
    ASSERT_NE(Store::slotAtDepth(a, 0), Store::slotAtDepth(b, 0));
    {
        Store store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        ASSERT_EQ(errorText(store.update({ { a, Bytes(10, 1) } }, 1)), "");
    }
    // Both root slots of the names lead to one shared sub-table: a damaged tree.
    StoreImage image = StoreImage::load(path);
    Store::HashTable root = image.rootTable();
    Store::HashTable shared;
    // Only alpha's descriptor moves into the shared table. Beta's path reaches the same table and
    // finds no file of its own there.
    shared.entries[Store::slotAtDepth(a, 1)] = root.entries[Store::slotAtDepth(a, 0)];
    const Store::Region region = image.appendTable(shared);
    for (const std::string& name : { a, b }) {
        Entry& entry = root.entries[Store::slotAtDepth(name, 0)];
        entry = Entry {};
        entry.type = Entry::typeSubTable;
        entry.pos = region.pos;
        entry.size = static_cast<uint32_t>(region.size);
    }
    image.replaceRoot(root);
    image.resetFreeSpaceToTail();
    image.save(path);

    Store store;

    ASSERT_EQ(errorText(store.open(path, true)), "");
    // The commit changes both names, so it comes to the shared table once through each root slot.
    // The second arrival is reported with the same text as a cycle.
    EXPECT_EQ(errorText(store.update({ { a, Bytes(20, 2) }, { b, Bytes(20, 3) } }, 2)),
        "The hash tables of this world file nest too deeply or form a cycle.");
    Bytes out;
    std::string error;
    EXPECT_TRUE(foundOrError(store.read(a, out), error));
    EXPECT_EQ(out, Bytes(10, 1));
}

TEST(AtomicDataStoreDamage, ACommitOnAnInvalidFreeRegionLeavesNoInvalidRegionBehind)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(Store::create(path));
    StoreImage image = StoreImage::load(path);
    // The new table goes at the end of the file, so the tail region starts after it.
    const uint64_t tail = image.bytes.size() + 2 * Store::Region::encodedSize;
    // The region at 1000 has size 0, which makes it invalid, and it stands before the usable tail
    // region.
    image.replaceFreeRegionTable({ { 1000, 0 }, { tail, uint64_t(0) - tail } });
    image.save(path);
    {
        Store store;
        ASSERT_EQ(errorText(store.open(path, false)), "");
        ASSERT_EQ(errorText(store.update({ { "windex.dat", Bytes(8, 1) } }, 1)), "");
    }
    Store store;
    // Opening with the check is the actual test: it refuses a table with an invalid region, so
    // success shows that the commit did not carry the region over.
    EXPECT_EQ(errorText(store.open(path, true)), "");
}

} // namespace quarrytide
