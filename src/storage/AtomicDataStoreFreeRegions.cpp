// The free region table: its records, taking room for a commit's writes from it, giving back the
// regions that a new version stops using, and writing the merged table that a commit makes durable.

#include <algorithm>

#include "foundation/Log.h"
#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

namespace {
const char* const damagedSpaceText = "The world file is damaged: a stored table or file overlaps free space.";
} // namespace

AtomicDataStore::Region AtomicDataStore::Region::decode(const uint8_t* bytes)
{
    return Region { decodeInt<uint64_t>(bytes), decodeInt<uint64_t>(bytes + 8) };
}

void AtomicDataStore::Region::encode(std::vector<uint8_t>& out) const { serializeInto(out, pos, size); }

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

Result<void> AtomicDataStore::releaseRegion(const Region& region)
{
    // A table or descriptor of the durable version never overlaps free space; one that does has a
    // damaged size or position, and freeing it would let later commits overwrite live data.
    for (const Region& free : freeRegions) {
        if (regionsOverlap(region, free))
            return Failure { damagedSpaceText };
    }
    releasedRegions.push_back(region);
    return {};
}

Result<void> AtomicDataStore::writeFreeRegionTable(Region& tableRegion)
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
        return Failure { "Failed to find any storage region in this world file!" };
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
        return Failure { ioErrorText("Failed to write the free region table to $+") };
    if (!syncFile())
        return Failure { ioErrorText("Failed to sync $+") };
    return {};
}

} // namespace quarrytide
