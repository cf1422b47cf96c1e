#pragma once
// The metal of a capsule, which decides the fluids it may carry: a capsule holds a fluid when its
// tier is at least the fluid's capsule tier.

#include <cstdint>

namespace quarrytide {

enum class CapsuleTier : uint32_t {
    Tin = 0,
    Lead = 1,
};

} // namespace quarrytide
