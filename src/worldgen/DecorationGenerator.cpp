/*
 * Decides which decoration, if any, stands on each column and builds it into a chunk. Construction
 * fills the registry, which pairs each kind with its density, and generation only reads it. A
 * chunk visits its own 16 x 16 columns and those of its eight neighbours, because shapes cross
 * borders: each visit derives the same node from the column's coordinates, makes the same choice
 * and builds the same shape, and the builder keeps the part inside its chunk. A choice that
 * depended on the target chunk would leave shapes cut off at borders.
 */
#include "worldgen/DecorationGenerator.h"

#include <cmath>
#include <string>

#include "foundation/Log.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "world/LocalWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
// Separates the decorations' node from other children of the root node. Another value would reroll
// every decoration of every world.
constexpr uint64_t decorationKey = 0x0BBD9150474C3FBC;

using Cell = TerrainGenerator::Cell;

// Both ends count, but the cell's single-precision values are compared as doubles: a float 0.6 is
// slightly above the double 0.6 and so falls outside an upper bound of 0.6.
bool within(double value, double low, double high) { return value >= low && value <= high; }
} // namespace

void DecorationRegistry::registerDecoration(uint64_t key, std::shared_ptr<Decoration> decoration)
{
    // Tested beforehand because emplace would quietly keep the first decoration and drop the
    // second.
    if (byKey.contains(key))
        crash("Attempting to register a decoration with duplicate key " + std::to_string(key));
    byKey.emplace(key, std::move(decoration));
}

// Densities are the expected count per 256 columns of like terrain, in double precision from
// the cell's single-precision values; bounds are inclusive.
void DecorationRegistry::registerAllDecorations(LocalWorld& world)
{
    // The ids are looked up once and captured by value, so the density functions need no access to
    // the world when they run.
    const int grass = world.getBlockId("main:grass");
    const int sand = world.getBlockId("main:sand");
    const int clay = world.getBlockId("main:clay");
    const auto single = [this](uint64_t key, const char* name, DensityFunction density) {
        registerDecoration(key, std::make_shared<SingleBlockDecoration>(std::move(density), name, 0));
    };
    // The tree keeps a reference to the sculpture, so only sculptures that live as long as the
    // registry may be passed, such as the static ones of Tree.
    const auto tree = [this](uint64_t key, const Tree::Sculpture& sculpture, DensityFunction density) {
        registerDecoration(key, std::make_shared<Tree>(std::move(density), sculpture));
    };
    // Shared by two mushroom kinds, which are therefore equally dense. At humidity 0.4 that is 1
    // per 256 columns on grass, 0.1 on other ground and none on sand or clay.
    const auto mushroom = [grass, sand, clay](const Cell& cell, GeneratorNode) {
        if (cell.top == sand || cell.top == clay)
            return 0.0;
        const double h = cell.humidity;
        return cell.top == grass ? 2.5 * h : 2.5 * h / 10.0;
    };

    single(0x0A464AD3E20D7185, "main:leaves", [grass](const Cell& cell, GeneratorNode) {
        const double v = cell.vegetation;
        return cell.top == grass ? 8.0 * v * v : 0.0;
    });
    tree(0x111A54E3F37DC109, Tree::rubber, [grass](const Cell& cell, GeneratorNode) {
        const double v = cell.vegetation, h = cell.humidity, t = cell.temperature;
        if (cell.top != grass || cell.height > 16 || t < 0.4 || v < 0.11 || h > 0.5)
            return 0.0;
        // The constant 1 keeps rubber trees present wherever the conditions hold; vegetation 0.5
        // raises the density only to 1.25.
        return v * v + 1.0;
    });
    registerDecoration<Boulder>(0x1D64DA97CFADE46A);
    registerDecoration<OilReservoir>(0x2BEB05E6F1FA390E, sand);
    tree(0x3119F804C5EFA667, Tree::oak, [grass](const Cell& cell, GeneratorNode) {
        const double v = cell.vegetation, h = cell.humidity, t = cell.temperature;
        if (cell.top != grass || !within(t, 0.2, 0.5))
            return 0.0;
        // With humidity 0.5 and vegetation 0.4 this is 2.6, and from height 25 upward a twentieth
        // of it, 0.13.
        const double density = h * (3.0 * v) + 2.0;
        return cell.height >= 25 ? density / 20.0 : density;
    });
    tree(0x35D4C32F78B090C2, Tree::cactus, [sand](const Cell& cell, GeneratorNode) {
        const double h = cell.humidity, t = cell.temperature;
        if (cell.top != sand || t < 0.5)
            return 0.0;
        return 2.0 * (1.0 - h) * t;
    });
    tree(0x48C5C273C97C1A8C, Tree::birch, [grass](const Cell& cell, GeneratorNode) {
        const double v = cell.vegetation, h = cell.humidity, t = cell.temperature;
        if (cell.top != grass || !within(t, 0.3, 0.6) || v < 0.33 || h < 0.33)
            return 0.0;
        // With vegetation and humidity both 0.5 this is 0.25 + 1 = 1.25, and a tenth of that from
        // height 25 upward.
        const double density = 8.0 * v * v * h * h * h + 1.0;
        return cell.height >= 25 ? density / 10.0 : density;
    });
    single(0x4F7F57B58652E27E, "main:leadOre", [grass, clay](const Cell& cell, GeneratorNode) {
        if (cell.top == grass || cell.top == clay || cell.height < 200)
            return 0.0;
        const double t = cell.temperature;
        // Starts at 0.2 times the temperature at height 200 and grows by a factor of e every 240
        // blocks, so at 440 it is about 2.7 times as dense.
        return t * 0.2 * std::exp((cell.height - 200) / 240.0);
    });
    single(0x58741EBA8ACC27E4, "main:oysterMushroom", mushroom);
    single(0x5F5AE262C36B5F81, "main:tulip", [grass](const Cell& cell, GeneratorNode) {
        const double v = cell.vegetation, t = cell.temperature;
        if (cell.top != grass || !within(t, 0.2, 0.7))
            return 0.0;
        // The fourth power confines tulips to lush ground: vegetation 1 gives 25 per 256 columns,
        // 0.5 only about 1.6.
        return 25.0 * v * v * v * v;
    });
    single(0x6A79D4F4EB51ED22, "main:pebble",
        [grass](const Cell& cell, GeneratorNode) { return cell.top == grass ? 0.3 : 0.0; });
    single(0x86BD0C736F253C10, "main:silverOre", [grass, clay](const Cell& cell, GeneratorNode) {
        if (cell.top == grass || cell.top == clay || cell.height < 300)
            return 0.0;
        const double h = cell.humidity;
        // The same growth as for lead, but driven by humidity, starting at height 300 and gaining
        // a factor of e every 300 blocks.
        return h * 0.1 * std::exp((cell.height - 300) / 300.0);
    });
    single(0x97C25C7B3551AD3A, "main:mycenaMushroom", [sand, clay](const Cell& cell, GeneratorNode) {
        const double h = cell.humidity, t = cell.temperature;
        if (cell.top == sand || cell.top == clay || cell.height > 16 || t < 0.6)
            return 0.0;
        return 2.5 * h * t;
    });
    registerDecoration<PineTree>(0xD3E25993FF58149E, grass);
    tree(0xDA4AED4460207ACC, Tree::maple, [grass](const Cell& cell, GeneratorNode) {
        const double v = cell.vegetation, h = cell.humidity, t = cell.temperature;
        if (cell.top != grass || cell.height > 24 || h < 0.4 || t > 0.5)
            return 0.0;
        return v + 0.7;
    });
    single(0xEF80CA6E15810CE9, "main:tallGrass", [grass](const Cell& cell, GeneratorNode) {
        const double v = cell.vegetation;
        // At vegetation 0.5 this is 25 per 256 columns, about one column in ten; at 1 it is 100.
        return cell.top == grass ? 100.0 * v * v : 0.0;
    });
    single(0xF84681B5E3BB4238, "main:agaricMushroom", mushroom);

    // The list takes the order in which byKey is iterated, and choose depends on that order, so
    // changing it changes which decoration a draw selects.
    decorations.clear();
    for (auto& [key, decoration] : byKey)
        decorations.push_back(std::move(decoration));
    // The pointers were moved out, so the entries left behind are empty; clearing them also frees
    // the keys for another registration.
    byKey.clear();
}

// Reads the generator's root node and resolves block names through its world, so both must be
// usable before this object is constructed.
DecorationGenerator::DecorationGenerator(SurvivalWorldGenerator& generator)
    : generator(generator)
    , node(generator.getRootNode()(decorationKey))
{
    registry.registerAllDecorations(generator.getWorld());
}

// Lays the decorations' shares end to end along the range 0 to 1 and returns the one the draw
// falls into, or null past the last. With shares 0.01 and 0.02, a draw of 0.025 passes the first,
// becomes 0.015 and picks the second. Shares adding up to more than 1 would starve the kinds at
// the end. The registry keeps ownership of the result.
const Decoration* DecorationGenerator::choose(const Cell& cell, GeneratorNode decorationNode) const
{
    double draw = static_cast<double>(decorationNode.getSeed() & 0xFFFF) / 65535.0;
    for (const std::shared_ptr<Decoration>& decoration : registry.getDecorations()) {
        const double share = decoration->getAverageDensity(cell, decorationNode) * (1.0 / 256.0);
        // The strict comparison keeps a decoration with density 0 from being picked even when the
        // draw is 0.
        if (share > draw)
            return decoration.get();
        draw -= share;
    }
    return nullptr;
}

void DecorationGenerator::generate(Chunk& chunk) const
{
    const glm::ivec3 origin = chunk.getBase();
    // Bases start at z 0, since columns topped below -1 are skipped, and shapes reach 7 down, to
    // -7. The chunk at -16 can still be touched; the next one, at -32, ends at -17 and cannot.
    if (origin.z < -16)
        return;
    Decoration::Builder builder(generator, chunk);
    // One ring of neighbours is enough because the sideways reach of 6 is less than a chunk.
    // Sources are visited by ascending x, then y, so two chunks sharing sources see them in the
    // same order and overlapping shapes win alike on both sides of a border.
    for (int dx = -16; dx <= 16; dx += 16) {
        for (int dy = -16; dy <= 16; dy += 16) {
            // At the ends of the integers a neighbour may not exist; it has nothing to spawn.
            if (const std::optional<glm::ivec3> source = offsetCell(origin, { dx, dy, 0 }))
                spawnColumns(builder, source->x, source->y, &chunk);
        }
    }
}

void DecorationGenerator::generateSpawnedFromChunk(Decoration::Builder& builder, int sourceX, int sourceY) const
{
    // Without a target no column is passed over for its reach, but the builder still drops what
    // lies outside its own chunk.
    spawnColumns(builder, sourceX, sourceY, nullptr);
}

// With a target chunk, columns whose shapes cannot reach it are passed over before any node is
// derived: they would write nothing into it, so the result is the same for less work.
void DecorationGenerator::spawnColumns(
    Decoration::Builder& builder, int sourceX, int sourceY, const Chunk* target) const
{
    TerrainGenerator& terrain = generator.terrainGenerator;
    const std::shared_ptr<TerrainGenerator::TerrainGrid> regionGrid
        = terrain.gridAt(sourceX & -TerrainGenerator::regionSize, sourceY & -TerrainGenerator::regionSize);
    // The cells below are references into this grid, so regionGrid has to stay in scope until the
    // loops end.
    const TerrainGenerator::TerrainGrid& grid = *regionGrid;
    // The masks need a region size that is a power of two, and they also work for negative
    // origins: with a size of 256, source -16 lies in region -256 at offset 240.
    const int regionX = sourceX & (TerrainGenerator::regionSize - 1);
    const int regionY = sourceY & (TerrainGenerator::regionSize - 1);
    // Both coordinates pass through uint32_t so that a negative y does not spill its sign into the
    // x half: (16, -16) gives 0x00000010FFFFFFF0.
    const uint64_t columnKey
        = static_cast<uint64_t>(static_cast<uint32_t>(sourceX)) << 32 | static_cast<uint32_t>(sourceY);
    TunnelGenerator::TunnelReader tunnels(generator.tunnelGenerator);
    bool columnNodeMade = false;
    GeneratorNode columnNode(0);
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            const int x = sourceX + i;
            const int y = sourceY + j;
            const Cell& cell = grid[size_t(regionY + j) * TerrainGenerator::regionSize + regionX + i];
            if (cell.height < -1)
                continue;
            if (target && !canReach(*target, { x, y, cell.height + 1 }))
                continue;
            // Every cell a decoration places lies within its reach of the base; one whose reach
            // would pass an end of the integers is not built.
            if (!fitsWithinIntegers({ x, y, cell.height + 1 }))
                continue;
            // If a tunnel has taken the top block, there is no ground for a decoration to stand
            // on.
            if (tunnels.isInsideTunnel({ x, y, cell.height }))
                continue;
            if (!columnNodeMade) {
                columnNode = node(columnKey);
                columnNodeMade = true;
            }
            // Numbers the column 0 to 255 within its source chunk, so i 5, j 2 gives 37. The
            // target plays no part, which keeps the draw equal for each chunk that asks.
            const GeneratorNode decorationNode = columnNode(static_cast<uint64_t>(16 * j + i));
            if (const Decoration* decoration = choose(cell, decorationNode))
                decoration->build(builder, decorationNode, { x, y, cell.height + 1 });
        }
    }
}

bool DecorationGenerator::canReach(const Chunk& chunk, glm::ivec3 base)
{
    // In 64 bits: near the ends of the integers base and reach together pass them.
    const glm::ivec3 origin = chunk.getBase();
    const int64_t side = DecorationReach::sideways;
    // Tests whether two closed intervals overlap. Sideways, a chunk at 0 is reached by bases from
    // -6 to 21; vertically by bases from -32 to 22.
    const auto reaches = [](int64_t at, int64_t below, int64_t above, int64_t from) {
        return at + above >= from && at - below <= from + 15;
    };
    return reaches(base.x, side, side, origin.x) && reaches(base.y, side, side, origin.y)
        && reaches(base.z, DecorationReach::below, DecorationReach::above, origin.z);
}

// Tests the two opposite corners of the full reach, not of the actual shape. The answer depends on
// the base alone, so all chunks agree on whether a decoration is built.
bool DecorationGenerator::fitsWithinIntegers(glm::ivec3 base)
{
    const int side = DecorationReach::sideways;
    return offsetCell(base, { -side, -side, -DecorationReach::below }).has_value()
        && offsetCell(base, { side, side, DecorationReach::above }).has_value();
}

} // namespace quarrytide
