#pragma once
// What the sources of the atomic data store share beside its public header: the texts, limits
// and region arithmetic that several of its parts use, and the table walk that commits and checks
// both run. Only storage/AtomicDataStore*.cpp include this; everything else sees AtomicDataStore.h.

#include <cstdint>

#include "storage/AtomicDataStore.h"
#include "storage/Serialization.h"

namespace quarrytide {

inline const char* const tooDeepText = "The hash tables of this world file nest too deeply or form a cycle.";

// Whether [firstPos, firstPos + firstSize) and [secondPos, secondPos + secondSize) share a byte,
// without overflow for positions near the end of the 64-bit range.
inline bool regionsOverlap(uint64_t firstPos, uint64_t firstSize, uint64_t secondPos, uint64_t secondSize)
{
    if (firstSize == 0 || secondSize == 0)
        return false;
    return firstPos < secondPos ? secondPos - firstPos < firstSize : firstPos - secondPos < secondSize;
}

// Below this much data in all, a commit's files compress on the committing thread: waking workers
// costs more than they would save.
inline constexpr uint64_t parallelCompressionThreshold = 32 << 10;

// True when the two regions share a byte; sizes rather than ends, so the open-ended tail region,
// whose end wraps to 0, compares correctly. Empty regions share nothing.
inline bool regionsOverlap(const AtomicDataStore::Region& first, const AtomicDataStore::Region& second)
{
    return regionsOverlap(first.pos, first.size, second.pos, second.size);
}

template <typename T> T decodeInt(const uint8_t* bytes)
{
    T value {};
    IntSerialCodec<T>::decode(bytes, sizeof(T), value);
    return value;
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

} // namespace quarrytide
