#pragma once
// The size of a capsule, which decides how much fluid it holds.

#include <cstdint>

namespace quarrytide {

enum class CapsuleSize : uint32_t {
    Small = 0,
    Large = 1,
};

} // namespace quarrytide
