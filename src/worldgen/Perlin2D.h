#pragma once
// Two-dimensional gradient noise over integer column coordinates: a square lattice whose corner
// gradients are angles drawn from a generator node, and a fractal sum over octaves. Octave 0
// has a lattice spacing of 32 columns; each further octave doubles it.
//
// The angle cache may be used from several threads at once (it has its own lock). A Lattice
// copies the gradients of a rectangle once, so that filling a whole terrain region samples
// without touching the cache; both paths give the identical floats.

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "worldgen/GeneratorNode.h"

namespace quarrytide {

class Perlin2D {
public:
    // One corner's gradient (sin angle, cos angle).
    struct Gradient {
        float sine = 0.0f;
        float cosine = 0.0f;
    };

    // The gradients of every lattice corner that samples of a rectangle of columns use.
    class Lattice {
    public:
        // Sampling a column outside the rectangle the lattice was made for is not allowed.
        float sample(int x, int y) const;

    private:
        friend class Perlin2D;
        int firstX = 0;
        int firstY = 0;
        int cornersPerRow = 0;
        uint32_t octave = 0;
        std::vector<Gradient> gradients;
    };

    explicit Perlin2D(GeneratorNode node);

    // The angle of the lattice corner (x, y) of an octave, in [0, 6.28]; x and y are the
    // corner's signed column coordinates as 32-bit patterns. Cached after the first ask.
    float getAngleAt(uint32_t x, uint32_t y, uint32_t octave);
    // The dot product of the gradient (sin angle, cos angle) with (dx, dy).
    static float evaluateVector(float dx, float dy, float angle);
    // Between a and b at the smoothstep of t, exact at both ends.
    static float interpolate(float a, float b, float t);
    // The noise of one octave at a column, in about -1 to 1; 0 at the octave's lattice corners.
    float sample(int x, int y, uint32_t octave);
    // The sum of octaves 0 to octaves - 1, the first weighted by amplitude and each further one
    // by persistence times the previous weight.
    float sampleFractal(int x, int y, int octaves, float amplitude, float persistence);

    // The corners needed by the columns x0 to x0 + width - 1, y0 to y0 + height - 1.
    Lattice makeLattice(int x0, int y0, int width, int height, uint32_t octave);

    size_t getCachedAngleCount() const;

private:
    GeneratorNode node;
    mutable std::shared_mutex angleCacheLock;
    std::unordered_map<uint64_t, float> angleCache;
};

} // namespace quarrytide
