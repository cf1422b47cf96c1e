/*
 * Turns a random node into a concrete shape and hands it block by block to a sculptor, which
 * decides whether a block is written. During generation getAverageDensity is asked first, then
 * build gets the very node that made the choice, so shapes draw from other bits of it. Several
 * shapes place a cell twice and rely on the later block winning, such as logs over leaves and oil
 * over sand. No shape may grow past DecorationReach, because columns are skipped by those limits.
 * For the running world, LiveSculptor requests the chunks in its constructor; isReady has to be
 * asked before building, since place does not look at it.
 */
#include "worldgen/Decoration.h"

#include <algorithm>
#include <cmath>

#include "blocks/Block.h"
#include "blocks/IMachineBlock.h"
#include "foundation/NumericHelpers.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"
#include "world/CoordinateRange.h"
#include "world/LocalWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
constexpr uint8_t leafMeta = 0;
constexpr uint8_t logMeta = 1;
const std::string leaves = "main:leaves";

// Rounds down for negative values too, which a plain division would not: -1 gives -16 and 17 gives
// 16.
int64_t floor16(int64_t value) { return value & -16; }
} // namespace

Decoration::Builder::Builder(SurvivalWorldGenerator& generator, Chunk& chunk)
    : generator(generator)
    , chunk(chunk)
{
}

// A linear search over the names met so far; the world's table is asked only on a miss. The id is
// then kept for the builder's lifetime, so a later change of the table would go unnoticed.
int Decoration::Builder::resolve(const std::string& blockName)
{
    for (const auto& [name, id] : resolvedIds) {
        if (name == blockName)
            return id;
    }
    const int id = generator.getWorld().getBlockId(blockName);
    resolvedIds.emplace_back(blockName, id);
    return id;
}

// Positions are world cells, made local by subtracting the chunk's base. A shape that crosses a
// border is therefore built once per chunk it touches, each pass keeping its own part.
void Decoration::Builder::place(glm::ivec3 position, const std::string& blockName, uint8_t meta)
{
    const glm::ivec3 local = position - chunk.getBase();
    if (local.x < 0 || local.x > 15 || local.y < 0 || local.y > 15 || local.z < 0 || local.z > 15)
        return;
    chunk.setBlockId(local, resolve(blockName));
    chunk.setMeta(local, meta);
}

SingleBlockDecoration::SingleBlockDecoration(DensityFunction densityFunction, std::string blockName, uint8_t meta)
    : densityFunction(std::move(densityFunction))
    , blockName(std::move(blockName))
    , meta(meta)
{
}

void SingleBlockDecoration::build(ISculptor& sculptor, GeneratorNode, glm::ivec3 base) const
{
    sculptor.place(base, blockName, meta);
}

double SingleBlockDecoration::getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const
{
    return densityFunction(cell, node);
}

// These sizes touch the limits of DecorationReach: the tallest birch has its top log 4 + 25 - 1 =
// 28 above the base and leaves 4 higher, at 32, and the widest maple spreads 6 sideways. Larger
// values need a larger reach, or crowns are cut off at chunk borders.
const Tree::Sculpture Tree::oak(3, 13, "main:oakLog", 2, 4, "main:leaves");
const Tree::Sculpture Tree::birch(10, 25, "main:birchLog", 2, 4, "main:leaves");
const Tree::Sculpture Tree::rubber(7, 17, "main:rubberLog", 2, 4, "main:leaves");
const Tree::Sculpture Tree::cactus(1, 5, "main:cactusLog", 0, 1, "main:air");
const Tree::Sculpture Tree::maple(6, 12, "main:mapleLog", 4, 6, "main:mapleLeaves");

Tree::Sculpture::Sculpture(int minTrunkHeight, int maxTrunkHeight, std::string logBlock, int minLeafRadius,
    int maxLeafRadius, std::string leafBlock)
    : minTrunkHeight(minTrunkHeight)
    , maxTrunkHeight(maxTrunkHeight)
    , logBlock(std::move(logBlock))
    , minLeafRadius(minLeafRadius)
    , maxLeafRadius(maxLeafRadius)
    , leafBlock(std::move(leafBlock))
{
}

namespace {
// min + (max - min) * fraction in single precision, truncated toward zero.
int scaleBetween(int minimum, int maximum, float fraction)
{
    // From 3 to 13 with a fraction of 0.55 the sum is 8.5 and the result 8, so the maximum needs a
    // fraction of practically 1.
    return static_cast<int>(static_cast<float>(minimum) + static_cast<float>(maximum - minimum) * fraction);
}
} // namespace

// The trunk ends at the centre of the leaf ball, so the leaf radius adds to the height. An oak
// with both fractions 0 has radius 2 and trunk height 3, hence a crown offset of 4: five logs, and
// leaves from 2 to 6 above the base. A cactus has no leaves, yet its radius still lengthens the
// trunk.
void Tree::Sculpture::build(ISculptor& sculptor, float leafFraction, float trunkFraction, glm::ivec3 base) const
{
    const int leafRadius = scaleBetween(minLeafRadius, maxLeafRadius, leafFraction);
    const int trunkHeight = scaleBetween(minTrunkHeight, maxTrunkHeight, trunkFraction);
    // Summed in 64 bits: a tree whose crown would pass an end of the integers (a sapling at the
    // top of the world) is not built at all.
    const int spread = std::max(leafRadius, 0);
    const int64_t crown = int64_t(leafRadius) + trunkHeight - 1;
    // In z only the upper end is tested: the lowest leaf lies trunkHeight - 1 above the base,
    // which is not below it for a trunk height of 1 or more.
    if (!offsetCell(base, { -spread, -spread, 0 }) || !offsetCell(base, { spread, spread, 0 })
        || !isCellCoordinate(int64_t(base.z) + crown + spread))
        return;
    const int topZ = int(int64_t(base.z) + crown);
    // The trunk goes last and replaces the leaves of its own column.
    buildLeaves(sculptor, { base.x, base.y, topZ }, leafRadius);
    buildTrunk(sculptor, base, base.z, topZ);
}

// Distances are compared as squares: at radius 2 the offset (1, 1, 1) gives 3 and is in, while (2,
// 1, 0) gives 5 and is out. Radius 0 places a single leaf at the centre.
void Tree::Sculpture::buildLeaves(ISculptor& sculptor, glm::ivec3 centre, int radius) const
{
    // Without this return a leafless shape would overwrite the cells around its top with air.
    if (leafBlock == "main:air" || radius < 0)
        return;
    for (int dz = -radius; dz <= radius; ++dz) {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                if (dx * dx + dy * dy + dz * dz <= radius * radius)
                    sculptor.place(centre + glm::ivec3(dx, dy, dz), leafBlock, leafMeta);
            }
        }
    }
}

void Tree::Sculpture::buildTrunk(ISculptor& sculptor, glm::ivec3 column, int fromZ, int toZ) const
{
    for (int z = fromZ; z <= toZ; ++z)
        sculptor.place({ column.x, column.y, z }, logBlock, logMeta);
}

// Keeps a reference to the sculpture, not a copy, so the sculpture must outlive the tree; a
// temporary must not be passed.
Tree::Tree(DensityFunction densityFunction, const Sculpture& sculpture)
    : densityFunction(std::move(densityFunction))
    , sculpture(sculpture)
{
}

void Tree::build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const
{
    // DecorationGenerator::choose has already spent the low 16 bits of this seed on picking the
    // tree. The high half is used here so that the leaf size is not tied to that draw.
    const float leafFraction = unormFromBits(static_cast<uint32_t>(node.getSeed() >> 32));
    const float trunkFraction = unormFromBits(static_cast<uint32_t>(node[0]));
    sculpture.build(sculptor, leafFraction, trunkFraction, base);
}

double Tree::getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const
{
    return densityFunction(cell, node);
}

PineTree::PineTree(int groundBlock)
    : groundBlock(groundBlock)
{
}

// Square rings of leaves whose radii, counted down from the top, run 1 to step - 1, then 0,
// and repeat over the leafy part; the trunk below is bare.
void PineTree::build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const
{
    // The ranges are height 20 to 29, 3 to 5 tiers and a step of 3 or 4, so the leafy part counts
    // at most 20. As only distances below it get leaves, even the shortest pine keeps its lowest
    // log bare.
    const int height = static_cast<int>(node[0] % 10) + 20;
    const int tiers = static_cast<int>(node[1] % 3) + 3;
    const int step = static_cast<int>(node[2] & 1) + 3;
    const int leafy = tiers * step;
    for (int i = 0; i < height; ++i) {
        const int fromTop = height - i;
        if (fromTop < leafy) {
            // With a step of 3 the radii from the top down are 1, 2, 0, 1, 2, 0 and so on. Each
            // ring also fills the trunk's cell, which the log placed after it takes back.
            const int radius = fromTop % step;
            for (int a = -radius; a <= radius; ++a) {
                for (int b = -radius; b <= radius; ++b)
                    sculptor.place({ base.x + a, base.y + b, base.z + i }, leaves, leafMeta);
            }
        }
        sculptor.place({ base.x, base.y, base.z + i }, "main:pineLog", logMeta);
    }
    sculptor.place({ base.x, base.y, base.z + height }, leaves, leafMeta);
}

double PineTree::getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode) const
{
    if (cell.top == groundBlock && cell.height >= 24)
        return static_cast<double>(cell.vegetation);
    return 0.0;
}

OilReservoir::OilReservoir(int groundBlock)
    : groundBlock(groundBlock)
{
}

// A 4 x 4 x 6 body of oil topped at the column's top block, in a 6 x 6 x 7 shell of sand.
void OilReservoir::build(ISculptor& sculptor, GeneratorNode, glm::ivec3 base) const
{
    // Each layer is first filled with sand, then its inner 4 x 4 is replaced by oil; the reverse
    // order would bury the oil. The body extends from the base towards positive x and y and is not
    // centred on it.
    for (int dz = -7; dz <= -1; ++dz) {
        const int z = base.z + dz;
        for (int y = base.y - 1; y <= base.y + 4; ++y) {
            for (int x = base.x - 1; x <= base.x + 4; ++x)
                sculptor.place({ x, y, z }, "main:sand", 0);
        }
        // The lowest layer stays solid sand and forms the floor under the oil.
        if (dz == -7)
            continue;
        for (int y = base.y; y <= base.y + 3; ++y) {
            for (int x = base.x; x <= base.x + 3; ++x)
                sculptor.place({ x, y, z }, "main:oilBlock", 255);
        }
    }
}

double OilReservoir::getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode) const
{
    // A density of 0.2 per 256 columns means about one reservoir in 1280 sand columns.
    return cell.top == groundBlock ? 0.2 : 0.0;
}

void Boulder::build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const
{
    // Gives a radius of 2 to 5 from bits that the choice of the decoration did not read. The ball
    // is centred on the base, so its lower half replaces ground.
    const int radius = static_cast<int>((node.getSeed() >> 32) & 3) + 2;
    buildSphere(sculptor, node, base, radius);
}

namespace {
const std::string& boulderBlock(uint64_t draw)
{
    static const std::string copper = "main:stoneCopperOre", iron = "main:ironOre", basalt = "main:stoneBasalt",
                             diamond = "main:diamondOreX", uranium = "main:uraniumOreMantle", stone = "main:stone";
    // Out of 1000 draws, 16 are copper, 8 iron, 4 basalt, 2 diamond, 1 uranium and the other 969
    // stone. The tests run upward, so each limit only has to name the end of its range.
    const uint64_t k = draw % 1000;
    if (k <= 15)
        return copper;
    if (k <= 23)
        return iron;
    if (k <= 27)
        return basalt;
    if (k <= 29)
        return diamond;
    if (k == 30)
        return uranium;
    return stone;
}
} // namespace

// The block of a cell is drawn by a key that repeats for radii of 4 and more, so some cells of
// one ball share their draw.
void Boulder::buildSphere(ISculptor& sculptor, GeneratorNode node, glm::ivec3 centre, int radius)
{
    for (int dz = -radius; dz <= radius; ++dz) {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                if (dx * dx + dy * dy + dz * dz > radius * radius)
                    continue;
                // For example, at radius 4 the offsets dx 3, dy 0 and dx -3, dy 1 in one layer
                // both give key 3. Negative keys wrap around in the unsigned cast, which is well
                // defined and repeatable.
                const int64_t key = 36 * int64_t { dz } + 6 * int64_t { dy } + dx;
                sculptor.place(centre + glm::ivec3(dx, dy, dz), boulderBlock(node[static_cast<uint64_t>(key)]), 0);
            }
        }
    }
}

double Boulder::getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode) const
{
    const double roughness = cell.roughness;
    const double humidity = cell.humidity;
    // The exponential divides the density by e for every 5 blocks of height, so boulders belong to
    // low, rough and dry terrain.
    return roughness * ((1.0 - humidity) * 0.05) * std::exp(-0.2 * static_cast<double>(cell.height));
}

// Spans in 64 bits, keeping only the chunk origins that are 32-bit integers: near the ends of
// the integers a growing tree's span passes them.
std::vector<int> LiveSculptor::horizontalOrigins(int baseCoordinate)
{
    std::vector<int> origins;
    // Covers the cells from 8 below to 7 above the base, which is one or two chunks: base 8 needs
    // only origin 0, base 9 needs 0 and 16, base 7 needs -16 and 0.
    for (int64_t origin = floor16(int64_t(baseCoordinate) - 8); origin < floor16(int64_t(baseCoordinate) + 23);
         origin += 16) {
        if (isCellCoordinate(origin))
            origins.push_back(int(origin));
    }
    return origins;
}

std::vector<int> LiveSculptor::verticalOrigins(int baseZ, int height)
{
    std::vector<int> origins;
    // Covers baseZ to baseZ + height - 1: from 10, a height of 6 ends at cell 15 and needs only
    // origin 0, a height of 7 also needs 16.
    for (int64_t origin = floor16(baseZ); origin < int64_t(baseZ) + height; origin += 16) {
        if (isCellCoordinate(origin))
            origins.push_back(int(origin));
    }
    return origins;
}

LiveSculptor::LiveSculptor(LocalWorld& world, glm::ivec3 base, int height)
    : world(world)
{
    const std::vector<int> xOrigins = horizontalOrigins(base.x);
    const std::vector<int> yOrigins = horizontalOrigins(base.y);
    for (const int z : verticalOrigins(base.z, height)) {
        for (const int x : xOrigins) {
            for (const int y : yOrigins) {
                const ChunkHandle handle = world.requestChunk({ x, y, z }, nullptr, 0.0f);
                // The break leaves only the y loop, so the remaining x rows and layers are still
                // requested. The result is a snapshot: ready is not updated after construction.
                if (!handle->isReady()) {
                    ready = false;
                    break;
                }
            }
        }
    }
}

void LiveSculptor::place(glm::ivec3 position, const std::string& blockName, uint8_t meta)
{
    // A growing tree never destroys a machine, nor a block that the machines watching its chunk
    // protect; every other cell is overwritten.
    if (dynamic_cast<IMachineBlock*>(world.getBlockAt(position)) || !world.canBreak(position))
        return;
    world.setBlockAt(position, blockName, meta, true);
}

} // namespace quarrytide
