/*
 * Exercises a store that keeps many named files in one file on disk, through its public calls and
 * through the bytes it leaves behind. A typical test creates a store in a temporary directory,
 * commits names with contents, reads them back, and then loads the file as a StoreImage to look at
 * slots, tables and free regions. Small helpers decode integers and zlib streams without the
 * store's own code, so that a mistake made alike in writing and reading still shows. The later
 * tests bring in the worker pool, a gate that holds a commit at a write, and several threads at
 * once.
 */
#include "storage/AtomicDataStore.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/Async.h"
#include "foundation/Utilities.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"
#include "support/StoreImage.h"
#include "support/StoreTestNames.h"
#include "support/TempDir.h"
#include "support/TestPool.h"

namespace quarrytide {

namespace {
using Store = AtomicDataStore;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads a little-endian number of up to 8 bytes: the byte at offset + i is shifted left by 8 * i,
// so 94 00 00 00 in hexadecimal gives 148. The caller keeps offset + width within the bytes.
uint64_t le(const Bytes& bytes, size_t offset, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(bytes[offset + i]) << (8 * i);
    return value;
}

std::string createStore(const TempDir& dir, const std::string& name = "world.quarrytide")
{
    const std::string path = (dir / name).string();
    EXPECT_TRUE(Store::create(path));
    return path;
}

// Opens the path with a store that lives only for this call, so the file is not held open
// afterwards. An empty string means that open succeeded.
std::string openError(const std::string& path, bool validate = true)
{
    Store store;
    return errorText(store.open(path, validate));
}

// Reads a name that must be present and readable.
Bytes readPresent(Store& store, const std::string& name)
{
    Bytes out;
    std::string error;
    EXPECT_TRUE(foundOrError(store.read(name, out), error)) << name;
    EXPECT_EQ(error, "");
    return out;
}

// zlib's own level-9 stream of the bytes, as every store written before libdeflate holds them.
Bytes zlibLevel9(const Bytes& bytes)
{
    // compressBound gives the largest size the stream can have, so the buffer cannot be too small.
    // The length goes in as the capacity and comes back as the number of bytes written.
    Bytes out(compressBound(bytes.size()));
    uLongf length = out.size();
    EXPECT_EQ(compress2(out.data(), &length, bytes.data(), bytes.size(), 9), Z_OK);
    out.resize(length);
    return out;
}

Bytes zlibInflate(const Bytes& stream)
{
    // The stream does not tell its inflated size, so the buffer is a fixed 1 MiB; contents beyond
    // that would fail the check below.
    Bytes out(1 << 20);
    uLongf length = out.size();
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), stream.size()), Z_OK);
    out.resize(length);
    return out;
}

// Every file of the store read as a reader built on zlib alone reads it.
std::map<std::string, Bytes> readAllWithZlib(const StoreImage& image)
{
    std::map<std::string, Bytes> files;
    const auto slice = [&image](uint64_t pos, uint64_t size) {
        return Bytes(image.bytes.begin() + static_cast<long>(pos), image.bytes.begin() + static_cast<long>(pos + size));
    };
    // A std::function, because the lambda has to call itself by name. It follows sub-tables
    // without a depth limit, so it must be given only stores whose tables form a tree.
    std::function<void(uint64_t, uint64_t)> walk = [&](uint64_t pos, uint64_t size) {
        const Bytes table = zlibInflate(slice(pos, size));
        // ASSERT leaves just this call of the lambda. It also guards the loop below, which decodes
        // tableSlots entries without looking at the size again.
        ASSERT_EQ(table.size(), Store::tableBytes);
        for (uint32_t slot = 0; slot < Store::tableSlots; ++slot) {
            const auto entry = Store::HashTableEntry::decode(table.data() + slot * Store::HashTableEntry::encodedSize);
            if (entry.type == Store::HashTableEntry::typeSubTable)
                walk(entry.pos, entry.size);
            if (entry.type == Store::HashTableEntry::typeFile)
                files[image.nameOf(entry)] = zlibInflate(slice(entry.pos + entry.nameLength, entry.size));
        }
    };
    walk(image.current().rootTablePos, image.current().rootTableSize);
    return files;
}

bool isAbsent(Store& store, const std::string& name)
{
    // The buffer starts with contents, so the test also shows that reading an absent name empties
    // it. Absent is told apart from a failed read by the empty error.
    Bytes out { 1, 2, 3 };
    std::string error;
    const bool found = foundOrError(store.read(name, out), error);
    return !found && error.empty() && out.empty();
}
} // namespace

TEST(AtomicDataStore, CreateWritesTheEmptyStoreByteForByte)
{
    TempDir dir;
    const std::string path = createStore(dir);
    const Bytes file = readWholeBinaryFile(path);

    Bytes emptyTable;
    compressBytes(Bytes(8192, 0), emptyTable, 9);
    const uint64_t b = emptyTable.size();
    // The file is 148 bytes of magic and slots, b bytes of root table and one free region of 16
    // bytes: 148 + b + 16 = b + 164.
    ASSERT_EQ(file.size(), b + 164);

    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes { 0x00, 0x51, 0x54, 0x57 }));
    // Slot 0 starts at byte 4. It holds the root table's position (8 bytes) and size (4), four
    // zero bytes, then the free region table's position, the region count and the generation, 8
    // bytes each, which ends at byte 44.
    EXPECT_EQ(le(file, 4, 8), 148u);
    EXPECT_EQ(le(file, 12, 4), b);
    EXPECT_EQ(le(file, 16, 4), 0u);
    EXPECT_EQ(le(file, 20, 8), 148 + b);
    EXPECT_EQ(le(file, 28, 8), 1u);
    EXPECT_EQ(le(file, 36, 8), 0u);
    SHA256 sha;
    // The hash covers the 40 bytes of fields from byte 4 to 43 and not itself. Its own 32 bytes
    // follow up to byte 75, which makes a slot of 72 bytes.
    sha.feed(file.data() + 4, 40);
    SHA256::Digest digest;
    sha.digest(digest);
    EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 76), Bytes(digest.bytes.begin(), digest.bytes.end()));
    // Slot 1 has never been written and is filled with 0xFF, a pattern that does not pass as an
    // index block.
    EXPECT_EQ(Bytes(file.begin() + 76, file.begin() + 148), Bytes(72, 0xFF));

    Bytes inflated;
    ASSERT_TRUE(
        uncompressBytes(Bytes(file.begin() + 148, file.begin() + 148 + b), inflated, AtomicDataStore::tableBytes));
    EXPECT_EQ(inflated, Bytes(8192, 0));
    // The single free region starts exactly at the end of the file, 164 + b, and its size is 2^64
    // minus that, so position plus size wraps to 0.
    EXPECT_EQ(le(file, 148 + b, 8), 164 + b);
    EXPECT_EQ(le(file, 156 + b, 8), uint64_t(0) - (164 + b));

    EXPECT_EQ(openError(path), "");
}

TEST(AtomicDataStore, CreateNeverOverwrites)
{
    TempDir dir;
    writeWholeFile(dir / "taken", "precious");
    // The path holds something that is not a store at all; create must still fail and leave the
    // contents alone.
    EXPECT_FALSE(Store::create((dir / "taken").string()));
    EXPECT_EQ(readWholeFile(dir / "taken"), "precious");
}

TEST(AtomicDataStore, OpenChecksEveryStructure)
{
    TempDir dir;
    const std::string path = createStore(dir);
    const StoreImage fresh = StoreImage::load(path);
    const std::string damaged = (dir / "damaged").string();

    struct Case {
        const char* what;
        std::function<void(StoreImage&)> damage;
        std::string error;
    };
    // A fresh store uses slot 0 only and slot 1 is blank, so wiping or flipping bytes in slot 0
    // leaves no index block to choose. The cut to 100 bytes keeps slot 0 whole, which ends at byte
    // 76, and still must be refused because slot 1 is incomplete.
    const Case cases[] = {
        { "three bytes", [](StoreImage& image) { image.bytes.resize(3); }, "This is not a Quarrytide world." },
        { "wrong magic", [](StoreImage& image) { image.bytes[3] = 0x58; }, "This is not a Quarrytide world." },
        { "both slots wiped", [](StoreImage& image) { image.wipeSlot(0); }, "Failed to read the index block." },
        { "flipped slot byte", [](StoreImage& image) { image.bytes[10] ^= 1; }, "Failed to read the index block." },
        { "cut inside the slots", [](StoreImage& image) { image.bytes.resize(100); },
            "Failed to read the index block." },
        { "generations two apart",
            [](StoreImage& image) {
                auto block = image.slot(0);
                // Slot 0 has generation 0. Both slots are valid by themselves, but a difference of
                // 2 names neither of them as the successor of the other.
                block.generation = 2;
                image.setSlot(1, block);
            },
            "Failed to read the index block." },
        { "no free regions",
            [](StoreImage& image) {
                auto block = image.slot(0);
                block.freeRegionCount = 0;
                image.setSlot(0, block);
            },
            "There are no empty regions in this file." },
        { "only spare entries",
            [](StoreImage& image) {
                // The table has two entries, so the count is not 0, but default regions offer no
                // room and count as spare.
                image.replaceFreeRegionTable({ {}, {} });
            },
            "There are no empty regions in this file." },
        { "table past the end",
            [](StoreImage& image) {
                auto block = image.slot(0);
                // The file ends right after its single region of 16 bytes, so a second entry lies
                // past the end.
                block.freeRegionCount = 2;
                image.setSlot(0, block);
            },
            "Failed to read the free region table." },
        { "huge count",
            [](StoreImage& image) {
                auto block = image.slot(0);
                // 2^40 regions of 16 bytes would be 2^44 bytes, so the count has to be compared
                // with the file before memory is set aside for it.
                block.freeRegionCount = uint64_t(1) << 40;
                image.setSlot(0, block);
            },
            "Failed to read the free region table." },
        { "count that overflows",
            [](StoreImage& image) {
                auto block = image.slot(0);
                // UINT64_MAX * 16 wraps to 2^64 - 16, and adding the table's position p wraps
                // again to p - 16, which lies inside the file. A bounds check by plain
                // multiplication and addition would therefore let this count through.
                block.freeRegionCount = UINT64_MAX;
                image.setSlot(0, block);
            },
            "Failed to read the free region table." },
        { "invalid region",
            [](StoreImage& image) {
                auto regions = image.freeRegionTable();
                // The sound tail region stays in the table behind the new entry, so the refusal
                // comes from the invalid region and not from a lack of space.
                regions.insert(regions.begin(), Store::Region { 1000, 0 });
                image.replaceFreeRegionTable(regions);
            },
            "AtomicDataStore: '" + damaged + "' has an invalid region in the free region table" },
    };
    for (const Case& testCase : cases) {
        StoreImage image = fresh;
        testCase.damage(image);
        image.save(damaged);
        EXPECT_EQ(openError(damaged), testCase.error) << testCase.what;
    }
    EXPECT_EQ(openError((dir / "missing").string()), "Failed to open the world file.");

    // The developer tool opens without the check: the invalid region is then accepted.
    StoreImage image = fresh;
    auto regions = image.freeRegionTable();
    regions.insert(regions.begin(), Store::Region { 1000, 0 });
    image.replaceFreeRegionTable(regions);
    image.save(damaged);
    EXPECT_EQ(openError(damaged, false), "");
}

TEST(AtomicDataStore, AnotherProcessCannotOpenAnOpenStore)
{
    TempDir dir;
    const std::string path = createStore(dir);
    Store store;
    ASSERT_EQ(errorText(store.open(path, true)), "");
    // The parent keeps its store open across the fork, so the child's attempt meets a file that is
    // in use by another process.
    const pid_t child = fork();
    if (child == 0) {
        Store second;
        // _exit ends the child at once, without the destructors and exit handlers that it
        // inherited from the test program. The exit code carries the result back to the parent.
        _exit(errorText(second.open(path, true)) == "The world is open in another program." ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AtomicDataStore, CurrentIndexBlockRules)
{
    // Builds the two slots side by side as they stand in the file after the magic, 72 bytes each;
    // a missing generation gives a blank slot.
    auto slotsWith = [](std::optional<uint64_t> first, std::optional<uint64_t> second) {
        Bytes slots;
        for (const auto generation : { first, second }) {
            if (!generation) {
                slots.insert(slots.end(), 72, 0xFF);
                continue;
            }
            Store::IndexBlock block;
            block.generation = *generation;
            // The hash has to be taken after the generation is set and before encoding, or the
            // slot would not count as valid.
            block.updateHash();
            block.encode(slots);
        }
        return slots;
    };
    // Gives the index of the chosen slot, or -1 when neither can be chosen.
    auto current = [&](std::optional<uint64_t> first, std::optional<uint64_t> second) -> int {
        const auto picked = Store::pickCurrentIndexBlock(slotsWith(first, second).data());
        return picked ? static_cast<int>(picked->second) : -1;
    };
    // The slot exactly one generation ahead is current, wherever it stands. 7 and 9 differ by 2,
    // so neither is chosen. For 0 and 2^64 - 1 the difference is 1 modulo 2^64, so 0 is the newer
    // one. A slot beside a blank one is taken as it is.
    EXPECT_EQ(current(7, 8), 1);
    EXPECT_EQ(current(8, 7), 0);
    EXPECT_EQ(current(7, 9), -1);
    EXPECT_EQ(current(0, UINT64_MAX), 0); // the difference wraps
    EXPECT_EQ(current(std::nullopt, 42), 1);
    EXPECT_EQ(current(42, std::nullopt), 0);
    EXPECT_EQ(current(std::nullopt, std::nullopt), -1);
}

TEST(AtomicDataStore, CommitsAndReadsFiles)
{
    TempDir dir;
    const std::string path = createStore(dir);
    {
        Store store;
        ASSERT_EQ(errorText(store.open(path, true)), "");
        EXPECT_TRUE(isAbsent(store, "windex.dat"));
        EXPECT_EQ(
            errorText(store.update(
                { { "windex.dat", bytesOf("index") }, { "empty.dat", {} }, { "players/bob.dat", Bytes(5000, 7) } }, 3)),
            "");
        EXPECT_EQ(readPresent(store, "windex.dat"), bytesOf("index"));
        EXPECT_EQ(readPresent(store, "empty.dat"), Bytes {});
        EXPECT_EQ(readPresent(store, "players/bob.dat"), Bytes(5000, 7));
        EXPECT_TRUE(isAbsent(store, "players/alice.dat"));
        EXPECT_EQ(store.getLastFinishedGeneration(), 3u);
        EXPECT_TRUE(store.hasGenerationPassed(3));
        EXPECT_FALSE(store.hasGenerationPassed(4));
    }
    Store reopened;
    ASSERT_EQ(errorText(reopened.open(path, true)), "");
    EXPECT_EQ(readPresent(reopened, "windex.dat"), bytesOf("index"));
    EXPECT_EQ(readPresent(reopened, "empty.dat"), Bytes {});

    const StoreImage image = StoreImage::load(path);
    // Slot 0 was current, so the commit wrote its block to slot 1. The block's generation goes up
    // by one per commit, here from 0 to 1, and is not the 3 that was passed to update.
    EXPECT_EQ(image.currentSlot(), 1);
    EXPECT_EQ(image.current().generation, 1u);
    // After a successful commit the former slot is blank again, so the file holds a single valid
    // index block.
    EXPECT_EQ(Bytes(image.bytes.begin() + 4, image.bytes.begin() + 76), Bytes(72, 0xFF));
}

TEST(AtomicDataStore, EmptyCommitWritesNothingAndRecordsItsGeneration)
{
    TempDir dir;
    const std::string path = createStore(dir);
    const Bytes before = readWholeBinaryFile(path);
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    EXPECT_EQ(errorText(store.update({}, 5)), "");
    EXPECT_EQ(store.getLastFinishedGeneration(), 5u);
    EXPECT_TRUE(store.hasGenerationPassed(5));
    EXPECT_TRUE(store.hasGenerationPassed(UINT64_MAX)); // 5 - (2^64 - 1) is 6 as a signed difference
    // The generation of an empty commit is kept by the open store only; not a byte of the file
    // changes for it.
    EXPECT_EQ(readWholeBinaryFile(path), before);
}

TEST(AtomicDataStore, RewritingANameFreesItsOldPlaceOnlyForLaterCommits)
{
    TempDir dir;
    const std::string path = createStore(dir);
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    ASSERT_EQ(errorText(store.update({ { "a", Bytes(300, 1) } }, 1)), "");
    // Loads the file again at each call, so it sees what the last commit left. Looking in the root
    // is enough because the store holds a single name, and the region covers both the name and the
    // data behind it.
    auto findDescriptor = [&]() {
        const StoreImage image = StoreImage::load(path);
        for (const auto& entry : image.rootTable().entries) {
            if (entry.type == Store::HashTableEntry::typeFile)
                return Store::Region { entry.pos, uint64_t(entry.nameLength) + entry.size };
        }
        return Store::Region {};
    };
    const Store::Region first = findDescriptor();
    ASSERT_EQ(errorText(store.update({ { "a", Bytes(300, 2) } }, 2)), "");
    const Store::Region second = findDescriptor();
    // The two places must not overlap, in whichever order they lie: until the second commit is
    // current, the first place still belongs to the version that reads use.
    EXPECT_TRUE(second.pos >= first.pos + first.size || second.pos + second.size <= first.pos);

    const StoreImage image = StoreImage::load(path);
    const auto regions = image.freeRegionTable();
    // The old place need only lie within a free region, since it may have been joined with its
    // neighbours. The tail region cannot pass by accident, because its end wraps to 0.
    EXPECT_TRUE(std::any_of(regions.begin(), regions.end(), [&](const Store::Region& region) {
        return region.pos <= first.pos && first.pos + first.size <= region.pos + region.size;
    }));
    EXPECT_EQ(listStoreFiles(image).size(), 1u);
    EXPECT_EQ(readPresent(store, "a"), Bytes(300, 2));
}

TEST(AtomicDataStore, CollidingNamesArePushedIntoASubTable)
{
    TempDir dir;
    const std::string path = createStore(dir);
    const auto [first, second] = storeTestNames::namesCollidingAtRoot("players/");
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    // Two separate commits: the first puts the name straight into the root, and the second has to
    // move that stored entry down to make room.
    ASSERT_EQ(errorText(store.update({ { first, bytesOf("one") } }, 1)), "");
    ASSERT_EQ(errorText(store.update({ { second, bytesOf("two") } }, 2)), "");
    EXPECT_EQ(readPresent(store, first), bytesOf("one"));
    EXPECT_EQ(readPresent(store, second), bytesOf("two"));

    const StoreImage image = StoreImage::load(path);
    const Store::HashTable root = image.rootTable();
    const Store::HashTableEntry rootEntry = root.entries[Store::slotAtDepth(first, 0)];
    ASSERT_EQ(rootEntry.type, Store::HashTableEntry::typeSubTable);
    const Store::HashTable child = image.table(rootEntry.pos, rootEntry.size);
    // Each name now sits at the slot that its hash gives for depth 1, so the entry was placed anew
    // and not just copied under its root slot.
    EXPECT_EQ(image.nameOf(child.entries[Store::slotAtDepth(first, 1)]), first);
    EXPECT_EQ(image.nameOf(child.entries[Store::slotAtDepth(second, 1)]), second);
}

// A sub-table that one commit fills with many names, and a later commit adds to: every name sits at
// its own slot of the stored table, and the other slots are empty.
TEST(AtomicDataStore, ASubTableOfManyNamesHoldsEachAtItsSlot)
{
    TempDir dir;
    const std::string path = createStore(dir);
    std::vector<std::string> sharing;
    // Tries crowd/0, crowd/1 and so on until 150 names fall on root slot 7, so that they have to
    // share one sub-table.
    for (int i = 0; sharing.size() < 150; ++i) {
        const std::string name = "crowd/" + std::to_string(i);
        if (Store::slotAtDepth(name, 0) == 7)
            sharing.push_back(name);
    }
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    Store::FileMap first;
    for (size_t i = 0; i < 100; ++i)
        first[sharing[i]] = bytesOf(sharing[i]);
    ASSERT_EQ(errorText(store.update(first, 1)), "");
    Store::FileMap second;
    for (size_t i = 100; i < sharing.size(); ++i)
        second[sharing[i]] = bytesOf(sharing[i]);
    ASSERT_EQ(errorText(store.update(second, 2)), "");

    const StoreImage image = StoreImage::load(path);
    const Store::HashTableEntry rootEntry = image.rootTable().entries[7];
    ASSERT_EQ(rootEntry.type, Store::HashTableEntry::typeSubTable);
    const Store::HashTable child = image.table(rootEntry.pos, rootEntry.size);
    // The expected layout is worked out from the names alone and then held against the stored
    // table. A slot with one name must hold the file itself, and one with two or more names must
    // lead to a further table.
    std::map<uint32_t, std::vector<std::string>> bySlot;
    for (const std::string& name : sharing)
        bySlot[Store::slotAtDepth(name, 1)].push_back(name);
    for (uint32_t slot = 0; slot < Store::tableSlots; ++slot) {
        const Store::HashTableEntry& entry = child.entries[slot];
        const auto names = bySlot.find(slot);
        if (names == bySlot.end()) {
            EXPECT_EQ(entry.type, Store::HashTableEntry::typeEmpty) << slot;
        } else if (names->second.size() == 1) {
            ASSERT_EQ(entry.type, Store::HashTableEntry::typeFile) << slot;
            EXPECT_EQ(image.nameOf(entry), names->second.front());
        } else {
            EXPECT_EQ(entry.type, Store::HashTableEntry::typeSubTable) << slot;
        }
    }
    for (const std::string& name : sharing)
        EXPECT_EQ(readPresent(store, name), bytesOf(name)) << name;
}

TEST(AtomicDataStore, ListsEveryNameThroughItsSubTables)
{
    TempDir dir;
    const std::string path = createStore(dir);
    const auto [first, second] = storeTestNames::namesCollidingAtRoot("list/");
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    Result<std::vector<std::string>> names = store.listNames();
    ASSERT_EQ(errorText(names), "");
    // A store without files gives an empty list, which is not an error.
    EXPECT_TRUE(names->empty());
    ASSERT_EQ(errorText(store.update(
                  { { first, bytesOf("one") }, { second, bytesOf("two") }, { "plain", bytesOf("3") } }, 1)),
        "");
    names = store.listNames();
    ASSERT_EQ(errorText(names), "");
    // Both lists are sorted before they are compared, so the test does not depend on the order in
    // which the tables are walked.
    std::sort(names->begin(), names->end());
    std::vector<std::string> expected { first, second, "plain" };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*names, expected);
}

TEST(AtomicDataStore, NamesThatCollideAtEveryDepthAreRefusedAndTheRestIsCommitted)
{
    TempDir dir;
    const std::string path = createStore(dir);
    const auto [first, second] = storeTestNames::fullyCollidingNames();
    ASSERT_NE(first, second);
    // The names differ but choose the same slot at each of 40 depths, so going deeper does not
    // separate them within that range.
    for (int depth = 0; depth < 40; ++depth)
        ASSERT_EQ(Store::slotAtDepth(first, depth), Store::slotAtDepth(second, depth));

    Store store;

    EXPECT_EQ(errorText(store.open(path, true)), "");
    ASSERT_EQ(errorText(store.update({ { first, bytesOf("first") } }, 1)), "");
    const auto sizeBefore = readWholeBinaryFile(path).size();
    // One commit carries a name that cannot be placed and one that can. It returns an error and
    // still makes the other name current, so an error from update does not always mean that
    // nothing was written.
    const std::string error
        = errorText(store.update({ { second, bytesOf("second") }, { "other", bytesOf("other") } }, 2));
    EXPECT_NE(error.find("cannot be placed in the world file"), std::string::npos) << error;
    // What was committed is durable: its generation passes, so a world lets its chunks go.
    EXPECT_EQ(store.getLastFinishedGeneration(), 2u);
    EXPECT_EQ(readPresent(store, first), bytesOf("first"));
    EXPECT_EQ(readPresent(store, "other"), bytesOf("other"));
    EXPECT_TRUE(isAbsent(store, second));
    // The growth has a limit so that a long chain of sub-tables made for the refused name would be
    // noticed.
    EXPECT_LT(readWholeBinaryFile(path).size(), sizeBefore + 2000);
}

// A store from before level 9 came from libdeflate: every table and file a zlib level-9 stream.
// It opens, reads and checks clean; a commit to it leaves streams that zlib alone reads.
TEST(AtomicDataStore, AStoreWrittenWithZlibOpensAndZlibReadsWhatLaterCommitsWrite)
{
    TempDir dir;
    const std::string path = (dir / "old.quarrytide").string();
    const auto [first, second] = storeTestNames::namesCollidingAtRoot("old/");
    // Contents that are neither uniform nor random: each seventh byte is i * 31 cut to 8 bits and
    // the others are i / 100. Byte 700 is 21700 modulo 256, which is 196, and byte 701 is 7.
    Bytes mixed(6000);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<uint8_t>(i % 7 == 0 ? i * 31 : i / 100);
    std::map<std::string, Bytes> files { { "windex.dat", bytesOf("index") }, { "empty.dat", {} },
        { first, Bytes(3000, 5) }, { second, mixed } };
    // The tables below are filled by hand, one assignment for each slot. If two of these names
    // shared a slot, the later one would overwrite the earlier and the fixture would lose a file.
    ASSERT_NE(Store::slotAtDepth(first, 1), Store::slotAtDepth(second, 1));
    ASSERT_NE(Store::slotAtDepth("windex.dat", 0), Store::slotAtDepth("empty.dat", 0));
    ASSERT_NE(Store::slotAtDepth("windex.dat", 0), Store::slotAtDepth(first, 0));
    ASSERT_NE(Store::slotAtDepth("empty.dat", 0), Store::slotAtDepth(first, 0));

    StoreImage image;
    image.bytes = { 0x00, 0x51, 0x54, 0x57 };
    // Fills both index slots with 0xFF up to the start of the data area; the four bytes of magic
    // stay.
    image.bytes.resize(Store::dataAreaOffset, 0xFF);
    // Appends the name and then the zlib stream as one region. The entry's position is that of the
    // name, while its size counts the stream alone, so a reader finds the data at pos +
    // nameLength.
    const auto descriptor = [&](const std::string& name) {
        const Bytes data = zlibLevel9(files.at(name));
        Bytes region(name.begin(), name.end());
        region.insert(region.end(), data.begin(), data.end());
        Store::HashTableEntry entry;
        entry.type = Store::HashTableEntry::typeFile;
        entry.nameLength = static_cast<uint16_t>(name.size());
        entry.size = static_cast<uint32_t>(data.size());
        entry.pos = image.append(region);
        return entry;
    };
    // The store is built from the bottom up, because a parent needs the position and compressed
    // size of what it points to: files, sub-table, root, and the index block last.
    Store::HashTable subTable;
    subTable.entries[Store::slotAtDepth(first, 1)] = descriptor(first);
    subTable.entries[Store::slotAtDepth(second, 1)] = descriptor(second);
    const Bytes subStream = zlibLevel9(subTable.encode());
    Store::HashTable root;
    root.entries[Store::slotAtDepth("windex.dat", 0)] = descriptor("windex.dat");
    root.entries[Store::slotAtDepth("empty.dat", 0)] = descriptor("empty.dat");
    // A reference into the root, so it must be filled in before the root is encoded below.
    Store::HashTableEntry& sub = root.entries[Store::slotAtDepth(first, 0)];
    sub.type = Store::HashTableEntry::typeSubTable;
    sub.size = static_cast<uint32_t>(subStream.size());
    sub.pos = image.append(subStream);
    const Bytes rootStream = zlibLevel9(root.encode());
    Store::IndexBlock block;
    block.rootTablePos = image.append(rootStream);
    block.rootTableSize = static_cast<uint32_t>(rootStream.size());
    block.freeRegionCount = 1;
    image.setSlot(0, block);
    // Comes after the last append, since the free space has to begin behind everything stored.
    image.resetFreeSpaceToTail();
    image.save(path);
    // Checks the hand-built file by zlib alone before the store touches it, so that a mistake in
    // the fixture is not taken for one in the store.
    ASSERT_EQ(readAllWithZlib(image), files) << "the fixture is what zlib wrote";
    EXPECT_EQ(storeTestProblems(path), 0);

    {
        Store store;
        ASSERT_EQ(errorText(store.open(path, true)), "");
        for (const auto& [name, content] : files)
            EXPECT_EQ(readPresent(store, name), content) << name;
        // The first name lives in the sub-table, so this commit has to rewrite a table that zlib
        // wrote, as well as the root above it.
        files[first] = Bytes(4000, 6);
        files["new.dat"] = mixed;
        ASSERT_EQ(errorText(store.update({ { first, files[first] }, { "new.dat", mixed } }, 1)), "");
        for (const auto& [name, content] : files)
            EXPECT_EQ(readPresent(store, name), content) << name;
    }
    EXPECT_EQ(storeTestProblems(path), 0);
    EXPECT_EQ(readAllWithZlib(StoreImage::load(path)), files);
}

// A store of many names has a root of many entries, which commits write in separately compressed
// segments, keeping the segments' streams for the next commits: after every commit, whether its
// root's segments were compressed for it or kept, the root is one zlib stream marked level 9 that
// zlib alone reads, and every name reads back.
TEST(AtomicDataStore, ARootOfManyEntriesIsAZlibStreamAfterEveryCommit)
{
    TempDir dir;
    const std::string path = createStore(dir);
    std::map<std::string, Bytes> files;
    for (int i = 0; i < 600; ++i)
        files["many/" + std::to_string(i)] = Bytes(10 + i % 50, static_cast<uint8_t>(i));
    {
        Store store;
        ASSERT_EQ(errorText(store.open(path, true)), "");
        ASSERT_EQ(errorText(store.update(Store::FileMap(files.begin(), files.end()), 1)), "");
        // many/1 comes back after a commit to another name, so its part of the root changes, is
        // left alone and changes again. The last name is not in the store yet and adds an entry.
        const char* const changed[] = { "many/1", "many/2", "many/1", "many/500", "new" };
        uint64_t generation = 2;
        for (const char* name : changed) {
            // The generation is the fill byte, so the two writes of many/1 differ: the first
            // stores twenty bytes of 2, the second twenty bytes of 4.
            files[name] = Bytes(20, static_cast<uint8_t>(generation));
            ASSERT_EQ(errorText(store.update({ { name, files[name] } }, generation++)), "") << name;
            const StoreImage image = StoreImage::load(path);
            const auto root = image.bytes.begin() + static_cast<long>(image.current().rootTablePos);
            const Bytes rootStream(root, root + image.current().rootTableSize);
            EXPECT_EQ(rootStream[0], 0x78) << name;
            EXPECT_EQ(rootStream[1], 0xDA) << name;
            const Bytes rootTable = zlibInflate(rootStream);
            size_t entries = 0;
            // The type is the first byte of an encoded entry, so stepping by the entry size counts
            // the used slots without decoding them.
            for (size_t offset = 0; offset < rootTable.size(); offset += Store::HashTableEntry::encodedSize)
                entries += rootTable[offset] != Store::HashTableEntry::typeEmpty;
            // Makes sure that the root really is well filled; with only a few entries the test
            // would not say anything about large roots.
            EXPECT_GE(entries, Store::tableSlots / 4) << "a root of many entries";
        }
        for (const auto& [name, content] : files)
            EXPECT_EQ(readPresent(store, name), content) << name;
    }
    EXPECT_EQ(readAllWithZlib(StoreImage::load(path)), files);
    EXPECT_EQ(storeTestProblems(path), 0);
}

// The pool compresses only commits that are worth it, and a commit never waits for a worker: the
// committing thread takes every file that no worker takes, so a commit finishes while the pool is
// busy, as it must when the commit itself runs on a worker.
TEST(AtomicDataStore, CommitsUseThePoolOnlyWhenItPaysAndFinishWhileEveryWorkerIsBusy)
{
    startTestPool();
    TempDir dir;
    const std::string path = createStore(dir);
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    // Taken once the gate is in place, so whatever it left pending is part of the baseline and
    // later differences come from commits.
    const int32_t pendingWithGate = getPendingTasks();

    // A single file gives helpers nothing to share, however large it is, and the three files of
    // the next commit are too small to be worth a task.
    ASSERT_EQ(errorText(store.update({ { "one.dat", Bytes(200000, 1) } }, 1)), "");
    ASSERT_EQ(errorText(store.update({ { "a", bytesOf("a") }, { "b", bytesOf("b") }, { "c", Bytes(300, 3) } }, 2)), "");
    EXPECT_EQ(getPendingTasks(), pendingWithGate) << "no task for one file or a few small ones";

    Store::FileMap many;
    // 200 files of 8192 bytes make 1638400 bytes, enough for the commit to ask for help.
    for (int i = 0; i < 200; ++i)
        many["chunks/c" + std::to_string(i)] = Bytes(8192, static_cast<uint8_t>(i));
    // The workers stay blocked until the gate opens further down, so a commit that waited for one
    // of them could not return here.
    ASSERT_EQ(errorText(store.update(many, 3)), "");
    EXPECT_GT(getPendingTasks(), pendingWithGate) << "helpers were queued behind the busy worker";
    for (const auto& [name, content] : many)
        EXPECT_EQ(readPresent(store, name), content) << name;
    EXPECT_EQ(readPresent(store, "one.dat"), Bytes(200000, 1));

    // The gate has to open before the wait: the queued helpers can run only when the workers are
    // free again.
    gate.open();
    EXPECT_TRUE(waitForTestPool());
}

TEST(AtomicDataStore, RefusesNamesAndFilesBeyondTheFormatsLimits)
{
    TempDir dir;
    const std::string path = createStore(dir);
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    // An entry keeps the name's length in 16 bits, so 65535 is the longest possible. Without a
    // check, 70000 would be stored as 70000 - 65536 = 4464.
    const std::string longName(70000, 'n');
    const std::string error = errorText(store.update({ { longName, bytesOf("x") }, { "fine", bytesOf("y") } }, 1));
    EXPECT_NE(error.find("too long"), std::string::npos);
    EXPECT_EQ(readPresent(store, "fine"), bytesOf("y"));
    // A name of the greatest length can be looked up without an error. Its absence also shows that
    // the refused name was not cut to fit.
    EXPECT_TRUE(isAbsent(store, std::string(65535, 'n')));
}

// Files read through a source on the pool, one buffer per thread, commit as the same files handed
// over in a map do; a file the source cannot read stops the commit before anything is written.
TEST(AtomicDataStore, FilesReadThroughASourceCommitLikeAMapAndAFailedReadWritesNothing)
{
    startTestPool();
    TempDir dir;
    const std::string path = createStore(dir);
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    std::vector<std::string> names;
    std::vector<Bytes> contents;
    for (int i = 0; i < 300; ++i) {
        names.push_back("chunks/c" + std::to_string(i));
        // Sizes that shrink and grow from file to file, so a kept buffer must not show an earlier file.
        contents.push_back(Bytes(static_cast<size_t>((i * 7919) % 30000), static_cast<uint8_t>(i)));
    }
    names.push_back(std::string(70000, 'n'));
    contents.push_back(bytesOf("refused"));
    // Fills the buffer for the file at this index of names. It may run on several threads at once,
    // so it only reads contents, and assign replaces whatever an earlier file left in the buffer.
    const auto source = [&contents](size_t index, Bytes& bytes) {
        bytes.assign(contents[index].begin(), contents[index].end());
        return true;
    };
    // The overlong name is the last one, at index 300. It is refused alone: the error names it,
    // the other 300 files are committed and the generation counts as finished.
    EXPECT_NE(errorText(store.update(names, source, 1)).find("too long"), std::string::npos);
    for (size_t i = 0; i + 1 < names.size(); ++i)
        EXPECT_EQ(readPresent(store, names[i]), contents[i]) << names[i];
    EXPECT_EQ(store.getLastFinishedGeneration(), 1u);

    const Bytes before = readWholeBinaryFile(path);
    // Without the overlong name, the failing source is the only reason left for an error in the
    // next commit.
    names.pop_back();
    // Fails for index 123 alone and does not touch the buffer there; since names[i] is chunks/c
    // followed by i, the error must name chunks/c123.
    const auto failingSource = [&](size_t index, Bytes& bytes) { return index != 123 && source(index, bytes); };
    EXPECT_EQ(errorText(store.update(names, failingSource, 2)), "Failed to read the file 'chunks/c123'.");
    EXPECT_EQ(readWholeBinaryFile(path), before);
    EXPECT_EQ(store.getLastFinishedGeneration(), 1u);
    // Lets the pool finish before the contents and the sources, which are captured by reference,
    // go out of scope.
    EXPECT_TRUE(waitForTestPool());
}

namespace {
// Holds a commit at one of its writes until the test lets it go; gives up after a while so that a
// store whose reads wait for the commit fails the test rather than hanging it.
class WriteGate : public IStoreFileObserver {
public:
    // The predicate picks the write to stop at by its file offset. It is called with the mutex
    // held, so it must not call back into the gate.
    explicit WriteGate(std::function<bool(uint64_t offset)> holdsAt)
        : holdsAt(std::move(holdsAt))
    {
    }

    bool beforeWrite(uint64_t offset, const uint8_t*, uint64_t) override
    {
        std::unique_lock lock(mutex);
        // Only the first matching write is held. held is not reset, so later writes of the same
        // commit pass even if the predicate accepts them.
        if (held || !holdsAt(offset))
            return true;
        held = true;
        changed.notify_all();
        // wait_for gives up the mutex while it waits, which lets the test thread call
        // waitUntilHeld and release. It returns false when the time runs out first, and the write
        // then goes ahead with gaveUp set.
        gaveUp = !changed.wait_for(lock, hangGuard, [this] { return released; });
        return true;
    }
    bool beforeSync() override { return true; }

    // Waits until the commit is held; false when it never reached the write.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, hangGuard, [this] { return held; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        released = true;
        // One condition variable serves both directions, the commit waiting for release and the
        // test waiting for the hold.
        changed.notify_all();
    }
    bool didGiveUp()
    {
        const std::lock_guard lock(mutex);
        return gaveUp;
    }

private:
    std::function<bool(uint64_t offset)> holdsAt;
    std::mutex mutex;
    std::condition_variable changed;
    // Set when the gate has caught its write and kept from then on; it does not say that the
    // commit is still waiting.
    bool held = false;
    bool released = false;
    bool gaveUp = false;
};
} // namespace

// A read made while a commit is held at a write (its first, or its index block after the data are
// durable) returns at once with the previous version; once the commit ends, reads see the new one.
TEST(AtomicDataStore, ReadsDuringACommitSeeThePreviousVersionWithoutWaiting)
{
    // The first predicate accepts whatever write comes first. The second waits for an offset below
    // 148, where the index slots are, so the new data are already written while the old block is
    // still current.
    const std::vector<std::pair<const char*, std::function<bool(uint64_t)>>> holds {
        { "at the first write", [](uint64_t) { return true; } },
        { "at the index block", [](uint64_t offset) { return offset < Store::dataAreaOffset; } },
    };
    for (const auto& [where, holdsAt] : holds) {
        TempDir dir;
        const std::string path = createStore(dir);
        Store store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        store.setCompressionPool(nullptr);
        const Bytes before(9000, 1);
        const Bytes after(9000, 2);
        // This commit gives the reads a previous version to see. The gate is attached only after
        // it, so the hold falls on the second commit.
        ASSERT_EQ(errorText(store.update({ { "chunk", before }, { "other", Bytes(50, 3) } }, 1)), "");

        WriteGate gate(holdsAt);
        store.setFileObserver(&gate);
        // Starts with a text that is not empty, so a commit that never stored its result cannot
        // pass for a successful one.
        std::string commitError = "not run";
        std::thread committer([&] {
            commitError = errorText(store.update({ { "chunk", after }, { "new", Bytes(70, 4) } }, 2));
        });
        ASSERT_TRUE(gate.waitUntilHeld()) << where;

        Bytes out;
        std::string error;
        EXPECT_TRUE(foundOrError(store.read("chunk", out), error)) << where;
        EXPECT_EQ(out, before) << where;
        EXPECT_FALSE(foundOrError(store.read("new", out), error)) << where << ": not in the previous version";
        EXPECT_TRUE(foundOrError(store.read("other", out), error)) << where;
        EXPECT_EQ(error, "") << where;
        // The generation must not pass yet, even with the data written: until the index block is
        // in place, the commit does not count.
        EXPECT_FALSE(store.hasGenerationPassed(2)) << where;
        gate.release();
        // commitError is written by the other thread without a lock, so it may be read only after
        // the join.
        committer.join();
        EXPECT_FALSE(gate.didGiveUp()) << where << ": the reads waited for the commit";
        EXPECT_EQ(commitError, "") << where;

        // The gate is destroyed at the end of this round, before the store that was declared ahead
        // of it, so the store must let go of the pointer first.
        store.setFileObserver(nullptr);
        EXPECT_TRUE(foundOrError(store.read("chunk", out), error)) << where;
        EXPECT_EQ(out, after) << where;
        EXPECT_TRUE(foundOrError(store.read("new", out), error)) << where;
    }
}

// Commits from several threads at once run one after another, each whole, while reads go on.
TEST(AtomicDataStore, CommitsFromSeveralThreadsRunOneAtATimeBesideReads)
{
    startTestPool();
    TempDir dir;
    const std::string path = createStore(dir);
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    ASSERT_EQ(errorText(store.update({ { "shared", Bytes(3000, 0) } }, 1)), "");
    constexpr int committers = 3;
    constexpr int rounds = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < committers; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&store, t] {
            for (int round = 0; round < rounds; ++round) {
                Store::FileMap files;
                for (int i = 0; i < 20; ++i)
                    files["t" + std::to_string(t) + "/f" + std::to_string(i)] = Bytes(2000 + i, uint8_t(round));
                // With 3 threads of 8 rounds, t * 8 + round gives the values 0 to 23, a different
                // one for each of the 24 commits, so two versions of the shared file can be told
                // apart.
                files["shared"] = Bytes(3000, uint8_t(t * rounds + round));
                EXPECT_EQ(errorText(store.update(files, 2)), "");
            }
        });
    }
    std::atomic<bool> done { false };
    std::thread reader([&] {
        Bytes out;
        std::string error;
        while (!done) {
            // ASSERT returns from the lambda and so ends the reader thread; the test is marked as
            // failed and the committers still finish.
            ASSERT_TRUE(foundOrError(store.read("shared", out), error)) << error;
            ASSERT_EQ(out.size(), 3000u);
            // A commit fills the shared file with a single value, so a mixture of two versions
            // would show as bytes that differ from the first.
            ASSERT_EQ(std::count(out.begin(), out.end(), out[0]), 3000) << "a file is never seen half written";
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // Set after the committers are joined, so the reader keeps running beside the commits to their
    // end.
    done = true;
    reader.join();

    // A thread's own commits run in order, so its files must hold the last round, 7. Had one
    // commit started from a root that another was replacing, some of these would be missing or
    // old. The final contents of "shared" depend on which thread came last and are not checked.
    for (int t = 0; t < committers; ++t) {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(readPresent(store, "t" + std::to_string(t) + "/f" + std::to_string(i)),
                Bytes(2000 + i, uint8_t(rounds - 1)));
    }
}

} // namespace quarrytide
