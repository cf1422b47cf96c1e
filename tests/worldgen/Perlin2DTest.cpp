/*
 * Checks gradient noise on a square lattice whose spacing is 32 shifted left by the octave. A
 * sample blends the vectors of its cell's four corners, and each corner's angle is drawn from the
 * node once and then cached. Fractal sums and prebuilt lattices must agree with plain samples to
 * the last bit, so most comparisons are exact.
 */
#include "worldgen/Perlin2D.h"

#include <gtest/gtest.h>

namespace quarrytide {

TEST(Perlin2D, LatticeCornersAreZeroAndAnglesAreCachedOnce)
{
    Perlin2D noise(GeneratorNode(77));
    for (uint32_t octave = 0; octave < 4; ++octave) {
        const int spacing = 32 << octave;
        // On a corner the offset to that corner is zero and the other three have no weight, so the
        // result is exactly zero whatever the angles are.
        for (const int x : { 0, spacing, -spacing, 5 * spacing })
            EXPECT_EQ(noise.sample(x, -3 * spacing, octave), 0.0f) << octave << " " << x;
    }

    Perlin2D fresh(GeneratorNode(77));
    const float angle = fresh.getAngleAt(uint32_t(-64), 96, 2);
    EXPECT_EQ(fresh.getCachedAngleCount(), 1u);
    EXPECT_EQ(fresh.getAngleAt(uint32_t(-64), 96, 2), angle);
    EXPECT_EQ(fresh.getCachedAngleCount(), 1u);
    EXPECT_GE(angle, 0.0f);
    EXPECT_LE(angle, 6.28f);
    // The cache key is x in the high half, y or octave in the low: the angle is drawn from it.
    const uint64_t key = uint64_t(uint32_t(-64)) << 32 | 96 | 2;
    // The low 16 bits of the value are scaled so that 0xFFFF gives 6.28. The division is done in
    // double and narrowed last, which the exact comparison relies on.
    EXPECT_EQ(angle, static_cast<float>(static_cast<double>(GeneratorNode(77)[key] & 0xFFFF) * 6.28 / 65535.0));
}

TEST(Perlin2D, NegativeColumnsRoundDownToTheirCorner)
{
    Perlin2D noise(GeneratorNode(3));
    // x = -1 at octave 0 lies in the cell from x -32 to 0 at fraction 31/32.
    const float fx = 31.0f / 32.0f;
    const float fy = 5.0f / 32.0f;
    const float a00 = noise.getAngleAt(uint32_t(-32), 0, 0);
    const float a10 = noise.getAngleAt(0, 0, 0);
    const float a01 = noise.getAngleAt(uint32_t(-32), 32, 0);
    const float a11 = noise.getAngleAt(0, 32, 0);
    // Blends along x on both edges first, then along y; another order could round differently and
    // fail the exact comparison.
    const float expected = Perlin2D::interpolate(Perlin2D::interpolate(Perlin2D::evaluateVector(-fx, -fy, a00),
                                                     Perlin2D::evaluateVector(1.0f - fx, -fy, a10), fx),
        Perlin2D::interpolate(
            Perlin2D::evaluateVector(-fx, 1.0f - fy, a01), Perlin2D::evaluateVector(1.0f - fx, 1.0f - fy, a11), fx),
        fy);
    EXPECT_EQ(noise.sample(-1, 5, 0), expected);
    // Still four after sampling: the sample used just the corners fetched above. Rounding -1
    // towards zero would have brought in corners at x 32.
    EXPECT_EQ(noise.getCachedAngleCount(), 4u);
}

TEST(Perlin2D, FractalSumsOctavesByPersistence)
{
    Perlin2D noise(GeneratorNode(9));
    EXPECT_EQ(noise.sampleFractal(13, -70, 0, 2.0f, 3.0f), 0.0f);
    EXPECT_EQ(noise.sampleFractal(13, -70, 1, 2.0f, 3.0f), noise.sample(13, -70, 0) * 2.0f);
    // The weight starts at 2 and is multiplied by 3 for each further octave, hence 2 and 6.
    const float twoOctaves = noise.sample(13, -70, 0) * 2.0f + noise.sample(13, -70, 1) * 6.0f;
    EXPECT_EQ(noise.sampleFractal(13, -70, 2, 2.0f, 3.0f), twoOctaves);
}

TEST(Perlin2D, InterpolationIsExactAtItsEnds)
{
    EXPECT_EQ(Perlin2D::interpolate(0.3f, 0.7f, 0.0f), 0.3f);
    EXPECT_EQ(Perlin2D::interpolate(0.3f, 0.7f, 1.0f), 0.7f);
    EXPECT_FLOAT_EQ(Perlin2D::interpolate(-0.2f, 0.6f, 0.5f), 0.2f);
    // Close to the end the result must not overshoot it.
    EXPECT_LE(Perlin2D::interpolate(0.1f, 0.9f, 0.9999f), 0.9f);
}

TEST(Perlin2D, LatticeGivesTheSameFloatsAsSampling)
{
    Perlin2D noise(GeneratorNode(1234));
    // A separate instance, so the reference draws its own angles instead of reading those cached
    // by the lattice.
    Perlin2D reference(GeneratorNode(1234));
    // At octave 0 the area spans several cells; at 5 and 6 it lies inside one.
    for (const uint32_t octave : { 0u, 1u, 5u, 6u }) {
        const Perlin2D::Lattice lattice = noise.makeLattice(-300, 17, 90, 70, octave);
        for (int x = -300; x < -210; x += 7) {
            for (int y = 17; y < 87; y += 3)
                ASSERT_EQ(lattice.sample(x, y), reference.sample(x, y, octave)) << octave << " " << x << " " << y;
        }
        // The last column and row of the 90 x 70 area; steps of 7 stop at x -216.
        EXPECT_EQ(lattice.sample(-211, 86), reference.sample(-211, 86, octave));
    }
}

} // namespace quarrytide
