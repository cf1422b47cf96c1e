/*
 * Creates and opens the store file and answers reads, name checks and name listings against its
 * current version; commits are only touched on here through the state that opening leaves for
 * them. Opening takes the root table's place from the index block, and reads start there, walking
 * from table to table under a shared storeLock until they reach an empty slot or a file's
 * descriptor. Tables come through a cache with a mutex of its own, since readers run side by side.
 * A store object needs a successful open before any read, and create only makes the file, leaving
 * it closed.
 */
#include "storage/AtomicDataStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

namespace {
// "<what failed>: <the system's text for errno>", leaving errno as it was.
Failure systemFailure(const char* whatFailed)
{
    // Taken before anything else, since the formatting and strerror calls may change errno. An
    // errno of 0 gives the text of EIO, but is put back as 0.
    const int error = errno;
    Failure failure { formatString("$+: $+", whatFailed, std::strerror(error != 0 ? error : EIO)) };
    errno = error;
    return failure;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading the structures

bool AtomicDataStore::regionExists(FileIO& file, uint64_t pos, uint64_t size)
{
    uint8_t last = 0;
    // An empty region counts as present at any position. The bound keeps pos + size from wrapping;
    // a region at 148 of 16 bytes is then judged by byte 163.
    return size == 0 || (size <= UINT64_MAX - pos && file.read(pos + size - 1, &last, 1));
}

// Sizes up to probeThreshold (65536) are allocated straight away, as a wrong one costs little.
// After a failed final read, out already has the full size but no usable content, so callers must
// go by the result.
bool AtomicDataStore::readRegion(FileIO& file, uint64_t pos, uint64_t size, std::vector<uint8_t>& out)
{
    out.clear();
    if (size > UINT64_MAX - pos)
        return false;
    // A size read from a damaged file may be far larger than the file: make sure the region's last
    // byte exists before allocating room for all of it.
    if (size > probeThreshold) {
        uint8_t last = 0;
        if (!file.read(pos + size - 1, &last, 1))
            return false;
    }
    out.resize(size);
    return file.read(pos, out.data(), size);
}

// ---------------------------------------------------------------------------------------------
// Creating and opening

Result<void> AtomicDataStore::create(const std::string& path)
{
    FileIO file;
    if (!file.create(path))
        return systemFailure("Failed to create the store file");

    std::vector<uint8_t> rootTable;
    // Compressed before anything is laid out, because the position of the free region table
    // depends on the stream's length.
    compressBytes(std::vector<uint8_t>(tableBytes, 0), rootTable, compressionLevel);
    const uint64_t rootSize = rootTable.size();
    const uint64_t tablePos = dataAreaOffset + rootSize;

    IndexBlock block;
    block.rootTablePos = dataAreaOffset;
    block.rootTableSize = static_cast<uint32_t>(rootSize);
    block.freeRegionTablePos = tablePos;
    block.freeRegionCount = 1;
    block.generation = 0;
    // The hash must be computed after the last field is set, or the block would not match it.
    block.updateHash();

    std::vector<uint8_t> slots;
    block.encode(slots);
    // The second slot holds no block yet. Filling it makes the index area two slots of 72 bytes,
    // which from offset 4 end at 148, where the data area starts.
    slots.insert(slots.end(), IndexBlock::encodedSize, 0xFF);

    std::vector<uint8_t> freeTable;
    const uint64_t tailPos = tablePos + Region::encodedSize;
    // The unsigned subtraction gives the tail every byte up to 2^64. With a root stream of 30
    // bytes, the table is at 178 and the tail at 194 with size 2^64 - 194, so position plus size
    // wraps to exactly 0.
    Region { tailPos, uint64_t(0) - tailPos }.encode(freeTable);

    std::vector<uint8_t> magicBytes;
    IntSerialCodec<uint32_t>::encode(magicBytes, magic);

    // The magic goes in last, after a sync of everything else. A crash before that leaves a file
    // that openFile turns down at its first check, not one that looks like a store with missing
    // tables. The && chain stops at the first failure, so errno still belongs to it.
    const bool written = file.write(indexSlotOffset, slots.data(), slots.size())
        && file.write(dataAreaOffset, rootTable.data(), rootTable.size())
        && file.write(tablePos, freeTable.data(), freeTable.size()) && file.sync()
        && file.write(0, magicBytes.data(), magicBytes.size()) && file.sync();
    if (!written) {
        Result<void> failed = systemFailure("Failed to write the new store file");
        // close may set errno, and callers rely on the value from the failed write or sync, so it
        // is carried across the call.
        const int writeError = errno;
        file.close();
        errno = writeError;
        return failed;
    }
    file.close();
    return {};
}

Result<void> AtomicDataStore::open(const std::string& path, bool validateFreeRegions)
{
    // Checked before openFile, whose failure path below would otherwise close a file already in
    // use.
    if (file.isOpen())
        crash("Sanity check failed: a world store was opened a second time");
    Result<void> opened = openFile(path, validateFreeRegions);
    if (opened)
        return opened;
    // openFile can fail with the lists partly filled. Closing and clearing lets open be called
    // again on the same object without old regions mixing with new ones.
    file.close();
    freeRegions.clear();
    releasedRegions.clear();
    return opened;
}

// Checks run from the cheapest to the most detailed, and the first failure returns at once; open
// does the cleaning up, so this must not be called without it.
Result<void> AtomicDataStore::openFile(const std::string& path, bool validateFreeRegions)
{
    if (!file.open(path))
        return Failure { file.wasNotRegular() ? openTexts.notRegular : openTexts.cannotOpen };
    // Locked before the first read, so that what is read below is not taken while another program
    // holds the store.
    if (!file.lock())
        return Failure { openTexts.inUse };

    uint8_t magicBytes[4];
    if (!file.read(0, magicBytes, sizeof(magicBytes)) || decodeInt<uint32_t>(magicBytes) != magic)
        return Failure { openTexts.notOurs };

    IndexBlock block;
    if (!readIndexBlock(block, nextSlot))
        return Failure { "Failed to read the index block." };
    if (block.freeRegionCount == 0)
        return Failure { "There are no empty regions in this file." };
    nextGeneration = block.generation + 1;

    // The count comes from the file: a table that would not fit in it cannot be read.
    std::vector<uint8_t> tableBytes;
    // The division keeps the product from wrapping: a count of 2^60 times 16 would become 0, pass
    // as a tiny table, and send the loop below far past the buffer. The tableBytes used here is
    // the local vector, which hides the class constant of that name.
    if (block.freeRegionCount > UINT64_MAX / Region::encodedSize
        || !readRegion(file, block.freeRegionTablePos, block.freeRegionCount * Region::encodedSize, tableBytes))
        return Failure { "Failed to read the free region table." };
    freeRegions.reserve(block.freeRegionCount);
    for (uint64_t i = 0; i < block.freeRegionCount; ++i)
        freeRegions.push_back(Region::decode(tableBytes.data() + i * Region::encodedSize));

    if (validateFreeRegions) {
        for (const Region& region : freeRegions) {
            // An entry with both position and size 0 is let through as unused; a size of 0 at a
            // real position is refused.
            if (region.pos != 0 && region.size == 0)
                return Failure { formatString(
                    "AtomicDataStore: '$+' has an invalid region in the free region table", path) };
        }
    }

    // The current version still uses this region, so it is kept apart from freeRegions.
    releasedRegions.push_back({ block.freeRegionTablePos, block.freeRegionCount * Region::encodedSize });
    if (validateFreeRegions) {
        // The two regions that the index block itself names; tables and files deeper in the tree
        // are not compared.
        const std::vector<Region> inUse { releasedRegions.back(), { block.rootTablePos, block.rootTableSize } };
        if (Result<void> checked = checkFreeRegionTable(file, freeRegions, inUse); !checked)
            return checked;
    }
    // Empty entries at the end are dropped so that the last element is a region with space. Those
    // further forward stay.
    while (!freeRegions.empty() && freeRegions.back().size == 0)
        freeRegions.pop_back();
    // A sound table always ends in the open-ended tail region; one with no space at all is damage.
    if (freeRegions.empty())
        return Failure { "There are no empty regions in this file." };

    // Set only once every check has passed, so a failed open never points reads at a refused
    // table.
    rootTablePos = block.rootTablePos;
    rootTableSize = block.rootTableSize;
    return {};
}

// ---------------------------------------------------------------------------------------------
// Reading

Result<bool> AtomicDataStore::read(const std::string& name, std::vector<uint8_t>& out, const StoredFileKind& kind)
{
    return find(name, out, FileBytes::Inflated, kind);
}

Result<bool> AtomicDataStore::read(const std::string& name, std::vector<uint8_t>& out)
{
    return read(name, out, anyStoredFile);
}

Result<bool> AtomicDataStore::readAsStored(
    const std::string& name, std::vector<uint8_t>& out, const StoredFileKind& kind)
{
    return find(name, out, FileBytes::AsStored, kind);
}

Result<bool> AtomicDataStore::contains(const std::string& name)
{
    std::vector<uint8_t> unused;
    // NameOnly makes readFile return before it fills the buffer, so nothing is handed out here.
    return find(name, unused, FileBytes::NameOnly, anyStoredFile);
}

Result<bool> AtomicDataStore::find(
    const std::string& name, std::vector<uint8_t>& out, FileBytes form, const StoredFileKind& kind)
{
    out.clear();
    // Held for the whole walk: a version switch in between could leave this read following
    // positions that are no longer in use.
    std::shared_lock lock(storeLock);

    // One hash state serves all levels. Each level feeds the name once more, so names that share a
    // slot in one table can part in the next.
    MurmurHash3 state(nameHashSeed);
    uint64_t tablePos = rootTablePos;
    uint64_t tableSize = rootTableSize;
    std::shared_ptr<const Bytes> table;
    for (int depth = 0;; ++depth) {
        // Tables at depths 0 to 31 are loaded; this also ends a walk through tables that point
        // back at each other.
        if (depth >= maxTableDepth)
            return Failure { tooDeepText };
        const TableLoad load = loadTable(tablePos, tableSize, table);
        if (load != TableLoad::Ok)
            return Failure { tableLoadText(load) };
        const uint32_t slot = slotAfterFeeding(state, name);
        // The 512 slots of 16 bytes fill the 8192 bytes exactly: slot 511 starts at 8176.
        const HashTableEntry entry = HashTableEntry::decode(table->data() + slot * HashTableEntry::encodedSize);
        switch (entry.type) {
        case HashTableEntry::typeEmpty:
            return false;
        case HashTableEntry::typeSubTable:
            tablePos = entry.pos;
            tableSize = entry.size;
            // Continues the for loop, not the switch, so depth goes up with each table.
            continue;
        case HashTableEntry::typeFile:
            // The slot may belong to another name with the same hash path so far; readFile
            // compares the stored name and answers false then.
            return readFile(entry, name, out, form, kind);
        default:
            return Failure { "Unexpected hash table entry type." };
        }
    }
}

Result<std::vector<std::string>> AtomicDataStore::listNames()
{
    std::vector<std::string> names;
    std::shared_lock lock(storeLock);
    std::unordered_set<uint64_t> visited;
    if (Result<void> listed = listTableNames(rootTablePos, rootTableSize, 0, visited, names); !listed)
        return listed.failure();
    return names;
}

Result<void> AtomicDataStore::listTableNames(
    uint64_t pos, uint64_t size, int depth, std::unordered_set<uint64_t>& visited, std::vector<std::string>& names)
{
    // Positions are remembered for the whole walk, not just the current path. In a sound tree each
    // table has one parent, so a second visit means damage, and stopping there keeps shared tables
    // from being walked over and over.
    if (depth >= maxTableDepth || !visited.insert(pos).second)
        return Failure { tooDeepText };
    std::shared_ptr<const Bytes> table;
    if (const TableLoad load = loadTable(pos, size, table); load != TableLoad::Ok)
        return Failure { tableLoadText(load) };
    for (uint32_t slot = 0; slot < tableSlots; ++slot) {
        const HashTableEntry entry = HashTableEntry::decode(table->data() + slot * HashTableEntry::encodedSize);
        switch (entry.type) {
        case HashTableEntry::typeEmpty:
            break;
        case HashTableEntry::typeSubTable:
            if (Result<void> listed = listTableNames(entry.pos, entry.size, depth + 1, visited, names); !listed)
                return listed;
            break;
        case HashTableEntry::typeFile: {
            std::vector<uint8_t> name;
            // A name length has 16 bits, so it stays below probeThreshold and allocates at most
            // 65535 bytes.
            if (!readRegion(file, entry.pos, entry.nameLength, name))
                return Failure { "Failed to read a file name." };
            names.emplace_back(name.begin(), name.end());
            break;
        }
        default:
            return Failure { "Unexpected hash table entry type." };
        }
    }
    return {};
}

AtomicDataStore::TableLoad AtomicDataStore::loadTable(uint64_t pos, uint64_t size, std::shared_ptr<const Bytes>& table)
{
    // Failed loads are not cached, and the caller's pointer keeps a table alive even if the cache
    // drops it meanwhile. Two readers that miss together both load it, and the later insert
    // replaces the earlier.
    table = readCache.find(pos, size);
    if (table)
        return TableLoad::Ok;
    auto loaded = std::make_shared<Bytes>();
    const TableLoad load = loadTableBytes(file, pos, size, *loaded);
    if (load != TableLoad::Ok)
        return load;
    table = loaded;
    readCache.insert(pos, size, table);
    return TableLoad::Ok;
}

Result<bool> AtomicDataStore::readFile(const HashTableEntry& entry, const std::string& name, std::vector<uint8_t>& out,
    FileBytes form, const StoredFileKind& kind)
{
    // A small descriptor comes in one read, name and data together; a failed one is read again in
    // parts to tell which part is missing.
    std::vector<uint8_t> storedName;
    std::vector<uint8_t> data;
    // Widened to 64 bits before adding, so a 16-bit and a 32-bit length cannot overflow.
    const uint64_t regionSize = uint64_t(entry.nameLength) + entry.size;
    const bool readWhole = form != FileBytes::NameOnly && regionSize <= probeThreshold
        && readRegion(file, entry.pos, regionSize, storedName);
    if (readWhole) {
        // The data must be copied out before the resize cuts it off. With a name of 5 bytes and 20
        // of data, bytes 5 to 24 go to data and 0 to 4 remain as the name.
        data.assign(storedName.begin() + entry.nameLength, storedName.end());
        storedName.resize(entry.nameLength);
    } else if (!readRegion(file, entry.pos, entry.nameLength, storedName)) {
        return Failure { "Failed to read a file name." };
    }
    // Lengths are compared first, as std::equal would otherwise run past the end of a shorter
    // name.
    if (storedName.size() != name.size() || !std::equal(storedName.begin(), storedName.end(), name.begin()))
        return false;
    if (form == FileBytes::NameOnly)
        return true;
    // A stream longer than any sound file of the kind takes is not read at all, inflated or as
    // stored: it could be most of a large file.
    if (entry.size > kind.maxStoredSize() && entry.pos <= UINT64_MAX - entry.nameLength
        && regionExists(file, entry.pos + entry.nameLength, entry.size))
        return Failure { kind.storedTooLargeText(entry.size) };
    if (!readWhole
        && (entry.pos > UINT64_MAX - entry.nameLength
            || !readRegion(file, entry.pos + entry.nameLength, entry.size, data))) {
        return Failure { "Failed to read file data." };
    }
    if (form == FileBytes::AsStored) {
        out = std::move(data);
        return true;
    }
    // The limit is capped before the cast, since a size_t narrower than 64 bits would drop the
    // high bits and give a wrong, smaller limit.
    switch (uncompressWithin(data, out, static_cast<size_t>(std::min<uint64_t>(kind.maxSize, SIZE_MAX)))) {
    case UncompressResult::Ok:
        return true;
    case UncompressResult::TooLarge:
        return Failure { kind.tooLargeText() };
    case UncompressResult::Corrupt:
        break;
    }
    return Failure { "Failed to uncompress file data." };
}

// ---------------------------------------------------------------------------------------------
// The read cache

std::shared_ptr<const std::vector<uint8_t>> AtomicDataStore::TableReadCache::find(uint64_t pos, uint64_t size)
{
    // Even a lookup needs the mutex, because it reorders ages, and readers share storeLock with
    // one another.
    const std::lock_guard lock(mutex);
    const auto found = entries.find(pos);
    // A table at the same position with another size is a different one, so it counts as a miss.
    if (found == entries.end() || found->second.size != size)
        return nullptr;
    // splice moves the node without invalidating iterators, so the age kept in the entry stays
    // good.
    ages.splice(ages.begin(), ages, found->second.age);
    return found->second.table;
}

void AtomicDataStore::TableReadCache::insert(uint64_t pos, uint64_t size, std::shared_ptr<const Bytes> table)
{
    const std::lock_guard lock(mutex);
    // A known position is updated in place: pushing it again would leave two nodes in ages for one
    // entry, and nothing needs to be evicted.
    if (const auto found = entries.find(pos); found != entries.end()) {
        found->second.size = size;
        found->second.table = std::move(table);
        ages.splice(ages.begin(), ages, found->second.age);
        return;
    }
    if (entries.size() >= readCacheCapacity) {
        // The map entry goes first because its key is read from the list node that the next line
        // removes.
        entries.erase(ages.back());
        ages.pop_back();
    }
    ages.push_front(pos);
    entries.emplace(pos, Entry { size, std::move(table), ages.begin() });
}

// Entries are keyed by their start alone, while a written region can cut into a table from either
// side, so every entry is checked.
void AtomicDataStore::TableReadCache::forgetOverlapping(uint64_t pos, uint64_t size)
{
    const std::lock_guard lock(mutex);
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (!regionsOverlap(entry->first, entry->second.size, pos, size)) {
            ++entry;
            continue;
        }
        // The node is erased while the entry still exists, since the entry holds the only iterator
        // to it.
        ages.erase(entry->second.age);
        entry = entries.erase(entry);
    }
}

} // namespace quarrytide
