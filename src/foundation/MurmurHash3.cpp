/*
 * Folds bytes into the running hash, whole 4-byte blocks first and the remainder through
 * processTail, and counts them for digest.
 */
#include "foundation/MurmurHash3.h"

#include <bit>

namespace quarrytide {

void MurmurHash3::feed(const uint8_t* data, uint64_t size)
{
    const uint64_t blocks = size / 4;
    for (uint64_t i = 0; i < blocks; ++i) {
        const uint8_t* block = data + 4 * i;
        // Built byte by byte, so neither the machine's byte order nor data's alignment matters.
        const uint32_t k = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8
            | static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24;
        hash ^= mixConstants(k);
        hash = std::rotl(hash, 13) * 5 + 0xE6546B64u;
    }
    if (size % 4 != 0)
        processTail(data + 4 * blocks, size % 4);
    length += static_cast<uint32_t>(size);
}

void MurmurHash3::processTail(const uint8_t* tail, uint64_t size)
{
    uint32_t k = 0;
    // Goes from the last byte down: 01 02 03 gives k = 0x030201.
    for (uint64_t i = size; i-- > 0;)
        k = (k << 8) | tail[i];
    hash ^= mixConstants(k);
}

} // namespace quarrytide
