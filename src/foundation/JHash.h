#pragma once
// A 32-bit integer mixer (all arithmetic modulo 2^32) for terrain, underground generation and
// the block atlas's voxel frames.

#include <cstdint>

namespace quarrytide {

constexpr uint32_t jhash(uint32_t x)
{
    uint32_t a = x + (x << 10);
    a ^= a >> 6;
    a += a << 3;
    a ^= a >> 11;
    a += a << 15;
    return a;
}

} // namespace quarrytide
