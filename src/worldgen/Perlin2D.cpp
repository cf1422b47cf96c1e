/*
 * Computes noise by rounding a column down to its lattice corner, fetching the gradients of the
 * four corners around it and blending them in blendCorners. Perlin2D::sample fetches the angles
 * through the shared cache on each call. makeLattice fetches them once for a whole rectangle, and
 * Lattice::sample then only indexes the copy, without a lock. The cache is the only state that
 * changes, and its lock guards each access.
 */
#include "worldgen/Perlin2D.h"

#include <cmath>
#include <mutex>

#include "foundation/NumericHelpers.h"

namespace quarrytide {

namespace {
// A power of two for octaves 0 to 26, such as 256 for octave 3; the masks in fractionOf and
// cornerOf depend on that.
uint32_t spacingOf(uint32_t octave) { return 32u << (octave % 32); }

// Both the cached and the lattice path end here, so they round alike.
float blendCorners(const Perlin2D::Gradient (&corners)[4], float fx, float fy)
{
    float contributions[4];
    for (int corner = 0; corner < 4; ++corner) {
        const float cx = static_cast<float>(corner & 1);
        const float cy = static_cast<float>(corner >> 1);
        // Bit 0 of the index selects the x side and bit 1 the y side. The offset runs from the
        // sample to the corner, so it is zero when the sample lies on that corner.
        contributions[corner] = corners[corner].sine * (cx - fx) + corners[corner].cosine * (cy - fy);
    }
    const float u = smoothstep(fx);
    const float v = smoothstep(fy);
    return std::lerp(
        std::lerp(contributions[0], contributions[1], u), std::lerp(contributions[2], contributions[3], u), v);
}

Perlin2D::Gradient gradientOf(float angle) { return { std::sin(angle), std::cos(angle) }; }

float fractionOf(int coordinate, uint32_t spacing)
{
    return static_cast<float>(static_cast<uint32_t>(coordinate) & (spacing - 1)) / static_cast<float>(spacing);
}

// Masking rounds toward negative infinity, where a division would round toward zero: at spacing
// 32, column -1 belongs to corner -32 with fraction 31/32, so the noise continues evenly across
// zero.
int cornerOf(int coordinate, uint32_t spacing)
{
    return static_cast<int>(static_cast<uint32_t>(coordinate) & (0u - spacing));
}
} // namespace

Perlin2D::Perlin2D(GeneratorNode node)
    : node(node)
{
}

float Perlin2D::getAngleAt(uint32_t x, uint32_t y, uint32_t octave)
{
    // Corner coordinates are multiples of at least 32, so the low five bits of y are free to hold
    // an octave up to 31 without two corners sharing a key.
    const uint64_t key = static_cast<uint64_t>(x) << 32 | y | octave;
    {
        std::shared_lock lock(angleCacheLock);
        const auto found = angleCache.find(key);
        if (found != angleCache.end())
            return found->second;
    }
    // Computed outside the lock: two threads that miss together compute the same float.
    const float angle = static_cast<float>(static_cast<double>(node[key] & 0xFFFF) * 6.28 / 65535.0);
    std::unique_lock lock(angleCacheLock);
    // If another thread stored the key first, emplace leaves that entry as it is.
    angleCache.emplace(key, angle);
    return angle;
}

float Perlin2D::evaluateVector(float dx, float dy, float angle) { return std::cos(angle) * dy + std::sin(angle) * dx; }

float Perlin2D::interpolate(float a, float b, float t) { return std::lerp(a, b, smoothstep(t)); }

float Perlin2D::sample(int x, int y, uint32_t octave)
{
    const uint32_t spacing = spacingOf(octave);
    const uint32_t x0 = static_cast<uint32_t>(cornerOf(x, spacing));
    const uint32_t y0 = static_cast<uint32_t>(cornerOf(y, spacing));
    Gradient corners[4];
    for (uint32_t corner = 0; corner < 4; ++corner)
        corners[corner] = gradientOf(getAngleAt(x0 + (corner & 1) * spacing, y0 + (corner >> 1) * spacing, octave));
    return blendCorners(corners, fractionOf(x, spacing), fractionOf(y, spacing));
}

// With amplitude 1 and persistence 0.5, three octaves weigh 1, 0.5 and 0.25. Zero or fewer octaves
// give 0.
float Perlin2D::sampleFractal(int x, int y, int octaves, float amplitude, float persistence)
{
    float sum = 0.0f;
    float weight = amplitude;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += sample(x, y, static_cast<uint32_t>(octave)) * weight;
        weight *= persistence;
    }
    return sum;
}

Perlin2D::Lattice Perlin2D::makeLattice(int x0, int y0, int width, int height, uint32_t octave)
{
    const uint32_t spacing = spacingOf(octave);
    Lattice lattice;
    lattice.octave = octave;
    lattice.firstX = cornerOf(x0, spacing);
    lattice.firstY = cornerOf(y0, spacing);
    // The last column and row in 64 bits: a rectangle may end exactly at the largest int.
    const uint32_t lastX
        = static_cast<uint32_t>(cornerOf(static_cast<int>(int64_t(x0) + width - 1), spacing)) + spacing;
    const uint32_t lastY
        = static_cast<uint32_t>(cornerOf(static_cast<int>(int64_t(y0) + height - 1), spacing)) + spacing;
    // One spacing beyond the last column's corner is included, since each sample also needs its
    // far corners. At octave 0, columns -5 to 34 need corners -32, 0, 32 and 64, so four columns.
    const uint32_t columns = (lastX - static_cast<uint32_t>(lattice.firstX)) / spacing + 1;
    const uint32_t rows = (lastY - static_cast<uint32_t>(lattice.firstY)) / spacing + 1;
    lattice.cornersPerRow = static_cast<int>(columns);
    lattice.gradients.reserve(size_t(columns) * rows);
    // Row by row with x running fastest, the layout Lattice::sample indexes.
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t cornerY = static_cast<uint32_t>(lattice.firstY) + row * spacing;
        for (uint32_t column = 0; column < columns; ++column) {
            const uint32_t cornerX = static_cast<uint32_t>(lattice.firstX) + column * spacing;
            lattice.gradients.push_back(gradientOf(getAngleAt(cornerX, cornerY, octave)));
        }
    }
    return lattice;
}

size_t Perlin2D::getCachedAngleCount() const
{
    std::shared_lock lock(angleCacheLock);
    return angleCache.size();
}

float Perlin2D::Lattice::sample(int x, int y) const
{
    const uint32_t spacing = spacingOf(octave);
    const uint32_t column = (static_cast<uint32_t>(cornerOf(x, spacing)) - static_cast<uint32_t>(firstX)) / spacing;
    const uint32_t row = (static_cast<uint32_t>(cornerOf(y, spacing)) - static_cast<uint32_t>(firstY)) / spacing;
    // In a lattice starting at -32 with spacing 32, column 34 has corner 32 and index 2, so
    // indices 2 and 3 are read. Nothing checks the range here.
    const Gradient* bottom = gradients.data() + size_t(row) * cornersPerRow + column;
    const Gradient* top = bottom + cornersPerRow;
    const Gradient corners[4] = { bottom[0], bottom[1], top[0], top[1] };
    return blendCorners(corners, fractionOf(x, spacing), fractionOf(y, spacing));
}

} // namespace quarrytide
