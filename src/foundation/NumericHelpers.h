#pragma once
// Small pure numeric functions shared by noise, random values and map drawing. All arithmetic
// is single precision; none keeps state, so any thread may call them. (Debug text prints 3-vectors
// with the output operator of foundation/Format.h.)

#include <cstdint>

#include <glm/vec2.hpp>

namespace quarrytide {

// Bilinear interpolation of the corners (0, 0), (1, 0), (0, 1) and (1, 1); x and y are not clamped.
float interpolate2D(float bottomLeft, float bottomRight, float topLeft, float topRight, float x, float y);
// The same with x and y faded by smoothstep.
float interpolate2DSmooth(float bottomLeft, float bottomRight, float topLeft, float topRight, float x, float y);
// The quintic fade 6t^5 - 15t^4 + 10t^3, not clamped.
float smoothstep(float t);
// A float in [0, 1) in steps of 2^-23 from the low 23 bits of bits.
float unormFromBits(uint32_t bits);
// The point of the line through a and b whose coordinate on axis (0 x, 1 y) is value, in
// integer arithmetic truncating toward zero. a and b must differ on that axis.
glm::ivec2 interpolateLine(const glm::ivec2& a, const glm::ivec2& b, int32_t value, int32_t axis);

} // namespace quarrytide
