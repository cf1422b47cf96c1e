// The hash tables: their records, loading and inflating a stored table, the slot of a name at a
// depth, and a commit's changes to the tree: placing each file's descriptor, pushing names that
// meet at a slot one level down, and writing the changed tables from the bottom up.

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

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
    out.resize(out.size() + encodedSize);
    encodeAt(out.data() + out.size() - encodedSize);
}

void AtomicDataStore::HashTableEntry::encodeAt(uint8_t* bytes) const
{
    bytes[0] = type;
    bytes[1] = reserved;
    IntSerialCodec<uint16_t>::encodeAt(bytes + 2, nameLength);
    IntSerialCodec<uint32_t>::encodeAt(bytes + 4, size);
    IntSerialCodec<uint64_t>::encodeAt(bytes + 8, pos);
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
    out.resize(tableBytes);
    for (uint32_t slot = 0; slot < tableSlots; ++slot)
        entries[slot].encodeAt(out.data() + slot * HashTableEntry::encodedSize);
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

bool AtomicDataStore::MutableTable::encodeSlotsInto(uint32_t first, uint32_t count, uint8_t* out) const
{
    bool any = false;
    if (whole) {
        for (uint32_t slot = first; slot < first + count; ++slot) {
            const HashTableEntry& entry = whole->entries[slot];
            entry.encodeAt(out + (slot - first) * HashTableEntry::encodedSize);
            any = any || entry.type != HashTableEntry::typeEmpty;
        }
        return any;
    }
    std::memset(out, 0, count * HashTableEntry::encodedSize);
    for (size_t index = sparseIndex(first); index < sparse.size() && sparse[index].first < first + count; ++index) {
        sparse[index].second.encodeAt(out + (sparse[index].first - first) * HashTableEntry::encodedSize);
        any = any || sparse[index].second.type != HashTableEntry::typeEmpty;
    }
    return any;
}

size_t AtomicDataStore::MutableTable::countEntries() const
{
    size_t count = 0;
    forEachEntry([&count](const HashTableEntry& entry) { count += entry.type != HashTableEntry::typeEmpty; });
    return count;
}

void AtomicDataStore::MutableTable::encodeInto(Bytes& out) const
{
    if (whole) {
        whole->encodeInto(out);
        return;
    }
    // An empty entry encodes as zeros.
    out.assign(tableBytes, 0);
    for (const auto& [slot, entry] : sparse)
        entry.encodeAt(out.data() + slot * HashTableEntry::encodedSize);
}

AtomicDataStore::TableLoad AtomicDataStore::loadTableBytes(
    FileIO& file, uint64_t pos, uint64_t size, std::vector<uint8_t>& bytes)
{
    // A table is exactly tableBytes: a stream longer than such a table's, however much of the file
    // it spans, is not read at all.
    if (size > StoredFileKind { "hash table", tableBytes }.maxStoredSize())
        return regionExists(file, pos, size) ? TableLoad::WrongSize : TableLoad::ReadFailed;
    std::vector<uint8_t> stored;
    if (!readRegion(file, pos, size, stored))
        return TableLoad::ReadFailed;
    switch (uncompressWithin(stored, bytes, tableBytes)) {
    case UncompressResult::Ok:
        return bytes.size() == tableBytes ? TableLoad::Ok : TableLoad::WrongSize;
    case UncompressResult::Corrupt:
        return TableLoad::UncompressFailed;
    case UncompressResult::TooLarge:
        break;
    }
    // Damaged either way. A stream that inflates whole to somewhat more, or on past four tables,
    // is the wrong size; one that breaks off before is damaged data.
    std::vector<uint8_t> larger;
    return uncompressWithin(stored, larger, 4 * tableBytes) == UncompressResult::Corrupt ? TableLoad::UncompressFailed
                                                                                         : TableLoad::WrongSize;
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

Result<void> AtomicDataStore::getMutableHashTable(int64_t key, uint32_t size, MutableTable*& table)
{
    if (const auto cached = tableCache.find(key); cached != tableCache.end()) {
        table = &cached->second;
        return {};
    }
    // Tables made by this commit have negative keys and are always cached; a stored position that
    // looks like one lies beyond any file.
    if (key < 0)
        return Failure { tableLoadText(TableLoad::ReadFailed) };
    // A table that reads inflated lately is taken from them; one read here is not kept for reads,
    // since this commit replaces it.
    std::shared_ptr<const Bytes> bytes = readCache.find(static_cast<uint64_t>(key), size);
    if (!bytes) {
        auto loaded = std::make_shared<Bytes>();
        const TableLoad load = loadTableBytes(file, static_cast<uint64_t>(key), size, *loaded);
        if (load != TableLoad::Ok)
            return Failure { tableLoadText(load) };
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

Result<void> AtomicDataStore::encodeFileRecur(MurmurHash3& state, const std::string& name,
    std::span<const uint8_t> data, int64_t key, uint32_t size, int depth, bool& refused)
{
    for (;; ++depth) {
        if (depth >= maxTableDepth)
            return Failure { tooDeepText };
        MutableTable* table = nullptr;
        if (Result<void> step = getMutableHashTable(key, size, table); !step)
            return step;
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
            return Failure { "Unexpected hash table entry type." };
        }

        std::string storedName;
        if (const auto placed = placedNames.find(entry.pos); placed != placedNames.end()) {
            storedName = *placed->second;
        } else {
            // The descriptor may be one this commit wrote and has not yet sent to the file.
            const bool pending = regionsOverlap(entry.pos, entry.nameLength, pendingWriteOffset, pendingWriteSize);
            std::vector<uint8_t> storedBytes;
            if ((pending && !flushWrites()) || !readRegion(file, entry.pos, entry.nameLength, storedBytes))
                return Failure { "Failed to read the world file." };
            storedName.assign(storedBytes.begin(), storedBytes.end());
        }
        if (storedName == name) {
            if (Result<void> step = releaseRegion({ entry.pos, uint64_t(entry.nameLength) + entry.size }); !step)
                return step;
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

Result<void> AtomicDataStore::encodeFileDescriptor(
    HashTableEntry& entry, const std::string& name, std::span<const uint8_t> data)
{
    const auto pos = allocStorageRegion(name.size() + data.size());
    if (!pos)
        return Failure { "Failed to find any storage region in this world file!" };
    if (!writeAt(*pos, reinterpret_cast<const uint8_t*>(name.data()), name.size())
        || !writeAt(*pos + name.size(), data.data(), data.size()))
        return Failure { ioErrorText("Failed to write $+") };
    placedNames[*pos] = &name;
    entry = HashTableEntry {};
    entry.type = HashTableEntry::typeFile;
    entry.nameLength = static_cast<uint16_t>(name.size());
    entry.size = static_cast<uint32_t>(data.size());
    entry.pos = *pos;
    return {};
}

namespace {
// Tables with at least this many entries are dense.
constexpr size_t denseTableEntries = AtomicDataStore::tableSlots / 4;
} // namespace

Result<void> AtomicDataStore::collectChangedTables(
    uint64_t& key, uint32_t& size, std::unordered_set<int64_t>& seen, std::vector<ChangedTable>& changed, int& height)
{
    height = -1;
    const int64_t tableKey = static_cast<int64_t>(key);
    const auto cached = tableCache.find(tableKey);
    if (cached == tableCache.end())
        return {};
    // In a sound tree every table has one parent; a second way to reach one is damage.
    if (!seen.insert(tableKey).second)
        return Failure { tooDeepText };
    height = 0;
    Result<void> collected;
    cached->second.forEachEntry([&](HashTableEntry& entry) {
        if (!collected || entry.type != HashTableEntry::typeSubTable)
            return;
        int childHeight = -1;
        collected = collectChangedTables(entry.pos, entry.size, seen, changed, childHeight);
        height = std::max(height, childHeight + 1);
    });
    if (!collected)
        return collected;
    changed.push_back({ &cached->second, &key, &size, height });
    return {};
}

Result<void> AtomicDataStore::writeHashTables(uint64_t& rootKey, uint32_t& rootSize)
{
    // A table's bytes hold the places of its changed sub-tables, so it is written after them. The
    // tables of one height (the longest way down to a table without changed sub-tables) do not
    // depend on one another: they compress side by side, then go to the file one by one.
    std::vector<ChangedTable> changed;
    std::unordered_set<int64_t> seen;
    int rootHeight = -1;
    if (Result<void> step = collectChangedTables(rootKey, rootSize, seen, changed, rootHeight); !step)
        return step;
    AsyncPool* const pool = compressionPoolChosen ? compressionPool : findProcessPool();
    using Segments = TableStreams::Segments;
    constexpr uint32_t slotsPerSegment = TableStreams::segmentBytes / HashTableEntry::encodedSize;
    std::vector<ChangedTable*> level;
    // A table of many entries (the root of a large store) is dense: encoded whole, kept for reads,
    // and its segments kept compressed, so that later commits that change a few of its entries
    // compress only those. A table of few entries (most often two names that met at one slot of
    // the table above) is only its segments that hold entries; the others are the zero segment,
    // whose stream is made once. Encoding and compressing the hundreds of such tables of a large
    // commit whole cost several times more, most of it in first touches of fresh memory.
    std::vector<Bytes> encoded;
    std::vector<size_t> denseIndices;
    std::vector<size_t> sparseIndices;
    std::vector<Segments> denseSegments;
    std::vector<Segments> sparseSegments;
    std::vector<std::array<uint8_t, TableStreams::segmentBytes>> sparseBytes;
    std::vector<Bytes> denseStreams;
    std::vector<Bytes> sparseStreams;
    std::vector<std::span<const uint8_t>> streams;
    for (int height = 0; height <= rootHeight; ++height) {
        level.clear();
        for (ChangedTable& table : changed) {
            if (table.height == height)
                level.push_back(&table);
        }
        denseIndices.clear();
        sparseIndices.clear();
        for (size_t index = 0; index < level.size(); ++index)
            (level[index]->table->countEntries() >= denseTableEntries ? denseIndices : sparseIndices).push_back(index);

        encoded.resize(denseIndices.size());
        denseSegments.resize(denseIndices.size());
        for (size_t dense = 0; dense < denseIndices.size(); ++dense) {
            level[denseIndices[dense]]->table->encodeInto(encoded[dense]);
            for (size_t segment = 0; segment < TableStreams::segmentsPerTable; ++segment)
                denseSegments[dense][segment] = encoded[dense].data() + segment * TableStreams::segmentBytes;
        }
        tableStreams.make(denseSegments, pool, denseStreams, TableStreams::Keep::Yes);

        // Room for every segment first, since the segments point into it: at most one for each
        // entry, and one more that a segment without entries is encoded into and left.
        size_t segmentsWithEntries = 0;
        for (const size_t index : sparseIndices)
            segmentsWithEntries += level[index]->table->countEntries();
        sparseBytes.resize(std::max(sparseBytes.size(), segmentsWithEntries + 1));
        sparseSegments.resize(sparseIndices.size());
        size_t used = 0;
        for (size_t sparse = 0; sparse < sparseIndices.size(); ++sparse) {
            const MutableTable& table = *level[sparseIndices[sparse]]->table;
            for (uint32_t segment = 0; segment < TableStreams::segmentsPerTable; ++segment) {
                uint8_t* const bytes = sparseBytes[used].data();
                const bool any = table.encodeSlotsInto(segment * slotsPerSegment, slotsPerSegment, bytes);
                sparseSegments[sparse][segment] = any ? bytes : TableStreams::zeroSegment;
                used += any;
            }
        }
        tableStreams.make(sparseSegments, pool, sparseStreams, TableStreams::Keep::No);

        streams.assign(level.size(), {});
        for (size_t dense = 0; dense < denseIndices.size(); ++dense)
            streams[denseIndices[dense]] = denseStreams[dense];
        for (size_t sparse = 0; sparse < sparseIndices.size(); ++sparse)
            streams[sparseIndices[sparse]] = sparseStreams[sparse];
        for (size_t index = 0; index < level.size(); ++index) {
            if (Result<void> step = placeHashTable(*level[index]->key, *level[index]->size, streams[index]); !step)
                return step;
        }
        for (size_t dense = 0; dense < denseIndices.size(); ++dense) {
            const ChangedTable& table = *level[denseIndices[dense]];
            writtenTables.push_back(
                { *table.key, *table.size, std::make_shared<const Bytes>(std::move(encoded[dense])) });
        }
        // The pending writes take the streams where they lie, in this level's streams.
        if (!flushWrites())
            return Failure { ioErrorText("Failed to write a hash table to $+") };
    }
    return {};
}

Result<void> AtomicDataStore::placeHashTable(uint64_t& key, uint32_t& size, std::span<const uint8_t> compressed)
{
    if (static_cast<int64_t>(key) >= 0) {
        if (size == 0)
            return Failure { "AtomicDataStore::writeHashTable: original size is 0" };
        if (Result<void> step = releaseRegion({ key, size }); !step)
            return step;
    }
    if (compressed.empty())
        crash("Sanity check failed: size is 0 for compressed data");
    const auto pos = allocStorageRegion(compressed.size());
    if (!pos)
        return Failure { "Failed to find any storage region in this world file!" };
    if (!writeAt(*pos, compressed.data(), compressed.size()))
        return Failure { ioErrorText("Failed to write a hash table to $+") };
    key = *pos;
    size = static_cast<uint32_t>(compressed.size());
    return {};
}

} // namespace quarrytide
