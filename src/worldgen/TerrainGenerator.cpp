/*
 * Computes the shape, climate and block kinds of terrain columns from seeded noise, and writes
 * them into chunks. Readers go through gridAt, which finds or computes a whole region;
 * computeGridAt builds one ColumnSampler for it and runs computeCell on each column, which ends
 * with the block rules. A cell depends only on the seed and its coordinates, so evicting a region
 * loses time but no data. The map of regions is guarded by regionLock, each region's computation
 * by its own once flag, and use marks from a shared counter choose what to evict.
 */
#include "worldgen/TerrainGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/Bitmap.h"
#include "foundation/JHash.h"
#include "foundation/Utilities.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "world/LocalWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
// Each key picks a separate node under the root, so the noises do not follow one another. The
// values are part of the terrain: changing one changes what an existing seed generates.
constexpr uint64_t temperatureKey = 0x9A8B367741586806;
constexpr uint64_t humidityKey = 0x819CF62CA76989DE;
constexpr uint64_t vegetationKey = 0xA5E6C11179F2F4A0;
constexpr uint64_t roughnessKey = 0x6AB53F2FCA37A4F4;
constexpr uint64_t exponent1Key = 0x0EF36BC6703DAC38;
constexpr uint64_t exponent2Key = 0xAF37C99BC2BD9603;
constexpr uint64_t heightKey = 0x4245F12429374A80;
constexpr uint64_t jitterKey = 0x8518F32E8D8BF450;

constexpr int heightOctaves = 6;

uint64_t regionKey(int x0, int y0)
{
    // Both halves pass through 32 bits first. Otherwise a negative y0 would be sign-extended over
    // the x half: -256 must become 0xFFFFFF00 in the low half only.
    return static_cast<uint64_t>(static_cast<uint32_t>(x0)) << 32 | static_cast<uint32_t>(y0);
}

// A noise value in about -1 to 1 moved to about 0 to 1, the sum and product in double precision.
float unitFromNoiseInDouble(float value) { return static_cast<float>((static_cast<double>(value) + 1.0) * 0.5); }

// A jitter byte as an offset in -1 to 0.9921875.
float offsetFromByte(uint64_t bits) { return static_cast<float>(bits & 255) * 0.0078125f - 1.0f; }
} // namespace

// The lattices of every noise over one rectangle of columns: filling it asks each noise's
// angle cache once per corner, and the columns then sample without any lock.
class TerrainGenerator::ColumnSampler {
public:
    // The last argument is the octave to sample. Every coordinate sampled later must lie in the
    // rectangle given here.
    ColumnSampler(TerrainGenerator& terrain, int x0, int y0, int width, int height)
        : roughness(terrain.roughnessNoise.makeLattice(x0, y0, width, height, 6))
        , exponent1(terrain.exponentNoise1.makeLattice(x0, y0, width, height, 1))
        , exponent2(terrain.exponentNoise2.makeLattice(x0, y0, width, height, 1))
        , temperature(terrain.temperatureNoise.makeLattice(x0, y0, width, height, 5))
        , humidity(terrain.humidityNoise.makeLattice(x0, y0, width, height, 5))
        , vegetation(terrain.vegetationNoise.makeLattice(x0, y0, width, height, 2))
        , jitter(terrain.jitterNoise.makeLattice(x0, y0, width, height, 1))
    {
        for (int octave = 0; octave < heightOctaves; ++octave)
            heights.push_back(terrain.heightNoise.makeLattice(x0, y0, width, height, static_cast<uint32_t>(octave)));
    }

    // The same sum as Perlin2D::sampleFractal.
    float heightFractal(int x, int y, float amplitude, float persistence) const
    {
        float sum = 0.0f;
        float weight = amplitude;
        for (const Perlin2D::Lattice& octave : heights) {
            sum += octave.sample(x, y) * weight;
            weight *= persistence;
        }
        return sum;
    }

    const Perlin2D::Lattice roughness;
    const Perlin2D::Lattice exponent1;
    const Perlin2D::Lattice exponent2;
    const Perlin2D::Lattice temperature;
    const Perlin2D::Lattice humidity;
    const Perlin2D::Lattice vegetation;
    const Perlin2D::Lattice jitter;
    std::vector<Perlin2D::Lattice> heights;
};

// The node under heightKey serves twice: as the seed of the height noise and, in computeCell, as
// the source of the per-column jitter bits. It is declared before the noises in the class, so it
// is ready when heightNoise copies from it.
TerrainGenerator::TerrainGenerator(SurvivalWorldGenerator& generator)
    : node(generator.getRootNode()(heightKey))
    , blockIds([&world = generator.getWorld()] {
        return BlockIds {
            .grass = world.getBlockId("main:grass"),
            .dirt = world.getBlockId("main:dirt"),
            .clay = world.getBlockId("main:clay"),
            .water = world.getBlockId("main:waterBlock"),
            .stone = world.getBlockId("main:stone"),
            .limestone = world.getBlockId("main:stoneLimestone"),
            .basalt = world.getBlockId("main:stoneBasalt"),
            .granite = world.getBlockId("main:stoneGranite"),
            .sand = world.getBlockId("main:sand"),
        };
    }())
    , temperatureNoise(generator.getRootNode()(temperatureKey))
    , humidityNoise(generator.getRootNode()(humidityKey))
    , vegetationNoise(generator.getRootNode()(vegetationKey))
    , roughnessNoise(generator.getRootNode()(roughnessKey))
    , exponentNoise1(generator.getRootNode()(exponent1Key))
    , exponentNoise2(generator.getRootNode()(exponent2Key))
    , heightNoise(node)
    , jitterNoise(generator.getRootNode()(jitterKey))
{
    // Comes last because the dumps run computeCell, which needs the block ids and all the noises.
    if (envVars.dumpTerrainNoise)
        writeNoiseDumps();
}

std::shared_ptr<TerrainGenerator::TerrainGrid> TerrainGenerator::gridAt(int x0, int y0)
{
    const uint64_t key = regionKey(x0, y0);
    std::shared_ptr<Region> region;
    {
        // The common case, a region already cached, takes only the shared lock, so readers do not
        // hold each other up.
        std::shared_lock lock(regionLock);
        const auto found = regions.find(key);
        if (found != regions.end())
            region = found->second;
    }
    if (!region) {
        std::unique_lock lock(regionLock);
        // Looked up again, since another thread may have added the region between the two locks. A
        // null slot means this thread is the one to add it.
        std::shared_ptr<Region>& slot = regions[key];
        if (!slot) {
            slot = std::make_shared<Region>();
            region = slot;
            // A loop rather than a single eviction, because setCacheLimit may have lowered the
            // limit by several regions since the last insertion.
            while (regions.size() > cachedRegions.load() && evictLeastRecentlyUsed()) { }
        } else {
            region = slot;
        }
    }
    // Relaxed order is enough: the marks only rank regions for eviction and guard no data. The
    // local pointer keeps the region alive even if it is evicted from here on.
    region->lastUse.store(useClock.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
    // Computed outside the cache's lock; a second caller for this region waits here.
    std::call_once(region->computed, [&] {
        // The grid is stored only once it is filled. If the computation throws, call_once leaves
        // the flag unset and the next caller tries again.
        auto grid = std::make_shared<TerrainGrid>(size_t(regionSize) * regionSize, Cell {});
        computeGridAt(*grid, x0, y0);
        region->grid = std::move(grid);
        computedRegions.fetch_add(1);
    });
    return region->grid;
}

// Under the cache's exclusive lock. The region just added has no use mark yet (marks start at
// 1), so it is passed over.
bool TerrainGenerator::evictLeastRecentlyUsed()
{
    auto oldest = regions.end();
    for (auto entry = regions.begin(); entry != regions.end(); ++entry) {
        const uint64_t mark = entry->second->lastUse.load(std::memory_order_relaxed);
        if (mark == 0)
            continue;
        if (oldest == regions.end() || mark < oldest->second->lastUse.load(std::memory_order_relaxed))
            oldest = entry;
    }
    // Happens when only unmarked regions are left, for example with a limit of 0. Returning false
    // ends the caller's loop, though the cache is still above its limit.
    if (oldest == regions.end())
        return false;
    regions.erase(oldest);
    return true;
}

size_t TerrainGenerator::getCachedRegionCount() const
{
    std::shared_lock lock(regionLock);
    return regions.size();
}

void TerrainGenerator::clearCache()
{
    std::unique_lock lock(regionLock);
    regions.clear();
}

TerrainGenerator::Cell TerrainGenerator::getCell(int x, int y)
{
    // The mask rounds down for negative coordinates too, where a division would round toward zero:
    // x = -1 lies in region -256 at offset 255.
    const std::shared_ptr<TerrainGrid> grid = gridAt(x & -regionSize, y & -regionSize);
    return (*grid)[size_t(y & (regionSize - 1)) * regionSize + (x & (regionSize - 1))];
}

void TerrainGenerator::readTops(int64_t x0, int64_t y0, int width, int depth, int* out)
{
    // Spans in 64 bits, since the rectangle may reach past either end of the integers; only the
    // part that lies within them is read.
    std::fill(out, out + size_t(width) * size_t(depth), std::numeric_limits<int>::max());
    const int64_t firstX = std::max<int64_t>(x0, std::numeric_limits<int32_t>::min());
    const int64_t endX = std::min<int64_t>(x0 + width, int64_t(std::numeric_limits<int32_t>::max()) + 1);
    const int64_t firstY = std::max<int64_t>(y0, std::numeric_limits<int32_t>::min());
    const int64_t endY = std::min<int64_t>(y0 + depth, int64_t(std::numeric_limits<int32_t>::max()) + 1);
    // Starts at the region holding the first column and clips each region to the rectangle. For x0
    // = -1 and width 18, region -256 supplies column -1 and region 0 supplies columns 0 to 16.
    for (int64_t regionX = firstX & -regionSize; regionX < endX; regionX += regionSize) {
        for (int64_t regionY = firstY & -regionSize; regionY < endY; regionY += regionSize) {
            const std::shared_ptr<TerrainGrid> grid = gridAt(int(regionX), int(regionY));
            const int64_t fromX = std::max(firstX, regionX), toX = std::min(endX, regionX + regionSize);
            const int64_t fromY = std::max(firstY, regionY), toY = std::min(endY, regionY + regionSize);
            // The two layouts differ: out runs fastest along y, the grid along x.
            for (int64_t x = fromX; x < toX; ++x) {
                for (int64_t y = fromY; y < toY; ++y)
                    out[(x - x0) * depth + (y - y0)]
                        = (*grid)[size_t(y - regionY) * regionSize + size_t(x - regionX)].height;
            }
        }
    }
}

void TerrainGenerator::generate(Chunk& chunk)
{
    const glm::ivec3 origin = chunk.getBase();
    // Chunks from origin z -32 down belong to the underground stage.
    if (origin.z < -16)
        return;
    // One grid is enough, as 256 is a multiple of 16 and a chunk never straddles two regions.
    const std::shared_ptr<TerrainGrid> regionGrid = gridAt(origin.x & -regionSize, origin.y & -regionSize);
    const TerrainGrid& grid = *regionGrid;
    const int regionX = origin.x & (regionSize - 1);
    const int regionY = origin.y & (regionSize - 1);
    for (int lx = 0; lx < 16; ++lx) {
        for (int ly = 0; ly < 16; ++ly) {
            const Cell& cell = grid[size_t(regionY + ly) * regionSize + regionX + lx];
            for (int lz = 0; lz < 16; ++lz) {
                const int z = origin.z + lz;
                const glm::ivec3 position(lx, ly, lz);
                // With height 5 a column gets stone below z = 0, filler from 0 to 4 and the top at
                // 5. With height -5 it gets stone, the underwater top at -5 and fluid from -4 to
                // -1. A top at z = -1 has no fluid over it and so counts as land. Blocks above the
                // ground from z = 0 up are not written.
                if (z == cell.height) {
                    chunk.setBlockId(position, z < -1 ? cell.underwaterTop : cell.top);
                } else if (z < cell.height) {
                    chunk.setBlockId(position, z < 0 ? blockIds.stone : cell.filler);
                } else if (z < 0) {
                    chunk.setBlockId(position, cell.fluid);
                    chunk.setMeta(position, 255);
                }
            }
        }
    }
}

void TerrainGenerator::computeGridAt(TerrainGrid& grid, int x0, int y0)
{
    const ColumnSampler sampler(*this, x0, y0, regionSize, regionSize);
    // By offsets: the region at the top of the integers ends exactly at their largest value.
    for (int dx = 0; dx < regionSize; ++dx) {
        for (int dy = 0; dy < regionSize; ++dy)
            grid[size_t(dy) * regionSize + size_t(dx)] = computeCell(sampler, x0 + dx, y0 + dy);
    }
}

float TerrainGenerator::erode(float value, float power, float step)
{
    float whole = 0.0f;
    // For value 96, power 2 and step 64, 1.5 splits into 1 and 0.5; the half becomes 0.25 and the
    // result is 80. The sign is set aside because pow of a negative base with a fractional power
    // is not a number. A zero fraction gets sign 0, so whole multiples hold even for power 0,
    // where pow gives 1.
    const float fraction = std::modf(value / step, &whole);
    const float sign = fraction > 0.0f ? 1.0f : (fraction < 0.0f ? -1.0f : 0.0f);
    return (sign * std::pow(std::abs(fraction), power) + whole) * step;
}

TerrainGenerator::Cell TerrainGenerator::computeCell(const ColumnSampler& sampler, int x, int y) const
{
    Cell cell;
    const float roughnessUnit = unitFromNoiseInDouble(sampler.roughness.sample(x, y));
    // Roughly 0.1 to 3.6. The mix of float and double is part of the result, since other rounding
    // could move a height across a block border.
    const float roughness = static_cast<float>(static_cast<double>(roughnessUnit) * 3.5 + static_cast<double>(0.1f));
    const float exponent1 = unitFromNoiseInDouble(sampler.exponent1.sample(x, y)) * 4.0f;
    const float exponent2 = unitFromNoiseInDouble(sampler.exponent2.sample(x, y)) * 2.0f;

    // Roughness sets both the first weight and the growth per octave. At 0.5 the weights fall from
    // 0.2 through 0.1 and 0.05, giving smooth ground; at 2 they rise from 0.8 to 25.6, so the
    // finest octave dominates.
    const float heightNoiseValue = sampler.heightFractal(x, y, roughness * 0.4f, roughness);
    // The inner call shapes terraces 64 blocks high, the outer one steps of 4 blocks within them.
    float height = erode(erode(8.0f * heightNoiseValue, exponent1, 64.0f), exponent2, 4.0f);
    // Below the sea the ground is five times flatter.
    if (height < 0.0f)
        height = height / 5.0f;
    // Raising by 4 after the flattening leaves a shore above the water: -40 becomes -8 and then
    // -4, under three blocks of water, and only values below -25 end up under water at all.
    cell.height = static_cast<int32_t>(std::floor(height + 4.0f));

    cell.temperature = (sampler.temperature.sample(x, y) + 1.0f) * 0.5f;
    cell.humidity = (sampler.humidity.sample(x, y) + 1.0f) * 0.5f;
    cell.vegetation = (sampler.vegetation.sample(x, y) + 1.0f) * 0.5f;
    cell.roughness = roughness;

    // A little per-column noise keeps the climate borders from being smooth lines.
    const uint32_t jitterKeyOfColumn
        = jhash(static_cast<uint32_t>(x) ^ 0x34EEE633u) ^ jhash(static_cast<uint32_t>(y) ^ 0x5622EEFFu);
    const uint64_t jitterBits = node[jitterKeyOfColumn];
    // About 0.0025 to 0.0105, so the jitter shifts only columns already close to a threshold. Each
    // climate value takes its own byte of the bits.
    const float jitterScale = ((sampler.jitter.sample(x, y) + 1.0f) * 0.5f) * 0.008f + 0.0025f;
    cell.temperature += jitterScale * offsetFromByte(jitterBits);
    cell.humidity += jitterScale * offsetFromByte(jitterBits >> 8);
    cell.vegetation = offsetFromByte(jitterBits >> 16) * jitterScale + cell.vegetation;

    cell.top = blockIds.grass;
    cell.filler = blockIds.dirt;
    cell.underwaterTop = blockIds.clay;
    cell.fluid = blockIds.water;
    // Must follow the jitter, as the rules compare the climate values with their thresholds.
    applyBlockRules(cell, exponent1, exponent2);
    return cell;
}

// In this order; a later rule overwrites an earlier one.
void TerrainGenerator::applyBlockRules(Cell& cell, float exponent1, float exponent2) const
{
    // Sparse columns lose their grass and show bare dirt, or clay when they are humid.
    if (static_cast<double>(cell.vegetation) < 0.3) {
        cell.top = cell.filler;
        if (static_cast<double>(cell.humidity) > 0.4)
            cell.top = cell.filler = blockIds.clay;
    }
    if (cell.height >= 301)
        cell.top = cell.filler = blockIds.stone;
    if (cell.height >= 49) {
        if (cell.vegetation < 0.5f) {
            // Limestone needs exponent1 above 2 and the granite rule below needs it under 2, so
            // granite never replaces limestone. A column of height 310 with temperature 0.6,
            // vegetation 0.4 and exponent1 1.5 goes from stone to basalt and ends as granite.
            const bool limestone = exponent1 > 2.0f && exponent2 > 1.0f && cell.height <= 127;
            cell.top = cell.filler = limestone ? blockIds.limestone : blockIds.stone;
        }
        if (cell.temperature > 0.5f)
            cell.top = cell.filler = blockIds.basalt;
    }
    if (exponent1 < 2.0f && cell.height >= 65 && cell.vegetation < 0.5f)
        cell.top = cell.filler = blockIds.granite;
    // Sand cannot meet the mountain rules, which start at height 49. A dry shore has no lower
    // limit, so a dry sea floor turns to sand as well, one block deep, because generate puts stone
    // under it.
    const bool hotAndBare = cell.temperature > 0.5f && cell.vegetation < 0.5f && cell.height < 32;
    const bool dryShore = cell.height <= 3 && static_cast<double>(cell.humidity) < 0.3;
    if (hotAndBare || dryShore)
        cell.top = cell.filler = cell.underwaterTop = blockIds.sand;
}

// Six maps of 512 x 512 pixels, one per 16 x 16 columns of x and y from 0 to 8191. The cells
// are computed here directly and not kept: they are the cells gridAt would give, but holding
// the 1,024 regions they lie in would take about 2.4 GB.
void TerrainGenerator::writeNoiseDumps()
{
    constexpr uint32_t pixels = 512;
    constexpr int columnsPerPixel = 16;
    const ColumnSampler sampler(*this, 0, 0, pixels * columnsPerPixel, pixels * columnsPerPixel);
    Bitmap terrain(glm::uvec2(pixels), nullptr);
    Bitmap temperature(glm::uvec2(pixels), nullptr);
    Bitmap fertility(glm::uvec2(pixels), nullptr);
    Bitmap humidity(glm::uvec2(pixels), nullptr);
    Bitmap bumpiness(glm::uvec2(pixels), nullptr);
    Bitmap height(glm::uvec2(pixels), nullptr);
    for (uint32_t row = 0; row < pixels; ++row) {
        for (uint32_t column = 0; column < pixels; ++column) {
            // A pixel shows the first column of its 16 x 16 square, not an average over it.
            const Cell cell = computeCell(sampler, int(column) * columnsPerPixel, int(row) * columnsPerPixel);
            const glm::uvec2 pixel(column, row);
            terrain.setLinearColor(pixel, glm::vec4(cell.temperature, cell.vegetation, cell.humidity, 1.0f));
            temperature.setLinearColor(pixel, glm::vec4(cell.temperature, 0.0f, 0.0f, 1.0f));
            fertility.setLinearColor(pixel, glm::vec4(0.0f, cell.vegetation, 0.0f, 1.0f));
            humidity.setLinearColor(pixel, glm::vec4(0.0f, 0.0f, cell.humidity, 1.0f));
            const float bump = cell.roughness / 2.5f;
            bumpiness.setLinearColor(pixel, glm::vec4(bump, bump, bump, 1.0f));
            // Scaled by 1/128: height 64 gives 0.5, heights above 128 exceed 1 and ground below z
            // = 0 is negative.
            const float grey = static_cast<float>(cell.height * 0.0078125);
            height.setLinearColor(pixel, glm::vec4(grey, grey, grey, 1.0f));
        }
    }
    // A map that cannot be written is left out; the dumps are a developer's aid.
    terrain.writeToPNG("dumps/terrainNoise.png");
    temperature.writeToPNG("dumps/temperatureNoise.png");
    fertility.writeToPNG("dumps/fertilityNoise.png");
    humidity.writeToPNG("dumps/humidityNoise.png");
    bumpiness.writeToPNG("dumps/bumpinessNoise.png");
    height.writeToPNG("dumps/heightNoise.png");
}

} // namespace quarrytide
