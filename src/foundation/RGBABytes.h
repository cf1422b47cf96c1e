#pragma once
// One voxel or pixel colour: the bytes r, g, b and a in this order. Read as a little-endian
// 32-bit word, r is the least significant byte and alpha the most significant; alpha 0 is an
// empty voxel.

#include <cstdint>

namespace quarrytide {

struct RGBABytes {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    bool operator==(const RGBABytes&) const = default;
};

static_assert(sizeof(RGBABytes) == 4);

} // namespace quarrytide
