#include "storage/AtomicDataStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "foundation/Async.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace {
const char* const tooDeepText = "The hash tables of this world file nest too deeply or form a cycle.";
const char* const damagedSpaceText = "The world file is damaged: a stored table or file overlaps free space.";

// Whether [firstPos, firstPos + firstSize) and [secondPos, secondPos + secondSize) share a byte,
// without overflow for positions near the end of the 64-bit range.
bool regionsOverlap(uint64_t firstPos, uint64_t firstSize, uint64_t secondPos, uint64_t secondSize)
{
    if (firstSize == 0 || secondSize == 0)
        return false;
    return firstPos < secondPos ? secondPos - firstPos < firstSize : firstPos - secondPos < secondSize;
}

// Below this much data in all, a commit's files compress on the committing thread: waking workers
// costs more than they would save.
constexpr uint64_t parallelCompressionThreshold = 32 << 10;
// Writes that continue one another are gathered up to this size before they go to the file.
constexpr uint64_t writeBatchLimit = 8 << 20;
// True when the two regions share a byte; sizes rather than ends, so the open-ended tail region,
// whose end wraps to 0, compares correctly. Empty regions share nothing.
bool regionsOverlap(const AtomicDataStore::Region& first, const AtomicDataStore::Region& second)
{
    return regionsOverlap(first.pos, first.size, second.pos, second.size);
}

std::vector<AtomicDataStore::Region> sortedByPosition(std::vector<AtomicDataStore::Region> regions)
{
    std::erase_if(regions, [](const AtomicDataStore::Region& region) { return region.size == 0; });
    std::sort(regions.begin(), regions.end(),
        [](const AtomicDataStore::Region& a, const AtomicDataStore::Region& b) { return a.pos < b.pos; });
    return regions;
}

// Whether a region shares a byte with any of the sorted, non-overlapping free regions: only the
// last one starting at or before it and the first one starting after it can.
bool overlapsFreeSpace(const std::vector<AtomicDataStore::Region>& sortedFree, const AtomicDataStore::Region& region)
{
    if (region.size == 0)
        return false;
    const auto next = std::upper_bound(sortedFree.begin(), sortedFree.end(), region.pos,
        [](uint64_t pos, const AtomicDataStore::Region& free) { return pos < free.pos; });
    if (next != sortedFree.end() && regionsOverlap(*next, region))
        return true;
    return next != sortedFree.begin() && regionsOverlap(*std::prev(next), region);
}

// Empty when the sub-table or file that the entry references does not lie in free space.
std::string checkEntryAgainstFreeSpace(
    const AtomicDataStore::HashTableEntry& entry, const std::vector<AtomicDataStore::Region>& sortedFree)
{
    using Entry = AtomicDataStore::HashTableEntry;
    AtomicDataStore::Region used { entry.pos, 0 };
    if (entry.type == Entry::typeSubTable)
        used.size = entry.size;
    else if (entry.type == Entry::typeFile)
        used.size = uint64_t(entry.nameLength) + entry.size;
    if (overlapsFreeSpace(sortedFree, used))
        return formatString(
            "The world file's free region table is damaged: free space overlaps the stored data at $+.", entry.pos);
    return {};
}

template <typename T> T decodeInt(const uint8_t* bytes)
{
    T value {};
    IntSerialCodec<T>::decode(bytes, sizeof(T), value);
    return value;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Records of the file format

AtomicDataStore::IndexBlock AtomicDataStore::IndexBlock::decode(const uint8_t* bytes)
{
    IndexBlock block;
    block.rootTablePos = decodeInt<uint64_t>(bytes);
    block.rootTableSize = decodeInt<uint32_t>(bytes + 8);
    block.reserved = decodeInt<uint32_t>(bytes + 12);
    block.freeRegionTablePos = decodeInt<uint64_t>(bytes + 16);
    block.freeRegionCount = decodeInt<uint64_t>(bytes + 24);
    block.generation = decodeInt<uint64_t>(bytes + 32);
    std::copy(bytes + hashedSize, bytes + encodedSize, block.hash.bytes.begin());
    return block;
}

void AtomicDataStore::IndexBlock::encode(std::vector<uint8_t>& out) const
{
    serializeInto(out, rootTablePos, rootTableSize, reserved, freeRegionTablePos, freeRegionCount, generation);
    out.insert(out.end(), hash.bytes.begin(), hash.bytes.end());
}

SHA256::Digest AtomicDataStore::IndexBlock::computeHash() const
{
    std::vector<uint8_t> bytes;
    encode(bytes);
    SHA256 sha;
    sha.feed(bytes.data(), hashedSize);
    SHA256::Digest digest {};
    sha.digest(digest);
    return digest;
}

bool AtomicDataStore::IndexBlock::isValid() const { return computeHash() == hash; }

void AtomicDataStore::IndexBlock::updateHash() { hash = computeHash(); }

AtomicDataStore::HashTableEntry AtomicDataStore::HashTableEntry::decode(const uint8_t* bytes)
{
    HashTableEntry entry;
    entry.type = bytes[0];
    entry.reserved = bytes[1];
    entry.nameLength = decodeInt<uint16_t>(bytes + 2);
    entry.size = decodeInt<uint32_t>(bytes + 4);
    entry.pos = decodeInt<uint64_t>(bytes + 8);
    return entry;
}

void AtomicDataStore::HashTableEntry::encode(std::vector<uint8_t>& out) const
{
    serializeInto(out, type, reserved, nameLength, size, pos);
}

bool AtomicDataStore::HashTable::decode(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() != tableBytes)
        return false;
    for (uint32_t slot = 0; slot < tableSlots; ++slot)
        entries[slot] = HashTableEntry::decode(bytes.data() + slot * HashTableEntry::encodedSize);
    return true;
}

std::vector<uint8_t> AtomicDataStore::HashTable::encode() const
{
    std::vector<uint8_t> bytes;
    encodeInto(bytes);
    return bytes;
}

void AtomicDataStore::HashTable::encodeInto(std::vector<uint8_t>& out) const
{
    out.clear();
    out.reserve(tableBytes);
    for (const HashTableEntry& entry : entries)
        entry.encode(out);
}

void AtomicDataStore::MutableTable::decode(const Bytes& bytes)
{
    sparse.clear();
    whole = std::make_unique<HashTable>();
    whole->decode(bytes);
}

size_t AtomicDataStore::MutableTable::sparseIndex(uint32_t slot) const
{
    const auto place = std::lower_bound(sparse.begin(), sparse.end(), slot,
        [](const std::pair<uint32_t, HashTableEntry>& kept, uint32_t wanted) { return kept.first < wanted; });
    return static_cast<size_t>(place - sparse.begin());
}

AtomicDataStore::HashTableEntry& AtomicDataStore::MutableTable::at(uint32_t slot)
{
    if (whole)
        return whole->entries[slot];
    const size_t index = sparseIndex(slot);
    if (index < sparse.size() && sparse[index].first == slot)
        return sparse[index].second;
    if (sparse.size() < sparseLimit)
        return sparse.insert(sparse.begin() + static_cast<std::ptrdiff_t>(index), { slot, HashTableEntry {} })->second;
    whole = std::make_unique<HashTable>();
    for (const auto& [keptSlot, entry] : sparse)
        whole->entries[keptSlot] = entry;
    sparse.clear();
    sparse.shrink_to_fit();
    return whole->entries[slot];
}

AtomicDataStore::HashTableEntry AtomicDataStore::MutableTable::get(uint32_t slot) const
{
    if (whole)
        return whole->entries[slot];
    const size_t index = sparseIndex(slot);
    return index < sparse.size() && sparse[index].first == slot ? sparse[index].second : HashTableEntry {};
}

template <typename Visit> void AtomicDataStore::MutableTable::forEachEntry(Visit visit)
{
    if (whole) {
        for (HashTableEntry& entry : whole->entries)
            visit(entry);
        return;
    }
    for (auto& kept : sparse)
        visit(kept.second);
}

template <typename Visit> void AtomicDataStore::MutableTable::forEachEntry(Visit visit) const
{
    const_cast<MutableTable*>(this)->forEachEntry([&visit](const HashTableEntry& entry) { visit(entry); });
}

void AtomicDataStore::MutableTable::encodeInto(Bytes& out) const
{
    if (whole) {
        whole->encodeInto(out);
        return;
    }
    // An empty entry encodes as zeros.
    out.assign(tableBytes, 0);
    std::vector<uint8_t> encoded;
    for (const auto& [slot, entry] : sparse) {
        encoded.clear();
        entry.encode(encoded);
        std::copy(encoded.begin(), encoded.end(), out.begin() + slot * HashTableEntry::encodedSize);
    }
}

AtomicDataStore::Region AtomicDataStore::Region::decode(const uint8_t* bytes)
{
    return Region { decodeInt<uint64_t>(bytes), decodeInt<uint64_t>(bytes + 8) };
}

void AtomicDataStore::Region::encode(std::vector<uint8_t>& out) const { serializeInto(out, pos, size); }

// ---------------------------------------------------------------------------------------------
// Reading the structures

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

AtomicDataStore::TableLoad AtomicDataStore::loadTableBytes(
    FileIO& file, uint64_t pos, uint64_t size, std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> stored;
    if (!readRegion(file, pos, size, stored))
        return TableLoad::ReadFailed;
    // One byte over the table's size is enough to tell a stream that inflates to too much.
    if (uncompressBytes(stored, bytes, tableBytes + 1))
        return bytes.size() == tableBytes ? TableLoad::Ok : TableLoad::WrongSize;
    // Damaged either way; a sound stream of a somewhat larger size is reported as the wrong size.
    std::vector<uint8_t> larger;
    return uncompressBytes(stored, larger, 4 * tableBytes) ? TableLoad::WrongSize : TableLoad::UncompressFailed;
}

std::string AtomicDataStore::checkFreeRegionTable(
    FileIO& file, std::vector<Region> regions, const std::vector<Region>& inUse)
{
    const char* const prefix = "The world file's free region table is damaged: ";
    regions = sortedByPosition(std::move(regions));
    uint64_t furthest = dataAreaOffset;
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& region = regions[i];
        if (region.pos < dataAreaOffset)
            return formatString("$+the free region at $+ lies in the file's header.", prefix, region.pos);
        const bool isTail = region.size == uint64_t(0) - region.pos;
        if (!isTail && region.size > UINT64_MAX - region.pos)
            return formatString("$+the free region at $+ runs past the end of any file.", prefix, region.pos);
        furthest = std::max(furthest, isTail ? region.pos : region.pos + region.size);
        if (i + 1 < regions.size() && regionsOverlap(region, regions[i + 1]))
            return formatString("$+the free regions at $+ and $+ overlap.", prefix, region.pos, regions[i + 1].pos);
        for (const Region& used : inUse) {
            if (regionsOverlap(region, used))
                return formatString("$+the free region at $+ overlaps the table at $+.", prefix, region.pos, used.pos);
        }
    }
    // Space the file does not hold yet is free only in the open-ended tail.
    uint8_t lastByte = 0;
    if (!file.read(furthest - 1, &lastByte, 1))
        return formatString("$+a free region lies beyond the end of the file.", prefix);
    return {};
}

const char* AtomicDataStore::tableLoadText(TableLoad load)
{
    switch (load) {
    case TableLoad::Ok:
        return "";
    case TableLoad::ReadFailed:
        return "Failed to read a hash table.";
    case TableLoad::UncompressFailed:
        return "Failed to uncompress a hash table.";
    case TableLoad::WrongSize:
        return "An uncompressed hash table is the wrong size.";
    }
    crash("Invalid case.");
}

uint32_t AtomicDataStore::slotAfterFeeding(MurmurHash3& state, const std::string& name)
{
    state.feed(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    return state.digest() & (tableSlots - 1);
}

uint32_t AtomicDataStore::slotAtDepth(const std::string& name, int depth)
{
    MurmurHash3 state(nameHashSeed);
    uint32_t slot = 0;
    for (int fed = 0; fed <= depth; ++fed)
        slot = slotAfterFeeding(state, name);
    return slot;
}

std::optional<std::pair<AtomicDataStore::IndexBlock, uint64_t>> AtomicDataStore::pickCurrentIndexBlock(
    const uint8_t* slots)
{
    const IndexBlock first = IndexBlock::decode(slots);
    const IndexBlock second = IndexBlock::decode(slots + IndexBlock::encodedSize);
    const bool firstValid = first.isValid();
    const bool secondValid = second.isValid();
    if (firstValid && !secondValid)
        return std::pair { first, uint64_t(0) };
    if (secondValid && !firstValid)
        return std::pair { second, uint64_t(1) };
    if (!firstValid)
        return std::nullopt;
    // Both hold only after a commit stopped between writing the new block and wiping the old one.
    if (first.generation - second.generation == 1)
        return std::pair { first, uint64_t(0) };
    if (second.generation - first.generation == 1)
        return std::pair { second, uint64_t(1) };
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Creating and opening

bool AtomicDataStore::create(const std::string& path)
{
    FileIO file;
    if (!file.create(path))
        return false;

    std::vector<uint8_t> rootTable;
    compressBytes(std::vector<uint8_t>(tableBytes, 0), rootTable, compressionLevel);
    const uint64_t rootSize = rootTable.size();
    const uint64_t tablePos = dataAreaOffset + rootSize;

    IndexBlock block;
    block.rootTablePos = dataAreaOffset;
    block.rootTableSize = static_cast<uint32_t>(rootSize);
    block.freeRegionTablePos = tablePos;
    block.freeRegionCount = 1;
    block.generation = 0;
    block.updateHash();

    std::vector<uint8_t> slots;
    block.encode(slots);
    slots.insert(slots.end(), IndexBlock::encodedSize, 0xFF);

    std::vector<uint8_t> freeTable;
    const uint64_t tailPos = tablePos + Region::encodedSize;
    Region { tailPos, uint64_t(0) - tailPos }.encode(freeTable);

    std::vector<uint8_t> magicBytes;
    IntSerialCodec<uint32_t>::encode(magicBytes, magic);

    const bool written = file.write(indexSlotOffset, slots.data(), slots.size())
        && file.write(dataAreaOffset, rootTable.data(), rootTable.size())
        && file.write(tablePos, freeTable.data(), freeTable.size()) && file.sync()
        && file.write(0, magicBytes.data(), magicBytes.size()) && file.sync();
    file.close();
    return written;
}

AtomicDataStore::AtomicDataStore(const std::string& path, bool validateFreeRegions)
{
    errorText = open(path, validateFreeRegions);
    if (errorText.empty())
        return;
    file.close();
    freeRegions.clear();
    releasedRegions.clear();
}

std::string AtomicDataStore::open(const std::string& path, bool validateFreeRegions)
{
    if (!file.open(path))
        return "Failed to open the world file.";
    if (!file.lock())
        return "The world is open in another program.";

    uint8_t magicBytes[4];
    if (!file.read(0, magicBytes, sizeof(magicBytes)) || decodeInt<uint32_t>(magicBytes) != magic)
        return "This is not a Quarrytide world.";

    IndexBlock block;
    if (!readIndexBlock(block, nextSlot))
        return "Failed to read the index block.";
    if (block.freeRegionCount == 0)
        return "There are no empty regions in this file.";
    nextGeneration = block.generation + 1;

    // The count comes from the file: a table that would not fit in it cannot be read.
    std::vector<uint8_t> tableBytes;
    if (block.freeRegionCount > UINT64_MAX / Region::encodedSize
        || !readRegion(file, block.freeRegionTablePos, block.freeRegionCount * Region::encodedSize, tableBytes))
        return "Failed to read the free region table.";
    freeRegions.reserve(block.freeRegionCount);
    for (uint64_t i = 0; i < block.freeRegionCount; ++i)
        freeRegions.push_back(Region::decode(tableBytes.data() + i * Region::encodedSize));

    if (validateFreeRegions) {
        for (const Region& region : freeRegions) {
            if (region.pos != 0 && region.size == 0)
                return formatString("AtomicDataStore: '$+' has an invalid region in the free region table", path);
        }
    }

    releasedRegions.push_back({ block.freeRegionTablePos, block.freeRegionCount * Region::encodedSize });
    if (validateFreeRegions) {
        const std::vector<Region> inUse { releasedRegions.back(), { block.rootTablePos, block.rootTableSize } };
        if (std::string error = checkFreeRegionTable(file, freeRegions, inUse); !error.empty())
            return error;
    }
    while (!freeRegions.empty() && freeRegions.back().size == 0)
        freeRegions.pop_back();
    // A sound table always ends in the open-ended tail region; one with no space at all is damage.
    if (freeRegions.empty())
        return "There are no empty regions in this file.";

    rootTablePos = block.rootTablePos;
    rootTableSize = block.rootTableSize;
    return {};
}

bool AtomicDataStore::readIndexBlock(IndexBlock& block, uint64_t& nextSlotOut)
{
    uint8_t slots[2 * IndexBlock::encodedSize];
    if (!file.read(indexSlotOffset, slots, sizeof(slots)))
        return false;
    const auto current = pickCurrentIndexBlock(slots);
    if (!current)
        return false;
    block = current->first;
    nextSlotOut = current->second == 0 ? 1 : 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool AtomicDataStore::read(const std::string& name, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    error.clear();
    std::shared_lock lock(storeLock);

    MurmurHash3 state(nameHashSeed);
    uint64_t tablePos = rootTablePos;
    uint64_t tableSize = rootTableSize;
    std::shared_ptr<const Bytes> table;
    for (int depth = 0;; ++depth) {
        if (depth >= maxTableDepth) {
            error = tooDeepText;
            return false;
        }
        const TableLoad load = loadTable(tablePos, tableSize, table);
        if (load != TableLoad::Ok) {
            error = tableLoadText(load);
            return false;
        }
        const uint32_t slot = slotAfterFeeding(state, name);
        const HashTableEntry entry = HashTableEntry::decode(table->data() + slot * HashTableEntry::encodedSize);
        switch (entry.type) {
        case HashTableEntry::typeEmpty:
            return false;
        case HashTableEntry::typeSubTable:
            tablePos = entry.pos;
            tableSize = entry.size;
            continue;
        case HashTableEntry::typeFile:
            return readFile(entry, name, out, error);
        default:
            error = "Unexpected hash table entry type.";
            return false;
        }
    }
}

std::string AtomicDataStore::listNames(std::vector<std::string>& names)
{
    names.clear();
    std::shared_lock lock(storeLock);
    std::unordered_set<uint64_t> visited;
    return listTableNames(rootTablePos, rootTableSize, 0, visited, names);
}

std::string AtomicDataStore::listTableNames(
    uint64_t pos, uint64_t size, int depth, std::unordered_set<uint64_t>& visited, std::vector<std::string>& names)
{
    if (depth >= maxTableDepth || !visited.insert(pos).second)
        return tooDeepText;
    std::shared_ptr<const Bytes> table;
    if (const TableLoad load = loadTable(pos, size, table); load != TableLoad::Ok)
        return tableLoadText(load);
    for (uint32_t slot = 0; slot < tableSlots; ++slot) {
        const HashTableEntry entry = HashTableEntry::decode(table->data() + slot * HashTableEntry::encodedSize);
        switch (entry.type) {
        case HashTableEntry::typeEmpty:
            break;
        case HashTableEntry::typeSubTable:
            if (std::string error = listTableNames(entry.pos, entry.size, depth + 1, visited, names); !error.empty())
                return error;
            break;
        case HashTableEntry::typeFile: {
            std::vector<uint8_t> name;
            if (!readRegion(file, entry.pos, entry.nameLength, name))
                return "Failed to read a file name.";
            names.emplace_back(name.begin(), name.end());
            break;
        }
        default:
            return "Unexpected hash table entry type.";
        }
    }
    return "";
}

AtomicDataStore::TableLoad AtomicDataStore::loadTable(uint64_t pos, uint64_t size, std::shared_ptr<const Bytes>& table)
{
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

bool AtomicDataStore::readFile(
    const HashTableEntry& entry, const std::string& name, std::vector<uint8_t>& out, std::string& error)
{
    // A small descriptor comes in one read, name and data together; a failed one is read again in
    // parts to tell which part is missing.
    std::vector<uint8_t> storedName;
    std::vector<uint8_t> data;
    const uint64_t regionSize = uint64_t(entry.nameLength) + entry.size;
    const bool readWhole = regionSize <= probeThreshold && readRegion(file, entry.pos, regionSize, storedName);
    if (readWhole) {
        data.assign(storedName.begin() + entry.nameLength, storedName.end());
        storedName.resize(entry.nameLength);
    } else if (!readRegion(file, entry.pos, entry.nameLength, storedName)) {
        error = "Failed to read a file name.";
        return false;
    }
    if (storedName.size() != name.size() || !std::equal(storedName.begin(), storedName.end(), name.begin()))
        return false;
    if (!readWhole
        && (entry.pos > UINT64_MAX - entry.nameLength
            || !readRegion(file, entry.pos + entry.nameLength, entry.size, data))) {
        error = "Failed to read file data.";
        return false;
    }
    if (!uncompressBytes(data, out, maxFileSize)) {
        out.clear();
        error = "Failed to uncompress file data.";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Committing

bool AtomicDataStore::hasGenerationPassed(uint64_t generation) const
{
    return static_cast<int64_t>(lastFinishedGeneration.load() - generation) >= 0;
}

namespace {
// A test hook for programs run whole by the tests: while the file that this variable names exists,
// every write of every store fails as on a full disk. Read once per process.
constexpr const char* failWritesVariable = "QUARRYTIDE_TEST_HOOK_FAIL_STORE_WRITES_WHILE_EXISTS";

bool writesFailForTests()
{
    static const std::string marker = [] {
        const char* const value = std::getenv(failWritesVariable);
        return std::string(value ? value : "");
    }();
    std::error_code ignored;
    return !marker.empty() && std::filesystem::exists(marker, ignored);
}
} // namespace

bool AtomicDataStore::recordIoFailure()
{
    lastIoError = errno != 0 ? errno : EIO;
    return false;
}

std::string AtomicDataStore::ioErrorText(const char* whatFailed) const
{
    return formatString("$+: $+", whatFailed, std::strerror(lastIoError));
}

bool AtomicDataStore::writeAt(uint64_t offset, const uint8_t* data, uint64_t size)
{
    errno = 0;
    if (writesFailForTests()) {
        errno = ENOSPC;
        return recordIoFailure();
    }
    if (fileObserver && !fileObserver->beforeWrite(offset, data, size))
        return recordIoFailure();
    // Most of a commit's writes follow one another in the tail of the file: one system call for
    // many of them rather than two for every file, taking the bytes where they lie. The commit
    // reads back only stored names, and sends what it holds to the file before it reads one of
    // those (encodeFileRecur).
    const bool continues = offset == pendingWriteOffset + pendingWriteSize;
    if (pendingWriteSize != 0 && (!continues || pendingWriteSize + size > writeBatchLimit) && !flushWrites())
        return false;
    if (size > writeBatchLimit)
        return writeToFile(offset, data, size);
    if (size == 0)
        return true;
    if (pendingWriteSize == 0)
        pendingWriteOffset = offset;
    pendingWrite.push_back({ data, size });
    pendingWriteSize += size;
    return true;
}

bool AtomicDataStore::flushWrites()
{
    if (pendingWriteSize == 0)
        return true;
    readCache.forgetOverlapping(pendingWriteOffset, pendingWriteSize);
    errno = 0;
    const bool written = file.writeGathered(pendingWriteOffset, pendingWrite);
    pendingWrite.clear();
    pendingWriteSize = 0;
    return written || recordIoFailure();
}

bool AtomicDataStore::writeToFile(uint64_t offset, const uint8_t* data, uint64_t size)
{
    readCache.forgetOverlapping(offset, size);
    errno = 0;
    return file.write(offset, data, size) || recordIoFailure();
}

bool AtomicDataStore::syncFile()
{
    if (!flushWrites())
        return false;
    errno = 0;
    if (fileObserver && !fileObserver->beforeSync())
        return recordIoFailure();
    return file.sync() || recordIoFailure();
}

std::string AtomicDataStore::update(const FileMap& files, uint64_t generation)
{
    std::vector<const std::string*> names;
    std::vector<const Bytes*> contents;
    names.reserve(files.size());
    contents.reserve(files.size());
    uint64_t totalBytes = 0;
    uint64_t worstCase = 0;
    for (const auto& [name, bytes] : files) {
        names.push_back(&name);
        contents.push_back(&bytes);
        totalBytes += bytes.size();
        worstCase += compressBoundLevel9(bytes.size());
    }
    return commit(
        names, [&contents](size_t index, Bytes&) { return std::optional<std::span<const uint8_t>>(*contents[index]); },
        totalBytes >= parallelCompressionThreshold, worstCase, generation);
}

std::string AtomicDataStore::update(
    const std::vector<std::string>& names, const FileSource& source, uint64_t generation)
{
    std::vector<const std::string*> namePointers;
    namePointers.reserve(names.size());
    for (const std::string& name : names)
        namePointers.push_back(&name);
    return commit(
        namePointers,
        [&source](size_t index, Bytes& scratch) -> std::optional<std::span<const uint8_t>> {
            if (!source(index, scratch))
                return std::nullopt;
            return std::span<const uint8_t>(scratch);
        },
        true, 0, generation);
}

std::string AtomicDataStore::commit(const std::vector<const std::string*>& names, const StreamInput& input,
    bool parallel, uint64_t sizeHint, uint64_t generation)
{
    if (names.empty()) {
        lastFinishedGeneration.exchange(generation);
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CompressedStreams> streams;
    std::string error;
    std::vector<PreparedFile> prepared = prepareFiles(names, input, parallel, sizeHint, streams, error);
    if (!error.empty())
        return error;
    const std::lock_guard commitGuard(commitLock);
    if (!brokenText.empty())
        return brokenText;

    // Everything a failed commit may have changed in memory. Its writes all went to space that the
    // durable version does not use, so going back to these leaves the store as it was.
    const std::vector<Region> savedFreeRegions = freeRegions;
    const std::vector<Region> savedReleasedRegions = releasedRegions;
    const uint64_t savedNextGeneration = nextGeneration;

    std::vector<std::string> refused;
    error = commitFiles(prepared, refused);
    tableCache.clear();
    nextTempTableKey = INT64_MIN;
    if (!error.empty()) {
        freeRegions = savedFreeRegions;
        releasedRegions = savedReleasedRegions;
        nextGeneration = savedNextGeneration;
        return error;
    }
    // The new version is current even when some names were refused: what it holds has reached
    // the file, and its generation is recorded like any other commit's.
    lastFinishedGeneration.exchange(generation);
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    lastWriteTimeUS.exchange(static_cast<uint64_t>(elapsed.count()));
    if (!refused.empty()) {
        std::string text = refused.front();
        for (size_t i = 1; i < refused.size(); ++i)
            text += formatString("\n$+", refused[i]);
        return text;
    }
    return {};
}

std::vector<AtomicDataStore::PreparedFile> AtomicDataStore::prepareFiles(const std::vector<const std::string*>& names,
    const StreamInput& input, bool parallel, uint64_t sizeHint, std::unique_ptr<CompressedStreams>& streams,
    std::string& error)
{
    AsyncPool* const pool = compressionPoolChosen ? compressionPool : findProcessPool();
    const auto check = [&names](size_t index, size_t size) -> std::string {
        const std::string& name = *names[index];
        if (name.size() > UINT16_MAX)
            return formatString("The name '$+...' is too long for the world file.", name.substr(0, 64));
        if (size > maxFileSize)
            return formatString("The file '$+' is too large for the world file.", name);
        return {};
    };
    streams = std::make_unique<CompressedStreams>(names.size(), parallel ? pool : nullptr, input, check, sizeHint);

    std::vector<PreparedFile> prepared(names.size());
    for (size_t index = 0; index < names.size(); ++index) {
        if (streams->isMissing(index)) {
            error = formatString("Failed to read the file '$+'.", *names[index]);
            return {};
        }
        PreparedFile& file = prepared[index];
        file.name = names[index];
        file.compressed = streams->stream(index);
        file.refusal = std::move(streams->refusal(index));
        if (file.refusal.empty() && file.compressed.size() > UINT32_MAX)
            file.refusal = formatString("The file '$+' is too large for the world file.", *file.name);
    }
    return prepared;
}

std::string AtomicDataStore::commitFiles(std::vector<PreparedFile>& files, std::vector<std::string>& refused)
{
    pendingWrite.clear();
    pendingWriteSize = 0;
    if (std::string error = checkCommitSpace(files); !error.empty())
        return error;
    for (PreparedFile& prepared : files) {
        const std::string& name = *prepared.name;
        if (!prepared.refusal.empty()) {
            refused.push_back(std::move(prepared.refusal));
            continue;
        }
        MurmurHash3 state(nameHashSeed);
        bool nameRefused = false;
        const std::string error = encodeFileRecur(
            state, name, prepared.compressed, static_cast<int64_t>(rootTablePos), rootTableSize, 0, nameRefused);
        if (!error.empty())
            return error;
        if (nameRefused)
            refused.push_back(formatString(
                "The name '$+' cannot be placed in the world file: too many stored names share its hash path.", name));
    }
    if (!flushWrites())
        return ioErrorText("Failed to write the world file");

    uint64_t newRootPos = rootTablePos;
    uint32_t newRootSize = rootTableSize;
    if (std::string error = writeHashTables(newRootPos, newRootSize); !error.empty())
        return error;
    if (!flushWrites())
        return ioErrorText("Failed to write a hash table to the world file");

    Region tableRegion;
    if (std::string error = writeFreeRegionTable(tableRegion); !error.empty())
        return error;

    IndexBlock block;
    block.rootTablePos = newRootPos;
    block.rootTableSize = newRootSize;
    block.freeRegionTablePos = tableRegion.pos;
    block.freeRegionCount = tableRegion.size / Region::encodedSize;
    block.generation = nextGeneration++;
    block.updateHash();
    std::vector<uint8_t> blockBytes;
    block.encode(blockBytes);

    // From here on the disk may hold the new version: a failure leaves this object unable to tell
    // which one is current, so it stops committing.
    if (!writeAt(indexSlotOffset + IndexBlock::encodedSize * nextSlot, blockBytes.data(), blockBytes.size())
        || !flushWrites())
        return brokenText = ioErrorText("Failed to write the new index to the world file");
    if (!syncFile())
        return brokenText = ioErrorText("Failed to sync the new index of the world file");
    {
        // Reads of the previous version finish first; every later read walks the new one.
        const std::unique_lock switchGuard(storeLock);
        rootTablePos = newRootPos;
        rootTableSize = newRootSize;
    }
    nextSlot ^= 1;

    // The wipe is not synced: the new block is durable already, and an old block that survives a
    // crash is one generation older, so the next open takes the new one all the same. The next
    // commit's first sync makes the wipe durable before that commit writes this slot again.
    const std::vector<uint8_t> wiped(IndexBlock::encodedSize, 0xFF);
    if (!writeAt(indexSlotOffset + IndexBlock::encodedSize * nextSlot, wiped.data(), wiped.size()) || !flushWrites())
        return brokenText = ioErrorText("Failed to wipe the old index of the world file");
    return {};
}

std::string AtomicDataStore::checkCommitSpace(const std::vector<PreparedFile>& files)
{
    // A damaged free region table would make this commit write over what the durable version
    // holds. Before the first allocation, check the table itself and every table and file that the
    // tables on this commit's paths reference; those paths are all that the placement reads.
    std::vector<Region> inUse = releasedRegions;
    inUse.push_back({ rootTablePos, rootTableSize });
    if (std::string error = checkFreeRegionTable(file, freeRegions, inUse); !error.empty())
        return error;
    const std::vector<Region> sortedFree = sortedByPosition(freeRegions);
    for (const PreparedFile& prepared : files) {
        if (!prepared.refusal.empty())
            continue;
        const std::string& name = *prepared.name;
        MurmurHash3 state(nameHashSeed);
        int64_t key = static_cast<int64_t>(rootTablePos);
        uint32_t size = rootTableSize;
        for (int depth = 0; depth < maxTableDepth; ++depth) {
            const bool firstVisit = !tableCache.contains(key);
            MutableTable* table = nullptr;
            if (std::string error = getMutableHashTable(key, size, table); !error.empty())
                return error;
            if (firstVisit) {
                std::string error;
                table->forEachEntry([&](const HashTableEntry& entry) {
                    if (error.empty())
                        error = checkEntryAgainstFreeSpace(entry, sortedFree);
                });
                if (!error.empty())
                    return error;
            }
            const HashTableEntry entry = table->get(slotAfterFeeding(state, name));
            if (entry.type != HashTableEntry::typeSubTable)
                break;
            key = static_cast<int64_t>(entry.pos);
            size = entry.size;
        }
    }
    return {};
}

std::optional<uint64_t> AtomicDataStore::allocStorageRegion(uint64_t size)
{
    for (auto region = freeRegions.begin(); region != freeRegions.end(); ++region) {
        if (region->size < size)
            continue;
        const uint64_t pos = region->pos;
        region->pos += size;
        region->size -= size;
        if (region->size == 0)
            freeRegions.erase(region);
        return pos;
    }
    return std::nullopt;
}

std::string AtomicDataStore::getMutableHashTable(int64_t key, uint32_t size, MutableTable*& table)
{
    if (const auto cached = tableCache.find(key); cached != tableCache.end()) {
        table = &cached->second;
        return {};
    }
    // Tables made by this commit have negative keys and are always cached; a stored position that
    // looks like one lies beyond any file.
    if (key < 0)
        return tableLoadText(TableLoad::ReadFailed);
    // A table that reads inflated lately is taken from them; one read here is not kept for reads,
    // since this commit replaces it.
    std::shared_ptr<const Bytes> bytes = readCache.find(static_cast<uint64_t>(key), size);
    if (!bytes) {
        auto loaded = std::make_shared<Bytes>();
        const TableLoad load = loadTableBytes(file, static_cast<uint64_t>(key), size, *loaded);
        if (load != TableLoad::Ok)
            return tableLoadText(load);
        bytes = std::move(loaded);
    }
    table = &tableCache[key];
    table->decode(*bytes);
    return {};
}

bool AtomicDataStore::canPushDown(
    const MurmurHash3& state, const std::string& name, const std::string& storedName, int depth) const
{
    MurmurHash3 nameState = state;
    MurmurHash3 storedState(nameHashSeed);
    for (int fed = 0; fed <= depth; ++fed)
        slotAfterFeeding(storedState, storedName);
    for (int deeper = depth + 1; deeper < maxTableDepth; ++deeper) {
        if (slotAfterFeeding(nameState, name) != slotAfterFeeding(storedState, storedName))
            return true;
    }
    return false;
}

std::string AtomicDataStore::encodeFileRecur(MurmurHash3& state, const std::string& name,
    std::span<const uint8_t> data, int64_t key, uint32_t size, int depth, bool& refused)
{
    for (;; ++depth) {
        if (depth >= maxTableDepth)
            return tooDeepText;
        MutableTable* table = nullptr;
        if (std::string error = getMutableHashTable(key, size, table); !error.empty())
            return error;
        HashTableEntry& entry = table->at(slotAfterFeeding(state, name));
        switch (entry.type) {
        case HashTableEntry::typeSubTable:
            key = static_cast<int64_t>(entry.pos);
            size = entry.size;
            continue;
        case HashTableEntry::typeEmpty:
            return encodeFileDescriptor(entry, name, data);
        case HashTableEntry::typeFile:
            break;
        default:
            return "Unexpected hash table entry type.";
        }

        // The descriptor may be one this commit wrote and has not yet sent to the file.
        const bool pending = regionsOverlap(entry.pos, entry.nameLength, pendingWriteOffset, pendingWriteSize);
        std::vector<uint8_t> storedBytes;
        if ((pending && !flushWrites()) || !readRegion(file, entry.pos, entry.nameLength, storedBytes))
            return "Failed to read the world file.";
        const std::string storedName(storedBytes.begin(), storedBytes.end());
        if (storedName == name) {
            if (std::string error = releaseRegion({ entry.pos, uint64_t(entry.nameLength) + entry.size });
                !error.empty())
                return error;
            return encodeFileDescriptor(entry, name, data);
        }
        if (!canPushDown(state, name, storedName, depth)) {
            refused = true;
            return {};
        }
        // Push the stored descriptor one level down into a new table, at its own slot there, and
        // go on placing the new name in that table.
        const int64_t childKey = nextTempTableKey++;
        tableCache[childKey].at(slotAtDepth(storedName, depth + 1)) = entry;
        entry = HashTableEntry {};
        entry.type = HashTableEntry::typeSubTable;
        entry.pos = static_cast<uint64_t>(childKey);
        key = childKey;
        size = 0;
    }
}

std::string AtomicDataStore::releaseRegion(const Region& region)
{
    // A table or descriptor of the durable version never overlaps free space; one that does has a
    // damaged size or position, and freeing it would let later commits overwrite live data.
    for (const Region& free : freeRegions) {
        if (regionsOverlap(region, free))
            return damagedSpaceText;
    }
    releasedRegions.push_back(region);
    return {};
}

std::string AtomicDataStore::encodeFileDescriptor(
    HashTableEntry& entry, const std::string& name, std::span<const uint8_t> data)
{
    const auto pos = allocStorageRegion(name.size() + data.size());
    if (!pos)
        return "Failed to find any storage region in this world file!";
    if (!writeAt(*pos, reinterpret_cast<const uint8_t*>(name.data()), name.size())
        || !writeAt(*pos + name.size(), data.data(), data.size()))
        return ioErrorText("Failed to write the world file");
    entry = HashTableEntry {};
    entry.type = HashTableEntry::typeFile;
    entry.nameLength = static_cast<uint16_t>(name.size());
    entry.size = static_cast<uint32_t>(data.size());
    entry.pos = *pos;
    return {};
}

std::string AtomicDataStore::collectChangedTables(
    uint64_t& key, uint32_t& size, std::unordered_set<int64_t>& seen, std::vector<ChangedTable>& changed, int& height)
{
    height = -1;
    const int64_t tableKey = static_cast<int64_t>(key);
    const auto cached = tableCache.find(tableKey);
    if (cached == tableCache.end())
        return {};
    // In a sound tree every table has one parent; a second way to reach one is damage.
    if (!seen.insert(tableKey).second)
        return tooDeepText;
    height = 0;
    std::string error;
    cached->second.forEachEntry([&](HashTableEntry& entry) {
        if (!error.empty() || entry.type != HashTableEntry::typeSubTable)
            return;
        int childHeight = -1;
        error = collectChangedTables(entry.pos, entry.size, seen, changed, childHeight);
        height = std::max(height, childHeight + 1);
    });
    if (!error.empty())
        return error;
    changed.push_back({ &cached->second, &key, &size, height });
    return {};
}

std::string AtomicDataStore::writeHashTables(uint64_t& rootKey, uint32_t& rootSize)
{
    // A table's bytes hold the places of its changed sub-tables, so it is written after them. The
    // tables of one height (the longest way down to a table without changed sub-tables) do not
    // depend on one another: they compress side by side, then go to the file one by one.
    std::vector<ChangedTable> changed;
    std::unordered_set<int64_t> seen;
    int rootHeight = -1;
    if (std::string error = collectChangedTables(rootKey, rootSize, seen, changed, rootHeight); !error.empty())
        return error;
    AsyncPool* const pool = compressionPoolChosen ? compressionPool : findProcessPool();
    std::vector<ChangedTable*> level;
    for (int height = 0; height <= rootHeight; ++height) {
        level.clear();
        for (ChangedTable& table : changed) {
            if (table.height == height)
                level.push_back(&table);
        }
        const bool parallel = level.size() * tableBytes >= parallelCompressionThreshold;
        const CompressedStreams compressed(
            level.size(), parallel ? pool : nullptr,
            [&level](size_t index, Bytes& scratch) {
                level[index]->table->encodeInto(scratch);
                return std::optional<std::span<const uint8_t>>(scratch);
            },
            [](size_t, size_t) { return std::string(); }, level.size() * compressBoundLevel9(tableBytes));
        for (size_t index = 0; index < level.size(); ++index) {
            if (std::string error = placeHashTable(*level[index]->key, *level[index]->size, compressed.stream(index));
                !error.empty())
                return error;
        }
        // The pending writes take the streams where they lie, in this level's streams.
        if (!flushWrites())
            return ioErrorText("Failed to write a hash table to the world file");
    }
    return {};
}

std::string AtomicDataStore::placeHashTable(uint64_t& key, uint32_t& size, std::span<const uint8_t> compressed)
{
    if (static_cast<int64_t>(key) >= 0) {
        if (size == 0)
            return "AtomicDataStore::writeHashTable: original size is 0";
        if (std::string error = releaseRegion({ key, size }); !error.empty())
            return error;
    }
    if (compressed.empty())
        crash("Sanity check failed: size is 0 for compressed data");
    const auto pos = allocStorageRegion(compressed.size());
    if (!pos)
        return "Failed to find any storage region in this world file!";
    if (!writeAt(*pos, compressed.data(), compressed.size()))
        return ioErrorText("Failed to write a hash table to the world file");
    key = *pos;
    size = static_cast<uint32_t>(compressed.size());
    return {};
}

std::string AtomicDataStore::writeFreeRegionTable(Region& tableRegion)
{
    // Every free region and everything the durable version still holds but the new one gives up;
    // regions without space carry nothing (a damaged table may hold some) and are left out.
    std::vector<Region> list;
    list.reserve(freeRegions.size() + releasedRegions.size() + 1);
    for (const Region& region : freeRegions) {
        if (region.size != 0)
            list.push_back(region);
    }
    for (const Region& region : releasedRegions) {
        if (region.size != 0)
            list.push_back(region);
    }
    releasedRegions.clear();

    std::sort(list.begin(), list.end(), [](const Region& a, const Region& b) { return a.pos < b.pos; });
    size_t kept = 0;
    for (size_t next = 1; next < list.size(); ++next) {
        if (list[kept].pos + list[kept].size == list[next].pos)
            list[kept].size += list[next].size;
        else
            list[++kept] = list[next];
    }
    if (!list.empty())
        list.resize(kept + 1);
    list.push_back(Region {});

    const uint64_t length = list.size() * Region::encodedSize;
    const auto pos = allocStorageRegion(length);
    if (!pos)
        return "Failed to find any storage region in this world file!";
    tableRegion = { *pos, length };
    releasedRegions.push_back(tableRegion);

    // The table's own place came from free space: cut it out of the region that holds it.
    const auto holder = std::find_if(list.begin(), list.end(), [&](const Region& region) {
        return region.size != 0 && *pos >= region.pos && *pos - region.pos <= region.size
            && length <= region.size - (*pos - region.pos);
    });
    if (holder == list.end())
        crash("Sanity check failed: the free region table's place is not free");
    const uint64_t offset = *pos - holder->pos;
    if (offset == 0) {
        holder->pos += length;
        holder->size -= length;
        if (holder->size == 0)
            holder->pos = 0;
    } else if (offset + length == holder->size) {
        holder->size -= length;
    } else {
        list.back() = Region { *pos + length, holder->size - offset - length };
        holder->size = offset;
    }

    std::sort(list.begin(), list.end(), [](const Region& a, const Region& b) { return a.size - 1 < b.size - 1; });
    for (const Region& region : list) {
        if (region.pos != 0 && region.size == 0)
            crash("AtomicDataStore: We were about to write a free region table with an invalid region");
    }
    freeRegions = list;
    while (!freeRegions.empty() && freeRegions.back().size == 0)
        freeRegions.pop_back();

    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    for (const Region& region : list)
        region.encode(bytes);
    if (!writeAt(*pos, bytes.data(), bytes.size()) || !flushWrites())
        return ioErrorText("Failed to write the free region table to the world file");
    if (!syncFile())
        return ioErrorText("Failed to sync the world file");
    return {};
}

// ---------------------------------------------------------------------------------------------
// Compressed streams

// The streams are the ones compressBytes makes at the store's level.
static_assert(AtomicDataStore::compressionLevel == 9);

namespace {
// The blocks that the streams of a commit share: as large as the streams' worst cases together when
// that is known, otherwise this large; untouched pages cost nothing.
constexpr size_t streamBlockSize = 8 << 20;
// Threads take room from the blocks in pieces of at least this size, so that they seldom meet
// at the blocks' lock.
constexpr size_t streamPieceSize = 64 << 10;
// Inputs read on a thread go into a buffer that the thread keeps from commit to commit, unless it
// had to grow beyond this size.
constexpr size_t keptInputCapacity = 1 << 20;
} // namespace

AtomicDataStore::CompressedStreams::CompressedStreams(size_t count, AsyncPool* pool, const StreamInput& input,
    const std::function<std::string(size_t index, size_t size)>& check, uint64_t sizeHint)
    : blockSize(sizeHint == 0 ? streamBlockSize : static_cast<size_t>(std::min<uint64_t>(sizeHint, streamBlockSize)))
    , streams(count)
    , missing(count, 0)
    , refusals(count)
{
    // One lane per thread that takes part; the lanes take indices from one counter, so a thread
    // that the pool starts late does less.
    const size_t laneCount = pool ? std::min(count, size_t(pool->getNumWorkers()) + 1) : 1;
    std::atomic<size_t> next { 0 };
    runInParallel(pool, laneCount, [&](size_t) {
        Lane lane;
        for (size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1))
            compressOne(lane, index, input, check);
    });
}

AtomicDataStore::CompressedStreams::Lane AtomicDataStore::CompressedStreams::takePiece(size_t least)
{
    const std::lock_guard lock(blocksMutex);
    const size_t size = std::max(least, std::min(streamPieceSize, blockSize));
    if (size > blockRoom) {
        // Left uninitialised: the pages a stream never reaches are never touched.
        const size_t made = std::max(size, blockSize);
        blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(made));
        if (made > size) {
            blockFree = blocks.back().get();
            blockRoom = made;
        } else {
            // A block made for one large stream; the current block stays current.
            return { blocks.back().get(), made };
        }
    }
    const Lane piece { blockFree, size };
    blockFree += size;
    blockRoom -= size;
    return piece;
}

void AtomicDataStore::CompressedStreams::compressOne(
    Lane& lane, size_t index, const StreamInput& input, const std::function<std::string(size_t, size_t)>& check)
{
    thread_local Bytes scratch;
    if (const std::optional<std::span<const uint8_t>> bytes = input(index, scratch); !bytes) {
        missing[index] = 1;
    } else if (refusals[index] = check(index, bytes->size()); refusals[index].empty()) {
        const size_t bound = compressBoundLevel9(bytes->size());
        if (bound > lane.room)
            lane = takePiece(bound);
        const size_t length = compressLevel9Into(bytes->data(), bytes->size(), lane.free, lane.room);
        if (length == 0)
            crash("compressBytes: compress2 failed!");
        streams[index] = { lane.free, length };
        lane.free += length;
        lane.room -= length;
    }
    if (scratch.capacity() > keptInputCapacity)
        Bytes().swap(scratch);
}

// ---------------------------------------------------------------------------------------------
// The read cache

std::shared_ptr<const std::vector<uint8_t>> AtomicDataStore::TableReadCache::find(uint64_t pos, uint64_t size)
{
    const std::lock_guard lock(mutex);
    const auto found = entries.find(pos);
    if (found == entries.end() || found->second.size != size)
        return nullptr;
    ages.splice(ages.begin(), ages, found->second.age);
    return found->second.table;
}

void AtomicDataStore::TableReadCache::insert(uint64_t pos, uint64_t size, std::shared_ptr<const Bytes> table)
{
    const std::lock_guard lock(mutex);
    if (const auto found = entries.find(pos); found != entries.end()) {
        found->second.size = size;
        found->second.table = std::move(table);
        ages.splice(ages.begin(), ages, found->second.age);
        return;
    }
    if (entries.size() >= readCacheCapacity) {
        entries.erase(ages.back());
        ages.pop_back();
    }
    ages.push_front(pos);
    entries.emplace(pos, Entry { size, std::move(table), ages.begin() });
}

void AtomicDataStore::TableReadCache::forgetOverlapping(uint64_t pos, uint64_t size)
{
    const std::lock_guard lock(mutex);
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (!regionsOverlap(entry->first, entry->second.size, pos, size)) {
            ++entry;
            continue;
        }
        ages.erase(entry->second.age);
        entry = entries.erase(entry);
    }
}

}  // namespace quarrytide
