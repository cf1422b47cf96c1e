#pragma once
// A hash of block and chunk positions for unordered containers keyed by glm::ivec3.

#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

namespace quarrytide {

struct PositionHash {
    size_t operator()(glm::ivec3 pos) const
    {
        // Each coordinate is folded in by a multiply, so neighbours along any axis spread apart.
        uint64_t h = static_cast<uint32_t>(pos.x);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(pos.y);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(pos.z);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

} // namespace quarrytide
