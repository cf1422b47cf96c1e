/*
 * Pins the numeric helpers to exact results: floats are compared for equality, not within a
 * tolerance, so a change in rounding or in the order of operations shows up. The smooth
 * interpolation is the plain one with both coordinates passed through smoothstep first. The
 * integer line helper is checked for rounding and for products wider than 32 bits.
 */
#include "foundation/NumericHelpers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "foundation/Format.h"

namespace quarrytide {

TEST(NumericHelpers, Interpolate2DAtCornersAndCentre)
{
    // The corner values run (0,0), (1,0), (0,1), (1,1), which makes the surface x + 2y: the centre
    // is 0.5 + 1 = 1.5.
    EXPECT_EQ(interpolate2D(0, 1, 2, 3, 0, 0), 0.0f);
    EXPECT_EQ(interpolate2D(0, 1, 2, 3, 1, 0), 1.0f);
    EXPECT_EQ(interpolate2D(0, 1, 2, 3, 0, 1), 2.0f);
    EXPECT_EQ(interpolate2D(0, 1, 2, 3, 1, 1), 3.0f);
    EXPECT_EQ(interpolate2D(0, 1, 2, 3, 0.5f, 0.5f), 1.5f);
    // Not clamped: extrapolates beyond the square.
    EXPECT_EQ(interpolate2D(0, 1, 2, 3, 2, 0), 2.0f);
    EXPECT_EQ(interpolate2D(0, 1, 2, 3, 0, -1), -2.0f);
}

TEST(NumericHelpers, SmoothInterpolationMeetsPlainOnlyAtHalves)
{
    for (const float x : { 0.0f, 0.5f, 1.0f })
        for (const float y : { 0.0f, 0.5f, 1.0f })
            EXPECT_EQ(interpolate2DSmooth(0, 1, 2, 3, x, y), interpolate2D(0, 1, 2, 3, x, y)) << x << ", " << y;
    // Smoothed, the point gives 0.103515625 + 2 * 0.896484375 = 1.896484375; plain, it gives 0.25
    // + 1.5 = 1.75.
    EXPECT_NE(interpolate2DSmooth(0, 1, 2, 3, 0.25f, 0.75f), interpolate2D(0, 1, 2, 3, 0.25f, 0.75f));
    EXPECT_EQ(interpolate2DSmooth(0, 1, 2, 3, 0.25f, 0), 0.103515625f);
}

TEST(NumericHelpers, SmoothstepExactValues)
{
    EXPECT_EQ(smoothstep(0), 0.0f);
    EXPECT_EQ(smoothstep(0.5f), 0.5f);
    EXPECT_EQ(smoothstep(1), 1.0f);
    // The curve is 6t^5 - 15t^4 + 10t^3. At 0.25 that is 0.005859375 - 0.05859375 + 0.15625 =
    // 0.103515625, which a float holds exactly.
    EXPECT_EQ(smoothstep(0.25f), 0.103515625f);
    EXPECT_EQ(smoothstep(0.75f), 0.896484375f);
    // Not clamped.
    EXPECT_EQ(smoothstep(2), 32.0f);
    // The terms are added in their written order; a factored form would round these differently.
    const std::pair<uint32_t, uint32_t> pinned[] = { { 0x3a83126f, 0x322b8a87 }, { 0x3c03126f, 0x36a9be65 },
        { 0x3c449ba6, 0x378e5bc6 }, { 0x3cbc6a7f, 0x38f6703e } };
    // Inputs and outputs are given as bit patterns, so a difference in the last bit fails and no
    // decimal conversion blurs it.
    for (const auto& [input, output] : pinned)
        EXPECT_EQ(std::bit_cast<uint32_t>(smoothstep(std::bit_cast<float>(input))), output) << std::hex << input;
}

TEST(NumericHelpers, UnormFromBitsUsesTheLow23Bits)
{
    EXPECT_EQ(unormFromBits(0), 0.0f);
    // The largest result is 0x7FFFFF / 2^23, one step of 2^-23 short of 1, so 1 itself is never
    // returned.
    EXPECT_EQ(unormFromBits(0x7FFFFF), 1.0f - std::ldexp(1.0f, -23));
    EXPECT_EQ(unormFromBits(0x400000), 0.5f);
    EXPECT_EQ(unormFromBits(1), std::ldexp(1.0f, -23));
    // These values have bits set only above the low 23, so they must all read as zero.
    for (const uint32_t bits : { 0x800000u, 0x80000000u, 0xFF800000u, 0x3F800000u })
        EXPECT_EQ(unormFromBits(bits), 0.0f) << bits;
    EXPECT_EQ(unormFromBits(0xFFFFFFFF), unormFromBits(0x7FFFFF));
}

TEST(NumericHelpers, InterpolateLineTruncatesTowardZero)
{
    // The last argument names the axis the position lies on: 0 gives x and finds y = 4 * 5 / 10 =
    // 2, while 1 in the next line gives y and finds x = 3 * 10 / 5 = 6.
    EXPECT_EQ(interpolateLine({ 0, 0 }, { 10, 5 }, 4, 0), glm::ivec2(4, 2));
    EXPECT_EQ(interpolateLine({ 0, 0 }, { 10, 5 }, 3, 1), glm::ivec2(6, 3));
    // 3 * -5 / 10 is -1.5, which becomes -1; rounding down would give -2.
    EXPECT_EQ(interpolateLine({ 0, 0 }, { 10, -5 }, 3, 0), glm::ivec2(3, -1));
    EXPECT_EQ(interpolateLine({ 2, 1 }, { -4, 7 }, -1, 0), glm::ivec2(-1, 4));
    // The product comes before the division: 3 * 2 / 4 is 1, not 3 * (2 / 4) = 0.
    EXPECT_EQ(interpolateLine({ 0, 0 }, { 4, 2 }, 3, 0), glm::ivec2(3, 1));
    // Points far apart: the product of the differences does not fit 32 bits.
    EXPECT_EQ(interpolateLine({ 100000, 100000 }, { 0, 0 }, 29, 0), glm::ivec2(29, 29));
    // The product is 3000000 * -5000 = -15000000000; divided by 4000000 it is -3750, and added to
    // the starting 3000 it gives -750.
    EXPECT_EQ(interpolateLine({ -2000000, 3000 }, { 2000000, -2000 }, 1000000, 0), glm::ivec2(1000000, -750));
}

TEST(NumericHelpers, FloatVec3Output)
{
    const auto text = [](const glm::vec3& vector) {
        std::ostringstream stream;
        stream << vector;
        return stream.str();
    };
    EXPECT_EQ(text({ 1, 2.5f, -3 }), "(1, 2.5, -3)");
    EXPECT_EQ(text({ 0.1f, 1234567.0f, 1e-7f }), "(0.1, 1.23457e+06, 1e-07)");
}

} // namespace quarrytide
