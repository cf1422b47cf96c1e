#pragma once
// A store file's bytes in memory with its structures at hand, so tests can read what a commit
// wrote and build damaged or hostile files: rewrite index slots (with or without a valid hash),
// tables, descriptors and free region tables, then save the bytes back.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "storage/AtomicDataStore.h"

namespace quarrytide {

struct StoreImage {
    using Store = AtomicDataStore;

    std::vector<uint8_t> bytes;

    static StoreImage load(const std::filesystem::path& path);
    void save(const std::filesystem::path& path) const;

    Store::IndexBlock slot(int index) const;
    // Writes the block into the slot; with rehash its hash is made valid first.
    void setSlot(int index, Store::IndexBlock block, bool rehash = true);
    void wipeSlot(int index);
    // The slot that holds the only valid block; fails the calling test when there is not one.
    int currentSlot() const;
    Store::IndexBlock current() const { return slot(currentSlot()); }

    Store::HashTable table(uint64_t pos, uint64_t size) const;
    Store::HashTable rootTable() const;
    // Appends the table's compressed form at the end and returns its region.
    Store::Region appendTable(const Store::HashTable& table);
    // Appends a table whose every slot is a sub-table entry that leads back to the table itself.
    Store::Region appendSelfReferencingTable();
    // Appends raw bytes at the end and returns their position.
    uint64_t append(const std::vector<uint8_t>& data);
    // Points the current block at a new root table (appended) and rehashes it.
    void replaceRoot(const Store::HashTable& table);

    std::vector<Store::Region> freeRegionTable() const;
    // Appends a free region table and points the current block at it.
    void replaceFreeRegionTable(const std::vector<Store::Region>& regions);

    // Points the current block at a new free region table that holds only the open-ended tail,
    // starting right after the table itself: space appended before it counts as in use.
    void resetFreeSpaceToTail();

    // The name stored in a descriptor entry.
    std::string nameOf(const Store::HashTableEntry& entry) const;
    // The entry the name's hash path leads to in the current tables: its file's descriptor, or
    // an empty entry.
    Store::HashTableEntry entryOf(const std::string& name) const;
    // Flips a few bytes in the middle of the named file's stored stream, so that it no longer
    // inflates; the stream as it then lies in the file, which is what a world keeps of it. Fails
    // the calling test when the name is not stored.
    std::vector<uint8_t> damageStream(const std::string& name);
};

// The developer tool's wtest of the world at path: the number of problems it found. Fails the
// calling test when wtest does not report a clean file.
int worldTestProblems(const std::string& path);
// The same check of the store alone, without reading it as a world.
int storeTestProblems(const std::string& path);

// Every name and content reachable from the current root, read through the structures.
std::vector<std::pair<std::string, std::vector<uint8_t>>> listStoreFiles(const StoreImage& image);

// Empty when the store at path holds exactly the expected files: it opens, every entry of every
// table reachable from its current root is empty, a sub-table or a file, and every file reads back
// through the store with the expected bytes. Otherwise the first difference. Unlike wtest, which
// counts an entry of an unknown type as no problem, this refuses any damage that a read would meet.
std::string storeContentMismatch(
    const std::filesystem::path& path, const std::map<std::string, std::vector<uint8_t>>& expected);

} // namespace quarrytide
