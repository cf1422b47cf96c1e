// Cable blocks: the 64 generated descriptions, the collision boxes that follow the connection
// mask, and what placing a cable and changing its neighbours write, on a real local world.

#include <set>

#include "support/KindsOnce.h"
#include "world/LocalWorldFixture.h"

#include "blocks/PipelineBlock.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
// Joins the sides the test sets and records what the wiring question saw.
class ProbeCable : public PipelineBlock {
public:
    ProbeCable(const std::string& name, const char* pattern, int inset)
        : PipelineBlock(name, "Probe cable", pattern, inset)
    {
    }

    Wiring* getWiringFor(Chunk& chunk) override
    {
        // Returning no wiring keeps a network out of these tests; what matters is when the
        // question comes. The meta is read from the chunk at that moment, so it shows whether the
        // connection mask was already written.
        ++wiringQuestions;
        metaSeenByWiring = chunk.getMeta(watched & 15);
        return nullptr;
    }
    // Bit n of joins answers for the side with value n, whatever the position, so 33 joins West
    // and Top.
    bool shouldConnectOnSide(LocalWorld&, glm::ivec3, Side side) override { return (joins >> side.value) & 1; }

    // The tests reach the same registered object through cable, so these values carry over from
    // one test to the next. A test therefore sets joins before relying on it and compares the
    // counter with an earlier reading.
    int joins = 0;
    glm::ivec3 watched { 0 };
    int wiringQuestions = 0;
    int metaSeenByWiring = -1;
};

const std::string thickCable = "main:testThickCable";
const std::string thinCable = "main:testThinCable";

ProbeCable& cable(const std::string& name)
{
    // The static initializer runs once per process, however often cable is called. The cast by
    // reference throws if the name belongs to a block of another class.
    static const bool registered = [] {
        registerKinds();
        kindsOnce::registerBlockOnce<ProbeCable>(thickCable, "cable/$+", 2);
        kindsOnce::registerBlockOnce<ProbeCable>(thinCable, "plainCable", 3);
        return true;
    }();
    (void)registered;
    return dynamic_cast<ProbeCable&>(*blockRegistry.getBlockByName(name));
}

// One bit per side, 1 << side value, in the order West, East, South, North, Bottom, Top: South is
// side 2, hence 4, and Top is side 5, hence 32.
constexpr int westBit = 1;
constexpr int southBit = 4;
constexpr int topBit = 32;
} // namespace

TEST(PipelineSprites, FaceVariantsFollowTheConnectionMask)
{
    struct Case {
        int mask;
        const char* name;
        // West, East, South, North, Bottom, Top.
        std::array<const char*, 6> variants;
    };
    // The name is the mask as six binary digits with Top first, so 5 (West and South) is 000101.
    // When the connections lie on one axis, both faces of that axis show the tip, even the
    // unjoined East face of mask 1, and the other four get that axis's variant. Mask 5 turns a
    // corner, so just its two joined faces show the tip.
    const Case cases[] = {
        { 0, "000000", { "connected", "connected", "connected", "connected", "connected", "connected" } },
        { 1, "000001", { "tip", "tip", "xonly", "xonly", "xonly", "xonly" } },
        { 5, "000101", { "tip", "connected", "tip", "connected", "connected", "connected" } },
        { 12, "001100", { "yonly", "yonly", "tip", "tip", "yonly", "yonly" } },
        { 48, "110000", { "zonly", "zonly", "zonly", "zonly", "tip", "tip" } },
    };
    const std::vector<SpriteBlock::Sprite> sprites = PipelineBlock::makeSprites("cable/$+", 2);
    ASSERT_EQ(sprites.size(), 64u);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mask);
        const SpriteBlock::Sprite& sprite = sprites[test.mask];
        EXPECT_EQ(sprite.name, test.name);
        for (const Side side : Side::all) {
            EXPECT_EQ(sprite.textures[side.value], formatString("cable/$+/$+", side.name(), test.variants[side.value]));
        }
        EXPECT_EQ(sprite.boxes.size(), 1u + static_cast<size_t>(__builtin_popcount(test.mask)));
    }
    std::set<std::string> names;
    for (const SpriteBlock::Sprite& sprite : sprites)
        names.insert(sprite.name);
    EXPECT_EQ(names.size(), 64u);
    EXPECT_EQ(sprites[63].name, "111111");
}

TEST(PipelineSprites, VoxelBoxesAreTheCoreAndOneArmPerConnection)
{
    // On a grid of 8 voxels, inset 3 puts the core at 3 to 5, the West arm at 0 to 3 and the Top
    // arm at 5 to 8. The arms come after the core in side order.
    const SpriteBlock::Sprite sprite = PipelineBlock::makeSprites("cable/$+", 3)[westBit | topBit];
    ASSERT_EQ(sprite.boxes.size(), 3u);
    EXPECT_EQ(sprite.boxes[0].min, glm::ivec3(3, 3, 3));
    EXPECT_EQ(sprite.boxes[0].max, glm::ivec3(5, 5, 5));
    EXPECT_EQ(sprite.boxes[1].min, glm::ivec3(0, 3, 3));
    EXPECT_EQ(sprite.boxes[1].max, glm::ivec3(3, 5, 5));
    EXPECT_EQ(sprite.boxes[2].min, glm::ivec3(3, 3, 5));
    EXPECT_EQ(sprite.boxes[2].max, glm::ivec3(5, 5, 8));
}

TEST(PipelineSprites, APatternWithoutAPlaceholderNamesOneTexture)
{
    ProbeCable& kind = cable(thinCable);
    EXPECT_EQ(kind.getIconTexture(), "plainCable");
    EXPECT_EQ(kind.getHardness(), 1.0f);
    EXPECT_EQ(cable(thickCable).getIconTexture(), "cable/icon");
    for (const SpriteBlock::Sprite& sprite : kind.getSprites()) {
        for (const std::string& texture : sprite.textures)
            EXPECT_EQ(texture, "plainCable");
    }
}

class Pipelines : public LocalWorldFixture {
protected:
    // The kinds must be registered before a world takes its block table.
    Pipelines() { cable(thickCable); }

    static constexpr glm::ivec3 pos { 8, 8, 5 };

    std::vector<BoundingBox<double>> boxesOf(const std::string& name, int mask)
    {
        // The false stores the mask as given. A placement with true has the cable work out its
        // mask from joins and write that instead.
        world->setBlockAt(pos, name, static_cast<uint8_t>(mask), false);
        std::vector<BoundingBox<double>> boxes;
        world->getBlockAt(pos)->getCollisionBoxes(*world, pos, boxes);
        return boxes;
    }

    size_t neighborEvents() const
    {
        return static_cast<size_t>(std::count_if(hooks.events.begin(), hooks.events.end(),
            [](const std::string& event) { return event.starts_with("neighbor"); }));
    }
};

TEST_F(Pipelines, CollisionBoxesFollowTheMaskWithTheKindsInset)
{
    openLoaded();
    const glm::dvec3 cell(pos);
    const std::vector<BoundingBox<double>> lone = boxesOf(thickCable, 0);
    ASSERT_EQ(lone.size(), 1u);
    // Insets count eighths of a cell: 2 gives 0.25 to 0.75, and 3 gives 0.375 to 0.625. Eighths
    // are exact in binary, so the boxes can be compared for equality.
    EXPECT_EQ(lone[0].min, cell + 0.25);
    EXPECT_EQ(lone[0].max, cell + 0.75);

    const std::vector<BoundingBox<double>> joined = boxesOf(thinCable, westBit | southBit);
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined[0].min, cell + 0.375);
    EXPECT_EQ(joined[0].max, cell + 0.625);
    EXPECT_EQ(joined[1].min, cell + glm::dvec3(0.0, 0.375, 0.375));
    EXPECT_EQ(joined[1].max, cell + glm::dvec3(0.375, 0.625, 0.625));
    EXPECT_EQ(joined[2].min, cell + glm::dvec3(0.375, 0.0, 0.375));
    EXPECT_EQ(joined[2].max, cell + glm::dvec3(0.625, 0.375, 0.625));
}

TEST_F(Pipelines, PlacingWritesTheMaskQuietlyBeforeTheNetworkHearsOfIt)
{
    openLoaded();
    ProbeCable& kind = cable(thickCable);
    kind.joins = westBit | topBit;
    kind.watched = pos;
    world->setBlockAt(pos + glm::ivec3(1, 0, 0), "main:testRecorder", 0, false);
    hooks.events.clear();
    world->setBlockAt(pos, thickCable, 0, true);
    EXPECT_EQ(*world->getBlockMeta(pos), westBit | topBit);
    // 33 here means the mask stood in the cell before the wiring question came; 0 would mean the
    // network saw the cable without its arms.
    EXPECT_EQ(kind.metaSeenByWiring, westBit | topBit);
    // Only the placement itself notified the neighbour.
    EXPECT_EQ(neighborEvents(), 1u);
}

TEST_F(Pipelines, ThePlacedBoxesFollowTheConnectionsNotTheMetaTheCellHolds)
{
    openLoaded();
    ProbeCable& kind = cable(thickCable);
    kind.joins = westBit;
    // The cell holds something whose meta would read as every arm, or none.
    for (const int heldMeta : { 0, 63, 255 }) {
        SCOPED_TRACE(heldMeta);
        world->setBlockAt(pos, "main:air", static_cast<uint8_t>(heldMeta), false);
        std::vector<BoundingBox<double>> boxes;
        // The result is the core and the West arm for each held value. Read as a mask, 0 would
        // give one box and 63 would give seven.
        kind.getPlacedCollisionBoxes(*world, pos, static_cast<uint8_t>(heldMeta), boxes);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].min, glm::dvec3(pos) + glm::dvec3(0.0, 0.25, 0.25));
    }
    // The kind outlives this test, so its joins are cleared for the tests that follow.
    kind.joins = 0;
}

TEST_F(Pipelines, ANeighbourUpdateFlipsOneBitAndLeavesTheNetworkAlone)
{
    openLoaded();
    ProbeCable& kind = cable(thickCable);
    world->setBlockAt(pos + glm::ivec3(1, 0, 0), "main:testRecorder", 0, false);
    world->setBlockAt(pos, thickCable, westBit | topBit, false);
    const int questions = kind.wiringQuestions;
    hooks.events.clear();

    kind.joins = southBit;
    // Just the bit of the reported side is worked out again. Top is not in joins, so 33 becomes 1;
    // West stays although joins lacks it, and South waits for its own update, which turns 1 into
    // 5.
    kind.onNeighborUpdated(*world, pos, Side::Top);
    EXPECT_EQ(*world->getBlockMeta(pos), westBit);
    kind.onNeighborUpdated(*world, pos, Side::South);
    EXPECT_EQ(*world->getBlockMeta(pos), westBit | southBit);
    EXPECT_EQ(kind.wiringQuestions, questions);
    EXPECT_EQ(neighborEvents(), 0u);
}

} // namespace quarrytide
