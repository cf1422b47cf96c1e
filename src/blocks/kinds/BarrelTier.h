#pragma once
// The metal of a barrel, which decides the fluids it may store: a barrel holds a fluid when its
// tier is at least the fluid's barrel tier.

#include <cstdint>

namespace quarrytide {

enum class BarrelTier : uint32_t {
    Wooden = 0,
    Steel = 1,
    Lead = 2,
};

} // namespace quarrytide
