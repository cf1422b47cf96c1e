#pragma once
// The wire form of a whole chunk, which the server sends its clients and the chunk itself writes
// and reads (Chunk::toPayload, fromPayload).

#include <bit>
#include <cstdint>

namespace quarrytide {

namespace Protocol {

// The wire form of a whole chunk: a fixed record of 20492 bytes, integers little-endian. The
// two arrays run in different orders: the id of local position (x, y, z) is element
// x * 256 + y * 16 + z (z fastest), its meta byte is byte x + 16 * y + 256 * z (x fastest).
struct ChunkDataPayload {
    int32_t base[3];
    uint32_t blockIds[4096];
    uint8_t meta[4096];
};

// The record travels as its bytes in memory, which are the wire layout on a little-endian host.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ChunkDataPayload) == 20492);

} // namespace Protocol

} // namespace quarrytide
