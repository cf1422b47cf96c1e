// The damage checks of the store: the free region table against the file and the regions in use,
// and, before a commit allocates anything, every table and file on the commit's paths against free
// space, so that a damaged table never makes a commit write over live data.

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Format.h"
#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

namespace {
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

// Whether the sub-table or file that the entry references lies outside free space; fails when it
// does not.
Result<void> checkEntryAgainstFreeSpace(
    const AtomicDataStore::HashTableEntry& entry, const std::vector<AtomicDataStore::Region>& sortedFree)
{
    using Entry = AtomicDataStore::HashTableEntry;
    AtomicDataStore::Region used { entry.pos, 0 };
    if (entry.type == Entry::typeSubTable)
        used.size = entry.size;
    else if (entry.type == Entry::typeFile)
        used.size = uint64_t(entry.nameLength) + entry.size;
    if (overlapsFreeSpace(sortedFree, used))
        return Failure { formatString(
            "The world file's free region table is damaged: free space overlaps the stored data at $+.", entry.pos) };
    return {};
}
} // namespace

Result<void> AtomicDataStore::checkFreeRegionTable(
    FileIO& file, std::vector<Region> regions, const std::vector<Region>& inUse)
{
    const char* const prefix = "The world file's free region table is damaged: ";
    regions = sortedByPosition(std::move(regions));
    uint64_t furthest = dataAreaOffset;
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& region = regions[i];
        if (region.pos < dataAreaOffset)
            return Failure { formatString("$+the free region at $+ lies in the file's header.", prefix, region.pos) };
        const bool isTail = region.size == uint64_t(0) - region.pos;
        if (!isTail && region.size > UINT64_MAX - region.pos)
            return Failure { formatString(
                "$+the free region at $+ runs past the end of any file.", prefix, region.pos) };
        furthest = std::max(furthest, isTail ? region.pos : region.pos + region.size);
        if (i + 1 < regions.size() && regionsOverlap(region, regions[i + 1]))
            return Failure { formatString(
                "$+the free regions at $+ and $+ overlap.", prefix, region.pos, regions[i + 1].pos) };
        for (const Region& used : inUse) {
            if (regionsOverlap(region, used))
                return Failure { formatString(
                    "$+the free region at $+ overlaps the table at $+.", prefix, region.pos, used.pos) };
        }
    }
    // Space the file does not hold yet is free only in the open-ended tail.
    uint8_t lastByte = 0;
    if (!file.read(furthest - 1, &lastByte, 1))
        return Failure { formatString("$+a free region lies beyond the end of the file.", prefix) };
    return {};
}

Result<void> AtomicDataStore::checkCommitSpace(const std::vector<PreparedFile>& files)
{
    // A damaged free region table would make this commit write over what the durable version
    // holds. Before the first allocation, check the table itself and every table and file that the
    // tables on this commit's paths reference; those paths are all that the placement reads.
    std::vector<Region> inUse = releasedRegions;
    inUse.push_back({ rootTablePos, rootTableSize });
    if (Result<void> checked = checkFreeRegionTable(file, freeRegions, inUse); !checked)
        return checked;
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
            if (Result<void> step = getMutableHashTable(key, size, table); !step)
                return step;
            if (firstVisit) {
                Result<void> outside;
                table->forEachEntry([&](const HashTableEntry& entry) {
                    if (outside)
                        outside = checkEntryAgainstFreeSpace(entry, sortedFree);
                });
                if (!outside)
                    return outside;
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

} // namespace quarrytide
