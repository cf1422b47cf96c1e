#pragma once
// The first stage of survival generation: for every column the surface height, four climate
// values and the four block kinds of the column, computed a region of 256 x 256 columns at a
// time on first use; generate writes a chunk's surface layers from them. The tunnel stage and
// the decorations read cells too.
//
// The region cache is bounded: a region takes 2.25 MiB, and a walk over a large area (the
// developer tool's terrain dump covers 1,024 regions) would otherwise keep gigabytes. Grids are
// handed out shared, so evicting the least recently used region never pulls one from under a
// reader; a region asked for again is computed again, to the same cells.
//
// Any thread may call gridAt, getCell, getTopZ and generate at once. A region is computed by
// the first thread that asks for it, outside the cache's exclusive lock: others asking for the
// same region wait for that one computation, others asking for any other region do not.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "worldgen/GeneratorNode.h"
#include "worldgen/Perlin2D.h"

namespace quarrytide {

class Chunk;
class SurvivalWorldGenerator;

class TerrainGenerator {
public:
    // The terrain of one column; 36 bytes, read with that stride by the developer tool.
    struct Cell {
        int32_t height = 0; // z of the column's top block
        float temperature = 0.0f;
        float humidity = 0.0f;
        float vegetation = 0.0f;
        float roughness = 0.0f;
        int32_t top = 0; // block id of the top block
        int32_t filler = 0; // block id from below the top down to z = 0
        int32_t underwaterTop = 0; // block id of the top block when it lies below z = -1
        int32_t fluid = 0; // block id above the top up to z = -1

        bool operator==(const Cell&) const = default;
    };
    static_assert(sizeof(Cell) == 36);

    static constexpr int regionSize = 256;
    // Regions kept at most: a few hundred chunks' neighbourhoods on every worker, 144 MiB.
    static constexpr size_t defaultCachedRegions = 64;
    // The cells of one region, index (y - y0) * 256 + (x - x0).
    using TerrainGrid = std::vector<Cell>;

    explicit TerrainGenerator(SurvivalWorldGenerator& generator);
    TerrainGenerator(const TerrainGenerator&) = delete;
    TerrainGenerator& operator=(const TerrainGenerator&) = delete;

    // The grid of the region with that origin (both multiples of 256), computed on first use
    // and cached; the grid lives as long as any holder, even once evicted.
    std::shared_ptr<TerrainGrid> gridAt(int x0, int y0);
    Cell getCell(int x, int y);
    int getTopZ(int x, int y) { return getCell(x, y).height; }
    // The heights of the columns x0 to x0 + width - 1, y0 to y0 + depth - 1 into out[dx * depth +
    // dy], taking each region's grid once rather than once per column. A column beyond the 32-bit
    // integers (the rectangle around a chunk at their ends) has no ground: its entry is the
    // largest int, which no height limit takes.
    void readTops(int64_t x0, int64_t y0, int width, int depth, int* out);

    // Writes the surface layers of a chunk whose origin z is -16 or above.
    void generate(Chunk& chunk);
    // Fills the cells of the region with that origin.
    void computeGridAt(TerrainGrid& grid, int x0, int y0);

    // Terrace shaping: whole multiples of step map to themselves; in between, a power above 1
    // flattens each step toward its whole part and one below 1 steepens it.
    static float erode(float value, float power, float step);

    // How many regions have been computed so far, recomputations of evicted ones included.
    uint64_t getComputedRegionCount() const { return computedRegions.load(); }
    size_t getCachedRegionCount() const;
    // How many regions the cache keeps from now on (defaultCachedRegions unless changed).
    void setCacheLimit(size_t regions) { cachedRegions.store(regions); }
    // Drops every cached region (holders keep theirs), for measurements from a cold cache.
    void clearCache();

private:
    struct Region {
        std::once_flag computed;
        std::shared_ptr<TerrainGrid> grid;
        std::atomic<uint64_t> lastUse { 0 };
    };
    struct BlockIds {
        int32_t grass, dirt, clay, water, stone, limestone, basalt, granite, sand;
    };
    class ColumnSampler;

    Cell computeCell(const ColumnSampler& sampler, int x, int y) const;
    void applyBlockRules(Cell& cell, float exponent1, float exponent2) const;
    void writeNoiseDumps();

    const GeneratorNode node;
    const BlockIds blockIds;
    Perlin2D temperatureNoise;
    Perlin2D humidityNoise;
    Perlin2D vegetationNoise;
    Perlin2D roughnessNoise;
    Perlin2D exponentNoise1;
    Perlin2D exponentNoise2;
    Perlin2D heightNoise;
    Perlin2D jitterNoise;

    // Drops the least recently used region but the one just added; false when there is none.
    bool evictLeastRecentlyUsed();

    std::atomic<size_t> cachedRegions { defaultCachedRegions };
    mutable std::shared_mutex regionLock;
    std::unordered_map<uint64_t, std::shared_ptr<Region>> regions;
    std::atomic<uint64_t> useClock { 1 };
    std::atomic<uint64_t> computedRegions { 0 };
};

} // namespace quarrytide
