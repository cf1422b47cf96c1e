#pragma once
// A hash of block and chunk positions for unordered containers keyed by glm::ivec3.

#include <cstddef>
#include <cstdint>
#include <functional>

#include <glm/vec3.hpp>

namespace quarrytide {

struct PositionHash {
    size_t operator()(glm::ivec3 pos) const
    {
        return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(pos.x)) * 0x9E3779B97F4A7C15ull)
            ^ (static_cast<uint64_t>(static_cast<uint32_t>(pos.y)) << 21)
            ^ (static_cast<uint64_t>(static_cast<uint32_t>(pos.z)) << 42) ^ static_cast<uint32_t>(pos.z));
    }
};

}  // namespace quarrytide
