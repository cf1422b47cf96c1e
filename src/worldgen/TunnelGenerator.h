#pragma once
// The tunnel stage of survival generation: winding tunnels, each a chain of spheres along a
// path that starts below z = 0 and turns a little at every step. Tunnels are planned per region
// of 256 x 256 x 256 blocks and rasterised into one bit grid per region on first use; generate
// turns a chunk's set bits into air, sparing the ground under water.
//
// The grid cache is bounded like the terrain's: a grid takes 2 MiB, and a walk across the
// surface meets a new pair of regions every 256 blocks, which would otherwise stay for the
// generator's life. Grids are handed out shared, so evicting the least recently used one never
// pulls it from under a reader; a region asked for again is computed again, to the same bits.
//
// Any thread may call gridAt, isInsideTunnel and generate at once. A new region is computed
// outside the cache's lock, behind the grid's own lock held exclusively, so the cache stays
// free for other regions meanwhile. Lock order: the cache's lock is held only inside gridAt; a
// grid's lock is taken shared only after gridAt returned.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>

#include "worldgen/GeneratorNode.h"

namespace quarrytide {

class Chunk;
class SurvivalWorldGenerator;

class TunnelGenerator {
public:
    static constexpr int regionSize = 256;
    // Grids kept at most, 256 MiB: the chunks that every worker generates at once and their
    // neighbours' regions fit many times over.
    static constexpr size_t defaultCachedRegions = 128;

    // One step of a tunnel.
    struct TunnelSegment {
        double radius = 0.0; // 4 to 9, used while the step lies at z <= -8
        glm::dvec3 turn { 0.0 }; // added at half weight to the heading after the step
    };

    struct Tunnel {
        glm::ivec3 start { 0 };
        glm::dvec3 heading { 0.0 };
        int segmentCount = 0; // 64 to 109
        // Decoded in groups of 8, so up to 112 are filled; the first segmentCount are used.
        std::array<TunnelSegment, 128> segments;
    };

    // The raster of one region: bit z * 65536 + y * 256 + x marks the region-local block
    // (x, y, z) as inside a tunnel. Readers hold lock shared.
    struct CaveGrid {
        CaveGrid();
        bool get(glm::ivec3 local) const;
        void set(glm::ivec3 local, bool value);
        // Sets the bits of the blocks within radius of the centre (region-local coordinates).
        void carveSphere(glm::dvec3 center, double radius);

        std::vector<uint64_t> bits;
        std::shared_mutex lock;
    };

    explicit TunnelGenerator(SurvivalWorldGenerator& generator);
    TunnelGenerator(const TunnelGenerator&) = delete;
    TunnelGenerator& operator=(const TunnelGenerator&) = delete;

    // The heading after a step at world z stepZ. Above z -8 it no longer turns: all three
    // components are taken from its x, not normalised, so the tunnel climbs straight on. Below,
    // the step's turn is added at half weight and the sum normalised.
    static glm::dvec3 nextHeading(glm::dvec3 heading, double stepZ, const glm::dvec3& turn);
    // Eight segments from one 64-bit value into out[0..7].
    static void decodeSegments(TunnelSegment* out, uint64_t bits);
    // Appends the tunnels planned for the region that holds the position.
    void computeTunnelsAt(std::vector<Tunnel>& out, glm::ivec3 position) const;
    // Rasterises every tunnel that can reach the region with that origin.
    void computeGridAt(CaveGrid& grid, int x0, int y0, int z0) const;
    // The region's grid, made on first use and cached; the grid lives as long as any holder,
    // even once evicted. Hold its lock shared while reading the bits.
    std::shared_ptr<CaveGrid> gridAt(int x0, int y0, int z0);

    // Whether a world block lies in a tunnel; above z = 31 no grid is made.
    bool isInsideTunnel(glm::ivec3 position);

    // Answers isInsideTunnel for many positions, keeping the last region's grid and its shared
    // lock between calls, so a pass over nearby columns takes each lock once and not per column.
    class TunnelReader {
    public:
        explicit TunnelReader(TunnelGenerator& tunnels)
            : tunnels(tunnels)
        {
        }
        bool isInsideTunnel(glm::ivec3 position);

    private:
        TunnelGenerator& tunnels;
        glm::ivec3 regionOrigin { 0 };
        // Declared before the lock, which is released first.
        std::shared_ptr<CaveGrid> grid;
        std::shared_lock<std::shared_mutex> lock;
    };
    // Turns the chunk's tunnel blocks into air; chunks above origin z 16 are left alone.
    void generate(Chunk& chunk);

    // How many grids have been computed so far, recomputations of evicted ones included.
    uint64_t getComputedRegionCount() const { return computedRegions.load(); }
    size_t getCachedRegionCount() const;
    // How many grids the cache keeps from now on (defaultCachedRegions unless changed).
    void setCacheLimit(size_t regions) { cachedRegions.store(regions); }

private:
    using RegionKey = std::tuple<int, int, int>;
    struct CachedGrid {
        std::shared_ptr<CaveGrid> grid;
        std::atomic<uint64_t> lastUse { 0 };
    };

    // Drops the least recently used grid other than the one under keep; false when there is
    // none. Under the cache's exclusive lock.
    bool evictLeastRecentlyUsed(const RegionKey& keep);

    SurvivalWorldGenerator& generator;
    const GeneratorNode node;

    std::atomic<size_t> cachedRegions { defaultCachedRegions };
    mutable std::shared_mutex regionLock;
    std::map<RegionKey, CachedGrid> regions;
    std::atomic<uint64_t> useClock { 1 };
    std::atomic<uint64_t> computedRegions { 0 };
};

} // namespace quarrytide
