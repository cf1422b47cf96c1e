/*
 * Carves winding tunnels by tracing chains of overlapping balls into a bit grid per region of 256
 * blocks a side, then clearing the marked blocks of a chunk. computeTunnelsAt derives a region's
 * tunnels from its node alone, and computeGridAt traces those of the region and its neighbours, so
 * regions need no data from each other. gridAt caches the grids under regionLock. A new grid is
 * published while its own lock is held exclusively, so whoever reads bits must first take that
 * lock shared.
 */
#include "worldgen/TunnelGenerator.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
constexpr uint64_t tunnelKey = 0x9AFD3B72B3555719;
// One bit for each of 256 x 256 x 256 blocks, 2 MiB a grid.
constexpr size_t gridBits = size_t(1) << 24;

// Above this z a tunnel's step has radius 4 and its heading no longer turns.
constexpr double surfaceBand = -8.0;

// Each coordinate must be within 0 to 255, or it would spill into the next one's bits. The block
// (1, 2, 3) has index 3 * 65536 + 2 * 256 + 1 = 197121.
size_t bitIndex(glm::ivec3 local) { return size_t(local.z) << 16 | size_t(local.y) << 8 | size_t(local.x); }

int clampToRegion(double coordinate)
{
    // Clamped while still a double, as converting one outside the range of int is undefined.
    return static_cast<int>(std::clamp(std::floor(coordinate), 0.0, double(TunnelGenerator::regionSize - 1)));
}

uint64_t regionSeedKey(int rx, int ry)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(rx)) << 32 | static_cast<uint32_t>(ry);
}
} // namespace

glm::dvec3 TunnelGenerator::nextHeading(glm::dvec3 heading, double stepZ, const glm::dvec3& turn)
{
    // The z part is never negative here, so a tunnel that has risen above the band does not sink
    // below it again.
    if (stepZ > surfaceBand)
        return glm::dvec3(heading.x, heading.x, std::abs(heading.x));
    // Half the turn is added and the sum brought back to length 1: heading (1, 0, 0) with turn (0,
    // 1, 0) becomes about (0.894, 0.447, 0). Half a turn is at most 0.71 long, so it cannot cancel
    // a unit heading and the division is never by zero.
    const double x = 0.5 * turn.x + heading.x;
    const double y = 0.5 * turn.y + heading.y;
    const double z = 0.5 * turn.z + heading.z;
    const double length = std::sqrt((y * y + x * x) + z * z);
    const double inverse = 1.0 / length;
    return glm::dvec3(x * inverse, y * inverse, z * inverse);
}

TunnelGenerator::CaveGrid::CaveGrid()
    : bits(gridBits / 64, 0)
{
}

bool TunnelGenerator::CaveGrid::get(glm::ivec3 local) const
{
    const size_t index = bitIndex(local);
    return (bits[index >> 6] >> (index & 63) & 1) != 0;
}

void TunnelGenerator::CaveGrid::set(glm::ivec3 local, bool value)
{
    const size_t index = bitIndex(local);
    const uint64_t mask = uint64_t(1) << (index & 63);
    if (value)
        bits[index >> 6] |= mask;
    else
        bits[index >> 6] &= ~mask;
}

void TunnelGenerator::CaveGrid::carveSphere(glm::dvec3 center, double radius)
{
    // A ball more than a block clear of the region on some axis sets nothing: skipping it
    // gives the same bits as testing the clamped border layer.
    constexpr double last = regionSize - 1;
    for (int axis = 0; axis < 3; ++axis) {
        if (center[axis] + radius < -1.0 || center[axis] - radius > last + 1.0)
            return;
    }
    const int zFirst = clampToRegion(center.z - radius);
    const int zLast = clampToRegion(center.z + radius);
    const int yFirst = clampToRegion(center.y - radius);
    const int yLast = clampToRegion(center.y + radius);
    const int xFirst = clampToRegion(center.x - radius);
    const int xLast = clampToRegion(center.x + radius);
    const double radiusSquared = radius * radius;
    for (int z = zFirst; z <= zLast; ++z) {
        const double dz = z - center.z;
        for (int y = yFirst; y <= yLast; ++y) {
            const double dy = y - center.y;
            // The row's span, widened by a block on each side; the exact test below decides.
            const double rest = radiusSquared - dy * dy - dz * dz;
            // The margin of 1 leaves rows at the very edge, where rounding could mislead, to the
            // exact test.
            if (rest < -1.0)
                continue;
            const double halfWidth = std::sqrt(std::max(rest, 0.0));
            const int xFrom
                = std::max(xFirst, static_cast<int>(std::max(std::floor(center.x - halfWidth) - 1.0, -1.0)));
            const int xTo
                = std::min(xLast, static_cast<int>(std::min(std::floor(center.x + halfWidth) + 1.0, last + 1.0)));
            for (int x = xFrom; x <= xTo; ++x) {
                const double dx = x - center.x;
                if (std::sqrt((dx * dx + dy * dy) + dz * dz) <= radius) {
                    const size_t index = bitIndex({ x, y, z });
                    // Balls only ever set bits, so the order in which tunnels are traced does not
                    // matter.
                    bits[index >> 6] |= uint64_t(1) << (index & 63);
                }
            }
        }
    }
}

TunnelGenerator::TunnelGenerator(SurvivalWorldGenerator& generator)
    : generator(generator)
    , node(generator.getRootNode()(tunnelKey))
{
}

void TunnelGenerator::decodeSegments(TunnelSegment* out, uint64_t bits)
{
    static constexpr glm::dvec3 turns[8] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 },
        { 0, 0, -1 }, { 1, 1, 0 }, { -1, -1, 0 } };
    for (int i = 0; i < 8; ++i) {
        // The whole remaining value, not only its low byte, decides the radius.
        const uint64_t word = bits >> (8 * i);
        out[i].radius = static_cast<double>(word % 6) + 4.0;
        out[i].turn = turns[(word >> 3) & 7];
    }
}

void TunnelGenerator::computeTunnelsAt(std::vector<Tunnel>& out, glm::ivec3 position) const
{
    const int rx = position.x & -regionSize;
    const int ry = position.y & -regionSize;
    const int rz = position.z & -regionSize;
    const GeneratorNode xyNode(node.permute(regionSeedKey(rx, ry)));
    const GeneratorNode regionNode = xyNode(static_cast<uint32_t>(rz));
    // From 0 to 127 tunnels, before those starting too high are dropped.
    const uint64_t count = regionNode.getSeed() & 127;
    for (uint64_t index = 0; index < count; ++index) {
        const GeneratorNode tunnelNode = regionNode(index);
        const uint64_t bits = tunnelNode.getSeed();
        const glm::ivec3 start(rx + int(bits & 255), ry + int((bits >> 8) & 255), rz + int((bits >> 16) & 255));
        // Every tunnel of a region at or above z = 0 is dropped; all of those below stay. In 64
        // bits, for the region at the bottom of the integers.
        if (int64_t(start.z) > -16 - int64_t(rz))
            continue;
        Tunnel& tunnel = out.emplace_back();
        tunnel.start = start;
        // From 64 to 109 segments. The loop below fills them in groups of 8, so the array needs
        // room for 112.
        tunnel.segmentCount = 64 + int((bits >> 24) % 46);
        // One of 32 level directions; the value 8 gives 1.57, a heading almost along x. The
        // constant 3.14 is part of the result, and a more exact one would shift the tunnels.
        const double angle = static_cast<double>((bits >> 32) & 31) * 3.14 * 2.0 * 0.03125;
        tunnel.heading = glm::dvec3(std::sin(angle), std::cos(angle), 0.0);
        for (int first = 0; first < tunnel.segmentCount; first += 8)
            decodeSegments(tunnel.segments.data() + first, tunnelNode[uint64_t(first)]);
    }
}

void TunnelGenerator::computeGridAt(CaveGrid& grid, int x0, int y0, int z0) const
{
    // A tunnel can reach into this region from any of its 26 neighbours; each region traces
    // those tunnels again for itself.
    std::vector<Tunnel> tunnels;
    // Room for more than the 27 * 127 tunnels possible, so the vector never reallocates. One ring
    // of neighbours is enough: 108 moves of at most 2 blocks along an axis plus a radius of 9
    // reach 225 blocks, less than a region. Longer tunnels or larger steps must keep within 256.
    tunnels.reserve(27 * 128);
    for (int dz = -regionSize; dz <= regionSize; dz += regionSize) {
        for (int dy = -regionSize; dy <= regionSize; dy += regionSize) {
            for (int dx = -regionSize; dx <= regionSize; dx += regionSize) {
                // Beyond an end of the integers there is no region to start tunnels.
                if (const std::optional<glm::ivec3> neighbour = offsetCell({ x0, y0, z0 }, { dx, dy, dz }))
                    computeTunnelsAt(tunnels, *neighbour);
            }
        }
    }
    const glm::dvec3 origin(x0, y0, z0);
    for (const Tunnel& tunnel : tunnels) {
        // Relative to this region, so it may be negative or past 255 while the tunnel is outside;
        // carveSphere clips it. Heights are compared in world terms, hence z0 is added back.
        glm::dvec3 position = glm::dvec3(tunnel.start) - origin;
        glm::dvec3 heading = tunnel.heading;
        for (int i = 0; i < tunnel.segmentCount; ++i) {
            const double stepZ = position.z + z0;
            const double radius = stepZ > surfaceBand ? 4.0 : tunnel.segments[i].radius;
            grid.carveSphere(position, radius);
            position = position + 2.0 * heading;
            heading = nextHeading(heading, stepZ, tunnel.segments[i].turn);
        }
    }
}

std::shared_ptr<TunnelGenerator::CaveGrid> TunnelGenerator::gridAt(int x0, int y0, int z0)
{
    const RegionKey key(x0, y0, z0);
    {
        std::shared_lock lock(regionLock);
        const auto found = regions.find(key);
        // A grid still being computed is returned too; its readers wait on its lock.
        if (found != regions.end()) {
            found->second.lastUse.store(useClock.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
            return found->second.grid;
        }
    }
    std::unique_lock lock(regionLock);
    // Another thread may have added the region since the shared lock was released; then its grid
    // is returned and nothing is computed here.
    const auto [entry, added] = regions.try_emplace(key);
    entry->second.lastUse.store(useClock.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
    if (!added)
        return entry->second.grid;
    auto grid = std::make_shared<CaveGrid>();
    entry->second.grid = grid;
    // Taken before regionLock is released. Otherwise a thread that found the grid in the map could
    // read it half carved.
    std::unique_lock gridLock(grid->lock);
    while (regions.size() > cachedRegions.load() && evictLeastRecentlyUsed(key)) { }
    // The long computation runs without the map's lock, so other regions stay available. The
    // grid's own lock is released on return, which lets the waiting readers in.
    lock.unlock();
    computeGridAt(*grid, x0, y0, z0);
    computedRegions.fetch_add(1);
    return grid;
}

bool TunnelGenerator::evictLeastRecentlyUsed(const RegionKey& keep)
{
    auto oldest = regions.end();
    uint64_t oldestUse = 0;
    for (auto entry = regions.begin(); entry != regions.end(); ++entry) {
        if (entry->first == keep)
            continue;
        const uint64_t use = entry->second.lastUse.load(std::memory_order_relaxed);
        if (oldest == regions.end() || use < oldestUse) {
            oldest = entry;
            oldestUse = use;
        }
    }
    // Only the region to keep is left, so the caller's loop must end even above the limit.
    if (oldest == regions.end())
        return false;
    regions.erase(oldest);
    return true;
}

size_t TunnelGenerator::getCachedRegionCount() const
{
    std::shared_lock lock(regionLock);
    return regions.size();
}

bool TunnelGenerator::TunnelReader::isInsideTunnel(glm::ivec3 position)
{
    // Agrees with generate, which carves no chunk with origin above 16, so z = 31 is the highest
    // block it can clear.
    if (position.z > 31)
        return false;
    const glm::ivec3 origin = position & -regionSize;
    if (!grid || origin != regionOrigin) {
        // Released before gridAt, which may wait for another grid's computation.
        if (lock.owns_lock())
            lock.unlock();
        // Replacing the pointer may free the old grid and the mutex inside it, another reason for
        // the reader to have let go of that lock. Later positions in the same region then cost one
        // bit test, with no lookup.
        grid = tunnels.gridAt(origin.x, origin.y, origin.z);
        regionOrigin = origin;
        lock = std::shared_lock(grid->lock);
    }
    return grid->get(position & (regionSize - 1));
}

bool TunnelGenerator::isInsideTunnel(glm::ivec3 position)
{
    if (position.z > 31)
        return false;
    const std::shared_ptr<CaveGrid> grid
        = gridAt(position.x & -regionSize, position.y & -regionSize, position.z & -regionSize);
    std::shared_lock lock(grid->lock);
    return grid->get(position & (regionSize - 1));
}

void TunnelGenerator::generate(Chunk& chunk)
{
    const glm::ivec3 origin = chunk.getBase();
    if (origin.z > 16)
        return;
    // Near the surface a tunnel must not open into water: the lowest top of each column and its
    // eight neighbours limits it.
    int lowestTops[16][16];
    for (int lx = 0; lx < 16; ++lx) {
        // A start value of 16 means no limit, as the loop below heeds only limits of 0 or less.
        // Chunks deeper than origin -16 keep it and need no terrain.
        for (int ly = 0; ly < 16; ++ly)
            lowestTops[lx][ly] = 16;
    }
    if (origin.z >= -16) {
        // The chunk's 16 columns plus one on each side, so the chunk's own column lx, ly is at
        // tops[lx + 1][ly + 1] and the 3 x 3 window around it starts at tops[lx][ly].
        int tops[18][18];
        generator.terrainGenerator.readTops(int64_t(origin.x) - 1, int64_t(origin.y) - 1, 18, 18, &tops[0][0]);
        for (int lx = 0; lx < 16; ++lx) {
            for (int ly = 0; ly < 16; ++ly) {
                for (int dx = 0; dx < 3; ++dx) {
                    for (int dy = 0; dy < 3; ++dy)
                        lowestTops[lx][ly] = std::min(lowestTops[lx][ly], tops[lx + dx][ly + dy]);
                }
            }
        }
    }
    const std::shared_ptr<CaveGrid> grid
        = gridAt(origin.x & -regionSize, origin.y & -regionSize, origin.z & -regionSize);
    // Waits here if another worker is still computing this grid.
    std::shared_lock lock(grid->lock);
    const glm::ivec3 inRegion = origin & (regionSize - 1);
    for (int lx = 0; lx < 16; ++lx) {
        for (int ly = 0; ly < 16; ++ly) {
            const int limit = lowestTops[lx][ly];
            for (int lz = 0; lz < 16; ++lz) {
                // With a lowest top of -5, carving stops after z = -6 and the sea floor stays
                // whole. Where all nine tops are above 0 there is no limit, so a tunnel can open
                // to the surface.
                if (limit <= 0 && origin.z + lz >= limit)
                    break;
                if (grid->get(inRegion + glm::ivec3(lx, ly, lz)))
                    chunk.setBlockId({ lx, ly, lz }, 0);
            }
        }
    }
}

} // namespace quarrytide
