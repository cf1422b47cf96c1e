#include "foundation/NumericHelpers.h"

#include <bit>

namespace quarrytide {

float interpolate2D(float bottomLeft, float bottomRight, float topLeft, float topRight, float x, float y)
{
    return bottomLeft * (1.0f - x) * (1.0f - y) + bottomRight * x * (1.0f - y) + topLeft * (1.0f - x) * y
        + topRight * x * y;
}

float interpolate2DSmooth(float bottomLeft, float bottomRight, float topLeft, float topRight, float x, float y)
{
    return interpolate2D(bottomLeft, bottomRight, topLeft, topRight, smoothstep(x), smoothstep(y));
}

// Evaluated term by term in this exact order, in single precision: world generation fades its noise
// with it, so the rounding of every step is part of every world's terrain. (A factored form rounds
// differently for many inputs.)
float smoothstep(float t)
{
    const float t3 = t * t * t;
    return t * (6.0f * t3 * t) + (-15.0f * t3 * t) + 10.0f * t3;
}

float unormFromBits(uint32_t bits) { return std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u) - 1.0f; }

glm::ivec2 interpolateLine(const glm::ivec2& a, const glm::ivec2& b, int32_t value, int32_t axis)
{
    // The product of two differences overflows 32 bits for points some 46,000 blocks apart.
    const auto along = [value](int64_t fromA, int64_t fromB, int64_t toA, int64_t toB) {
        return static_cast<int32_t>(toA + (int64_t { value } - fromA) * (toB - toA) / (fromB - fromA));
    };
    if (axis == 0)
        return { value, along(a.x, b.x, a.y, b.y) };
    return { along(a.y, b.y, a.x, b.x), value };
}

} // namespace quarrytide
