#pragma once
// Names with chosen hash paths in a store's table tree, for the store's tests.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "storage/AtomicDataStore.h"

namespace quarrytide {

namespace storeTestNames {
namespace detail {
inline uint32_t inverse(uint32_t odd)
{
    uint32_t x = odd;
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}

inline uint32_t rotateRight(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

// The block whose mixed value is the given one.
inline uint32_t unmix(uint32_t mixed) { return rotateRight(mixed * inverse(0x1B873593u), 15) * inverse(0xCC9E2D51u); }

inline void appendBlock(std::string& name, uint32_t block)
{
    for (int i = 0; i < 4; ++i)
        name += static_cast<char>((block >> (8 * i)) & 0xFF);
}
} // namespace detail

// Two different 8-byte names that leave any MurmurHash3 state in the same state: the first
// blocks differ by a bit that the block step carries to the top bit, the second blocks cancel it.
// Fed any number of times, they meet in the same slot at every depth of the tree.
inline std::pair<std::string, std::string> fullyCollidingNames()
{
    const uint32_t first = 0x6c6c6f63; // "coll"
    const uint32_t second = 0x21656469; // "ide!"
    std::string a;
    std::string b;
    detail::appendBlock(a, first);
    detail::appendBlock(a, second);
    detail::appendBlock(b, detail::unmix(MurmurHash3::mixConstants(first) ^ (1u << 18)));
    detail::appendBlock(b, detail::unmix(MurmurHash3::mixConstants(second) ^ (1u << 31)));
    return { a, b };
}

// Two names of the form prefix + number that share their slot at depth 0 but not at depth 1.
inline std::pair<std::string, std::string> namesCollidingAtRoot(const std::string& prefix)
{
    std::unordered_map<uint32_t, std::string> bySlot;
    for (int i = 0;; ++i) {
        const std::string name = prefix + std::to_string(i);
        const uint32_t slot = AtomicDataStore::slotAtDepth(name, 0);
        const auto [found, inserted] = bySlot.try_emplace(slot, name);
        if (!inserted && AtomicDataStore::slotAtDepth(found->second, 1) != AtomicDataStore::slotAtDepth(name, 1))
            return { found->second, name };
    }
}

} // namespace storeTestNames

} // namespace quarrytide
