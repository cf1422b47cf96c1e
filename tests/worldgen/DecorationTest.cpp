/*
 * Checks the shapes that decorations build, the way one is chosen for a column, and the pass that
 * writes them into chunks. The shape tests build into a recorder instead of a world, so they can
 * assert the order and number of writes as well as the final blocks. The fixture tests use a
 * seeded generator and either edit its terrain cells or repeat its per-column choice by hand, then
 * compare the result with real chunks. That repetition works only while its node keys, skip
 * conditions and visiting order agree with the generator's own pass.
 */
#include "worldgen/Decoration.h"
#include "worldgen/DecorationGenerator.h"

#include <cmath>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include "support/ChildCrash.h"
#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

namespace {
struct Placement {
    glm::ivec3 position;
    std::string block;
    uint8_t meta;
};

// Keeps writes in call order and does not merge repeats, so a position written twice has two
// entries. Tests of what finally stands in the world must go through finalBlocks.
class RecordingSculptor : public ISculptor {
public:
    void place(glm::ivec3 position, const std::string& blockName, uint8_t meta) override
    {
        placements.push_back({ position, blockName, meta });
    }

    // Counts writes, not surviving blocks: a leaf later replaced by a log is still counted.
    size_t count(const std::string& block) const
    {
        return size_t(std::count_if(placements.begin(), placements.end(),
            [&](const Placement& placement) { return placement.block == block; }));
    }

    std::vector<Placement> placements;
};

// The last write to each position, as the world would keep it.
std::map<std::tuple<int, int, int>, std::string> finalBlocks(const std::vector<Placement>& placements)
{
    std::map<std::tuple<int, int, int>, std::string> blocks;
    // The walk must follow the recorded order, because each assignment replaces the earlier block
    // at the same position.
    for (const Placement& placement : placements)
        blocks[{ placement.position.x, placement.position.y, placement.position.z }] = placement.block;
    return blocks;
}

// A node whose values for the keys 0, 1 and 2 satisfy the test.
template <typename Predicate> GeneratorNode findNode(Predicate predicate)
{
    // The search has no upper limit, so a predicate that no seed satisfies would hang the test.
    // Starting from 1 and counting up makes it return the same node on each run.
    for (uint64_t seed = 1;; ++seed) {
        const GeneratorNode node(seed);
        if (predicate(node))
            return node;
    }
}
} // namespace

TEST(TreeSculptureTest, OakWithFractionsZeroAndLeafRadiusZero)
{
    RecordingSculptor sculptor;
    const glm::ivec3 base(10, -3, 7);
    // The first fraction is for the leaves and the second for the trunk; 0 selects the low end of
    // both.
    Tree::oak.build(sculptor, 0.0f, 0.0f, base);
    // Leaf radius 2, trunk height 3: the top log at base z + 4 and a trunk of 5 logs, placed last.
    ASSERT_EQ(sculptor.count("main:oakLog"), 5u);
    // 33 is the number of integer points within distance 2 of a centre: 1 at squared distance 0, 6
    // at 1, 12 at 2, 8 at 3 and 6 at 4. The count includes the three points on the trunk, at base
    // z + 2, + 3 and + 4, which logs then overwrite.
    ASSERT_EQ(sculptor.count("main:leaves"), 33u);
    // The last five writes must be the logs from the bottom up. If the leaves came later, they
    // would replace the upper part of the trunk.
    for (size_t i = 0; i < 5; ++i) {
        const Placement& log = sculptor.placements[sculptor.placements.size() - 5 + i];
        EXPECT_EQ(log.position, base + glm::ivec3(0, 0, int(i)));
        EXPECT_EQ(log.block, "main:oakLog");
        EXPECT_EQ(log.meta, 1);
    }
    for (const Placement& leaf : sculptor.placements) {
        if (leaf.block != "main:leaves")
            continue;
        // The crown is centred on the top log, so offsets are taken from base z + 4. The limit of
        // 4 is the leaf radius squared.
        const glm::ivec3 offset = leaf.position - (base + glm::ivec3(0, 0, 4));
        EXPECT_LE(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z, 4);
        EXPECT_EQ(leaf.meta, 0);
    }

    // A leaf radius of 0 is one leaf on the top log, which the trunk then replaces.
    const Tree::Sculpture bare(2, 2, "main:oakLog", 0, 0, "main:leaves");
    RecordingSculptor single;
    bare.build(single, 0.5f, 0.5f, base);
    // Three writes fall on two positions: the leaf at base z + 1, then logs at base z and base z +
    // 1.
    ASSERT_EQ(single.placements.size(), 3u);
    EXPECT_EQ(single.placements[0].block, "main:leaves");
    EXPECT_EQ(single.placements[0].position, base + glm::ivec3(0, 0, 1));
    EXPECT_EQ(finalBlocks(single.placements).size(), 2u);
}

// Near an end of the integers a tree whose crown would pass it is not built at all; one that
// just fits is built whole. An oak of fractions 0 reaches 2 sideways and 6 above its base.
TEST(TreeSculptureTest, ATreeIsBuiltOnlyWhereItsCrownFitsTheIntegers)
{
    // The cases come in pairs one block apart. With base z at INT32_MAX - 6 the highest leaf lands
    // exactly on INT32_MAX, while INT32_MAX - 5 would need one more. The x and y pairs do the same
    // for the sideways reach of 2, at the upper and the lower end.
    const struct {
        glm::ivec3 base;
        bool built;
    } cases[] = {
        { { 0, 0, INT32_MAX - 6 }, true },
        { { 0, 0, INT32_MAX - 5 }, false },
        { { INT32_MAX - 2, 5, 0 }, true },
        { { INT32_MAX - 1, 5, 0 }, false },
        { { 5, INT32_MIN + 2, 0 }, true },
        { { 5, INT32_MIN + 1, 0 }, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.base.x << ' ' << test.base.y << ' ' << test.base.z);
        RecordingSculptor sculptor;
        Tree::oak.build(sculptor, 0.0f, 0.0f, test.base);
        // The refused case expects 0 writes, so a tree cut off at the limit fails as well as one
        // that wraps round.
        EXPECT_EQ(sculptor.placements.size(), test.built ? 5u + 33u : 0u);
    }
}

TEST(TreeSculptureTest, CactusNeverHasLeaves)
{
    // The expected heights are 1, 3, 4 and 5 logs. For 0.999 the sum is 4.996, which the
    // conversion to an integer cuts down to 4.
    for (const float trunkFraction : { 0.0f, 0.5f, 0.999f, 1.0f }) {
        RecordingSculptor sculptor;
        Tree::cactus.build(sculptor, 0.999f, trunkFraction, { 0, 0, 0 });
        // A write of air would not show as a leaf but would still erase blocks around the cactus,
        // so the test rules out any such write.
        EXPECT_EQ(sculptor.count("main:air"), 0u);
        EXPECT_EQ(sculptor.placements.size(), sculptor.count("main:cactusLog"));
        const size_t expected = trunkFraction == 1.0f ? 5 : size_t(1 + 4 * trunkFraction);
        EXPECT_EQ(sculptor.placements.size(), expected) << trunkFraction;
    }
}

TEST(PineTreeTest, TwentyHighFiveTiersStepFour)
{
    // These remainders pin down one pine shape, so that the checks below can use exact numbers.
    const GeneratorNode node = findNode([](const GeneratorNode& candidate) {
        return candidate[0] % 10 == 0 && candidate[1] % 3 == 2 && (candidate[2] & 1) == 1;
    });
    RecordingSculptor sculptor;
    const glm::ivec3 base(0, 0, 30);
    PineTree(0).build(sculptor, node, base);
    EXPECT_EQ(sculptor.count("main:pineLog"), 20u);
    // The widest leaf square on each level, counted down from the top.
    std::map<int, int> radiusAt;
    for (const Placement& placement : sculptor.placements) {
        if (placement.block == "main:leaves") {
            const int level = placement.position.z - base.z;
            // The larger of the two sideways distances gives the half-width of a square. The base
            // has x and y of 0, so positions serve directly as offsets.
            radiusAt[level]
                = std::max(radiusAt[level], std::max(std::abs(placement.position.x), std::abs(placement.position.y)));
        }
    }
    EXPECT_EQ(radiusAt[20], 0); // the top leaf
    // Going down from the top the radius runs 1, 2, 3, 0 and then repeats, ending with 19 % 4 = 3
    // at level 1. Lookup with at() throws for a missing level, so levels of radius 0 must also
    // have recorded a leaf.
    for (int fromTop = 1; fromTop <= 19; ++fromTop)
        EXPECT_EQ(radiusAt.at(20 - fromTop), fromTop % 4) << fromTop;
    // Uses contains because indexing the map would insert the level being tested for.
    EXPECT_FALSE(radiusAt.contains(0));
    EXPECT_EQ(sculptor.placements.back().position, base + glm::ivec3(0, 0, 20));
}

// The pass skips what cannot reach a chunk, so no shape may reach further than the bounds say.
TEST_F(WorldgenFixture, EveryDecorationStaysWithinItsReach)
{
    SurvivalWorldGenerator& generator = makeGenerator(5);
    for (const std::shared_ptr<Decoration>& decoration : generator.decorationGenerator.getRegistry().getDecorations()) {
        for (uint64_t seed = 0; seed < 300; ++seed) {
            RecordingSculptor sculptor;
            // Multiplying by a large odd number spreads the small seeds over 64 bits and keeps
            // them distinct, as unsigned overflow wraps. Building at the origin makes each
            // recorded position its own offset.
            decoration->build(sculptor, GeneratorNode(seed * 0x9E3779B97F4A7C15ull), { 0, 0, 0 });
            for (const Placement& placement : sculptor.placements) {
                EXPECT_LE(std::abs(placement.position.x), DecorationReach::sideways);
                EXPECT_LE(std::abs(placement.position.y), DecorationReach::sideways);
                EXPECT_GE(placement.position.z, -DecorationReach::below);
                EXPECT_LE(placement.position.z, DecorationReach::above);
            }
        }
    }
}

TEST_F(WorldgenFixture, BuilderWritesOnlyInsideItsChunk)
{
    SurvivalWorldGenerator& generator = makeGenerator(1);
    std::shared_ptr<Chunk> chunk = makeChunk({ 16, -32, 48 });
    Decoration::Builder builder(generator, *chunk);
    // The chunk covers x 16 to 31, y -32 to -17 and z 48 to 63. Each point lies one block outside
    // on a single axis, so a wrong comparison on any of the six faces shows up.
    for (const glm::ivec3 outside : { glm::ivec3(20, -20, 64), glm::ivec3(20, -20, 47), glm::ivec3(15, -20, 50),
             glm::ivec3(32, -20, 50), glm::ivec3(20, -33, 50), glm::ivec3(20, -16, 50) })
        builder.place(outside, "main:stone", 3);
    for (int index = 0; index < Chunk::numBlocks; ++index) {
        // The index holds x in its low four bits, y in the next four and z above them, so 4095 is
        // (15, 15, 15).
        const glm::ivec3 local(index & 15, (index >> 4) & 15, index >> 8);
        ASSERT_EQ(chunk->getBlockId(local), 0);
        ASSERT_EQ(chunk->getMeta(local), 0);
    }
    // The far corner of the chunk, just inside the faces tried above, with the largest value a
    // uint8_t can hold.
    builder.place({ 31, -17, 63 }, "main:oilBlock", 255);
    EXPECT_EQ(chunk->getBlockId({ 15, 15, 15 }), id("main:oilBlock"));
    EXPECT_EQ(chunk->getMeta({ 15, 15, 15 }), 255);
}

TEST_F(WorldgenFixture, RegistryOrderAndTheWorkedExampleColumn)
{
    SurvivalWorldGenerator& generator = makeGenerator(1);
    const DecorationGenerator& decorations = generator.decorationGenerator;
    TerrainGenerator::Cell cell;
    cell.height = 10;
    cell.top = id("main:grass");
    cell.vegetation = 0.5f;
    cell.humidity = 0.5f;
    cell.temperature = 0.35f;
    cell.roughness = 0.5f;
    const GeneratorNode node(0);
    std::vector<double> densities;
    for (const std::shared_ptr<Decoration>& decoration : decorations.getRegistry().getDecorations())
        densities.push_back(decoration->getAverageDensity(cell, node));
    const double boulder = 0.5 * (0.5 * 0.05) * std::exp(-2.0);
    // The list follows registration order, so inserting or moving a decoration shifts these
    // entries. Order matters beyond this test, since choose depends on it for a given draw.
    const std::vector<double> expected
        = { 2.0, 0.0, boulder, 0.0, 2.75, 0.0, 1.25, 0.0, 1.25, 1.5625, 0.3, 0.0, 0.0, 0.0, 1.2, 25.0, 1.25 };
    ASSERT_EQ(densities.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(densities[i], expected[i], 1e-6) << i;

    // A draw of 0 takes the first decoration with any density; a draw of 1 more than they add up to.
    EXPECT_EQ(decorations.choose(cell, GeneratorNode(0x10000)), decorations.getRegistry().getDecorations()[0].get());
    EXPECT_EQ(decorations.choose(cell, GeneratorNode(0xFFFF)), nullptr);
    cell.vegetation = 0.0f;
    // Without vegetation the first entry drops to no density and the second has none already, so
    // the same draw of 0 now reaches the boulder at index 2.
    EXPECT_EQ(decorations.choose(cell, GeneratorNode(0)), decorations.getRegistry().getDecorations()[2].get());
}

TEST(DecorationRegistryTest, ADuplicateKeyEndsTheProcess)
{
    // The registry aborts on a repeated key, which would end the whole test run, so the
    // registration happens in a child process.
    const ChildCrash crash = runInChildExpectingCrash([] {
        DecorationRegistry registry;
        registry.registerDecoration<Boulder>(0xF84681B5E3BB4238);
        registry.registerDecoration<Boulder>(0xF84681B5E3BB4238);
    });
    EXPECT_TRUE(crash.aborted);
    // The message prints the key in decimal, unlike the hexadecimal literals above.
    EXPECT_NE(crash.log.find("Attempting to register a decoration with duplicate key 17890129187985637944"),
        std::string::npos)
        << crash.log;
}

// Columns under water (below -1) are never decorated; a column at -1 can be.
TEST_F(WorldgenFixture, ColumnsBelowMinusOneGetNothing)
{
    SurvivalWorldGenerator& generator = makeGenerator(9);
    // The cache keeps this region: the test reaches no other.
    TerrainGenerator::TerrainGrid& grid = *generator.terrainGenerator.gridAt(0, 0);
    const auto decoratedBlocks = [&](int height, int originZ) {
        // Writes through the reference change the cached grid itself, so the generator reads these
        // values. Everything but the height stays the same between calls.
        for (TerrainGenerator::Cell& cell : grid) {
            cell.height = height;
            cell.top = id("main:grass");
            cell.vegetation = 1.0f;
            cell.humidity = 1.0f;
            cell.temperature = 0.35f;
        }
        std::shared_ptr<Chunk> chunk = makeChunk({ 112, 112, originZ });
        generator.decorationGenerator.generate(*chunk);
        int placed = 0;
        // The chunk gets no terrain, so a block other than 0 can only come from a decoration.
        for (int index = 0; index < Chunk::numBlocks; ++index)
            placed += chunk->getBlockId({ index & 15, (index >> 4) & 15, index >> 8 }) != 0;
        return placed;
    };
    // A surface at -2 is tried with the chunk that contains it and with the one above. At -1 a
    // decoration starts one block higher, at 0, which is the lowest layer of the chunk checked
    // last.
    EXPECT_EQ(decoratedBlocks(-2, -16), 0);
    EXPECT_EQ(decoratedBlocks(-2, 0), 0);
    EXPECT_GT(decoratedBlocks(-1, 0), 0);
}

// Two chunks side by side, decorated on their own, hold exactly what building every column's
// decoration into one map gives, and at least one tree crosses their border.
TEST_F(WorldgenFixture, ATreeAcrossAChunkBorderComesOutWhole)
{
    SurvivalWorldGenerator& generator = makeGenerator(2024);
    const GeneratorNode decorationNode = generator.getRootNode()(0x0BBD9150474C3FBC);
    const int originY = 0;
    bool treeCrosses = false;
    for (int originZ = 0; originZ <= 64 && !treeCrosses; originZ += 16) {
        RecordingSculptor everything;
        std::vector<std::pair<size_t, size_t>> treeSpans; // placements of each tree
        // The sources are the two chunks under test, at x 0 and 16, plus a ring one chunk wide
        // around them, since a decoration rooted outside can reach in.
        for (int sourceX = -16; sourceX <= 32; sourceX += 16) {
            for (int sourceY = originY - 16; sourceY <= originY + 16; sourceY += 16) {
                // Packs x into the upper half of the key and y into the lower. Going through
                // uint32_t stops a negative y from being sign-extended over x: -16 becomes
                // 0xFFFFFFF0.
                const GeneratorNode columnNode
                    = decorationNode((uint64_t(uint32_t(sourceX)) << 32) | uint32_t(sourceY));
                for (int j = 0; j < 16; ++j) {
                    for (int i = 0; i < 16; ++i) {
                        const int x = sourceX + i, y = sourceY + j;
                        const TerrainGenerator::Cell cell = generator.terrainGenerator.getCell(x, y);
                        if (cell.height < -1 || generator.tunnelGenerator.isInsideTunnel({ x, y, cell.height }))
                            continue;
                        // The key is the column's place in its own chunk: i = 3, j = 2 gives 35.
                        // The same node then drives both the choice and the shape.
                        const GeneratorNode node = columnNode(uint64_t(16 * j + i));
                        const Decoration* chosen = generator.decorationGenerator.choose(cell, node);
                        if (!chosen)
                            continue;
                        const size_t first = everything.placements.size();
                        chosen->build(everything, node, { x, y, cell.height + 1 });
                        if (dynamic_cast<const Tree*>(chosen) || dynamic_cast<const PineTree*>(chosen))
                            treeSpans.emplace_back(first, everything.placements.size());
                    }
                }
            }
        }
        const auto inChunk = [&](glm::ivec3 position, int originX) {
            return position.x >= originX && position.x < originX + 16 && position.y >= originY
                && position.y < originY + 16 && position.z >= originZ && position.z < originZ + 16;
        };
        for (const auto& [first, last] : treeSpans) {
            bool left = false, right = false;
            for (size_t k = first; k < last; ++k) {
                left = left || inChunk(everything.placements[k].position, 0);
                right = right || inChunk(everything.placements[k].position, 16);
            }
            // One tree must have writes in both chunks at this height; two trees on either side of
            // the border do not count.
            treeCrosses = treeCrosses || (left && right);
        }
        const auto expected = finalBlocks(everything.placements);
        for (const int originX : { 0, 16 }) {
            // This copy stops before decoration and supplies the expected block wherever no
            // decoration wrote.
            std::shared_ptr<Chunk> ground = makeChunk({ originX, originY, originZ });
            generator.terrainGenerator.generate(*ground);
            generator.tunnelGenerator.generate(*ground);
            std::shared_ptr<Chunk> decorated = makeChunk({ originX, originY, originZ });
            generator.terrainGenerator.generate(*decorated);
            generator.tunnelGenerator.generate(*decorated);
            generator.decorationGenerator.generate(*decorated);
            for (int index = 0; index < Chunk::numBlocks; ++index) {
                const glm::ivec3 local(index & 15, (index >> 4) & 15, index >> 8);
                const glm::ivec3 position = local + decorated->getBase();
                const auto found = expected.find({ position.x, position.y, position.z });
                const int want = found == expected.end() ? ground->getBlockId(local) : id(found->second);
                ASSERT_EQ(decorated->getBlockId(local), want) << originX << ' ' << originZ << ' ' << index;
            }
        }
    }
    // Without a crossing tree the comparisons above could pass and still say nothing about
    // borders.
    EXPECT_TRUE(treeCrosses);
}

TEST(LiveSculptorTest, VisitsTheChunksAroundAndAboveTheBase)
{
    // The range starts at the base and covers 128 blocks, so 5 to 132, which touches nine chunks.
    // In the next case a height of 1 at -1 covers only -1 and must not add the chunk at 0.
    EXPECT_EQ(LiveSculptor::verticalOrigins(5, 128), (std::vector<int> { 0, 16, 32, 48, 64, 80, 96, 112, 128 }));
    EXPECT_EQ(LiveSculptor::verticalOrigins(-1, 1), (std::vector<int> { -16 }));
    EXPECT_EQ(LiveSculptor::horizontalOrigins(8), (std::vector<int> { 0 }));
    // The expected lists match a span from 8 below the base to 7 above it. Base 8 spans 0 to 15,
    // one chunk; base 0 spans -8 to 7, two; base -9 spans -17 to -2, also two.
    EXPECT_EQ(LiveSculptor::horizontalOrigins(0), (std::vector<int> { -16, 0 }));
    EXPECT_EQ(LiveSculptor::horizontalOrigins(-9), (std::vector<int> { -32, -16 }));
    EXPECT_EQ(LiveSculptor::horizontalOrigins(24), (std::vector<int> { 16 }));
    // At the ends of the integers only the chunks that exist.
    EXPECT_EQ(LiveSculptor::horizontalOrigins(INT32_MAX), (std::vector<int> { INT32_MAX & -16 }));
    EXPECT_EQ(LiveSculptor::horizontalOrigins(INT32_MIN), (std::vector<int> { INT32_MIN }));
    EXPECT_EQ(LiveSculptor::verticalOrigins(INT32_MAX - 3, 128), (std::vector<int> { INT32_MAX & -16 }));
}

} // namespace worldgenTest

} // namespace quarrytide
