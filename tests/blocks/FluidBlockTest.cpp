// Fluid cells on a real local world, with ticks driven by the test: falling, pulling, spilling,
// the immediate flow towards a changed neighbour, and what a fluid cell is to rays, bodies and
// sounds.

#include <set>

#include "support/KindsOnce.h"
#include "world/LocalWorldFixture.h"
#include "world/TestWorld.h"

#include "blocks/Fluid.h"
#include "blocks/FluidBlock.h"
#include "blocks/FluidRegistry.h"
#include "entities/ItemEntity.h"
#include "entities/PhysicsEntity.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"
#include "support/TestPool.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
// Ids of the block kinds, which differ from the ids of the fluids they hold: the block
// main:testWater holds the fluid main:water.
const std::string water = "main:testWater";
const std::string oil = "main:testOil";
const std::string stone = "main:testStone";
const std::string plant = "main:testPlant";

// Swept away by fluid; breaking it drops one pebble.
class PlantBlock : public PlainBlock {
public:
    PlantBlock()
        : PlainBlock(plant, 0.0f)
    {
    }

    bool canSweepAway() override { return true; }
    void getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>& out) override
    {
        out.emplace_back(pebble(), 1);
    }
};

// The static local runs the lambda on the first call only, so each fixture and test can call this
// freely. The fluids are registered ahead of the blocks that are built with their ids.
void registerFluidKinds()
{
    static const bool registered = [] {
        kindsOnce::registerFluidsOnce();
        registerKinds();
        kindsOnce::registerBlockOnce<FluidBlock>(water, "main:water");
        kindsOnce::registerBlockOnce<FluidBlock>(oil, "main:oil");
        kindsOnce::registerBlockOnce(std::make_unique<PlantBlock>());
        return true;
    }();
    (void)registered;
}

// The cells around the middle of the chunk at the origin, far from its faces.
constexpr glm::ivec3 middle { 8, 8, 5 };
// Unit steps along the axes: x grows to the East, y to the North and z upwards.
constexpr glm::ivec3 west { -1, 0, 0 };
constexpr glm::ivec3 east { 1, 0, 0 };
constexpr glm::ivec3 south { 0, -1, 0 };
constexpr glm::ivec3 north { 0, 1, 0 };
constexpr glm::ivec3 down { 0, 0, -1 };
constexpr glm::ivec3 up { 0, 0, 1 };

// Tests lay out cells quietly with put, wake chosen ones with pour, and then move time on with
// runPouredSteps and tick. A fluid cell's meta is its units less one, so 0 is a single unit, 255
// is a full cell of 256, and a cell that loses its last unit turns to air.
class FluidFlow : public LocalWorldFixture {
protected:
    // Runs before the test body, so the kinds are registered by the time a test calls openLoaded.
    FluidFlow() { registerFluidKinds(); }

    void put(glm::ivec3 pos, const std::string& kind, int meta = 0)
    {
        // The final false keeps the write from waking neighbours, so building a scene starts no
        // flow. Tests that want the neighbours to react call setBlockAt with true instead.
        world->setBlockAt(pos, kind, static_cast<uint8_t>(meta), false);
    }

    // A fluid cell of meta + 1 units with its flow step scheduled.
    void pour(glm::ivec3 pos, int meta, const std::string& kind = water)
    {
        put(pos, kind, meta);
        world->sendSignal(pos, FluidBlock::flowSignal, 1);
    }

    // Runs the poured cells' first step: a signal sent between ticks is due in the tick after
    // the next one.
    void runPouredSteps()
    {
        world->update();
        world->update();
    }

    // Stone on the four sides and below pos.
    void wallIn(glm::ivec3 pos)
    {
        // Overwrites whatever is there, so walls must go up before the cells beside them are
        // filled. The cell on top is left as it was.
        for (const glm::ivec3 offset : { west, east, south, north, down })
            put(pos + offset, stone);
    }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            world->update();
    }

    std::string kindAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }
    // A cell without a meta gives -1, which no real meta from 0 to 255 can equal.
    int metaAt(glm::ivec3 pos) { return world->getBlockMeta(pos).value_or(-1); }

    // Gathers the cells that have a signal pending in any tick; a cell signalled more than once
    // appears once. Positions become tuples because std::set needs an ordering, which glm vectors
    // do not have.
    std::set<std::tuple<int, int, int>> signalledCells()
    {
        std::set<std::tuple<int, int, int>> cells;
        for (const auto& [tick, signals] : world->getSignals()) {
            for (const auto& signal : signals)
                cells.insert({ signal.pos.x, signal.pos.y, signal.pos.z });
        }
        return cells;
    }
    static std::tuple<int, int, int> cell(glm::ivec3 pos) { return { pos.x, pos.y, pos.z }; }

    size_t entityCount()
    {
        size_t count = 0;
        world->forEachEntity([&](const std::shared_ptr<Entity>&) { ++count; });
        return count;
    }
};
} // namespace

// The stone sides leave down as the only way out. Of 256 units one falls, which leaves 255, or
// meta 254.
TEST_F(FluidFlow, AFullCellInAOneWideShaftLetsOneUnitFall)
{
    openLoaded();
    for (const glm::ivec3 offset : { west, east, south, north })
        put(middle + offset, stone);
    pour(middle, FluidBlock::fullMeta);
    runPouredSteps();
    EXPECT_EQ(kindAt(middle + down), water);
    EXPECT_EQ(metaAt(middle + down), 0);
    EXPECT_EQ(kindAt(middle), water);
    EXPECT_EQ(metaAt(middle), 254);
}

// The last unit moves rather than being copied, so the source cell must be block 0, air, after the
// same step.
TEST_F(FluidFlow, ASingleUnitOnAirFallsAndLeavesAirInOneStep)
{
    openLoaded();
    pour(middle, 0);
    runPouredSteps();
    EXPECT_EQ(world->getBlockAt(middle), world->getBlockById(0));
    EXPECT_EQ(kindAt(middle + down), water);
    EXPECT_EQ(metaAt(middle + down), 0);
}

TEST_F(FluidFlow, ASingleUnitOnStoneNeitherSpreadsNorPoursIntoAnEmptiedNeighbour)
{
    openLoaded();
    put(middle + down, stone);
    put(middle + west, stone);
    pour(middle, 0);
    runPouredSteps();
    tick(2);
    // Writing air with updates on tells the fluid that its West side has opened. A single unit
    // still stays put, while the six units in ACellBesideAnEmptiedNeighbourPoursAUnitAtOnce give
    // one away at once.
    world->setBlockAt(middle + west, 0, 0, true);
    tick(3);
    EXPECT_EQ(metaAt(middle), 0);
    for (const glm::ivec3 offset : { west, east, south, north })
        EXPECT_EQ(world->getBlockAt(middle + offset), world->getBlockById(0));
}

TEST_F(FluidFlow, TwoUnitsOnStoneSpillWestOnlyThenWakeEachOtherEveryTick)
{
    openLoaded();
    put(middle + down, stone);
    // Gives the spilled unit a floor as well; over air it would fall on instead of resting beside
    // the first cell.
    put(middle + west + down, stone);
    pour(middle, 1);
    runPouredSteps();
    EXPECT_EQ(metaAt(middle), 0);
    EXPECT_EQ(kindAt(middle + west), water);
    EXPECT_EQ(metaAt(middle + west), 0);
    for (const glm::ivec3 offset : { east, south, north })
        EXPECT_EQ(world->getBlockAt(middle + offset), world->getBlockById(0));

    // Two cells of one unit each have nothing to give, yet each tick leaves both signalled again.
    // The pair keeps ticking without any change of level.
    for (int i = 0; i < 4; ++i) {
        tick();
        EXPECT_EQ(signalledCells(), (std::set { cell(middle), cell(middle + west) }));
        EXPECT_EQ(metaAt(middle), 0);
        EXPECT_EQ(metaAt(middle + west), 0);
    }
}

// With a gap of one unit a transfer would only swap the two levels, so nothing moves. With a gap
// of two, 10 and 12 units become 11 and 11, which is meta 10 in both cells.
TEST_F(FluidFlow, ANeighbourOfTheSameKindGivesAUnitOnlyWhenItHoldsTwoMore)
{
    struct Case {
        int fullerMeta;
        int expectedLower;
        int expectedFuller;
    };
    // 10 units (meta 9) beside 11 or 12 units.
    const Case cases[] = { { 10, 9, 10 }, { 11, 10, 10 } };
    openLoaded();
    glm::ivec3 lower { 3, 8, 5 };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.fullerMeta);
        // The second call puts stone into `lower` itself, and the first puts stone into its East
        // neighbour. The fluid written next replaces both, which leaves a basin two cells wide.
        wallIn(lower);
        wallIn(lower + east);
        put(lower + east, water, test.fullerMeta);
        pour(lower, 9);
        runPouredSteps();
        EXPECT_EQ(metaAt(lower), test.expectedLower);
        EXPECT_EQ(metaAt(lower + east), test.expectedFuller);
        // The basin and its walls span four cells in x, so a shift of five keeps the cases apart.
        lower.x += 5;
    }
}

TEST_F(FluidFlow, FluidAboveDrainsIntoTheCellBelowOneUnitAStep)
{
    openLoaded();
    wallIn(middle);
    for (const glm::ivec3 offset : { west, east, south, north })
        put(middle + up + offset, stone);
    put(middle + up, water, 1);
    // Only the lower cell is woken, so the first transfer comes from its own step pulling from
    // above. The total stays at six units: 4 + 2, then 5 + 1, then 6 with air above.
    pour(middle, 3);
    runPouredSteps();
    EXPECT_EQ(metaAt(middle), 4);
    EXPECT_EQ(metaAt(middle + up), 0);
    tick();
    EXPECT_EQ(metaAt(middle), 5);
    EXPECT_EQ(world->getBlockAt(middle + up), world->getBlockById(0));
}

TEST_F(FluidFlow, ACellBesideAnEmptiedNeighbourPoursAUnitAtOnce)
{
    openLoaded();
    wallIn(middle);
    put(middle, water, 5);
    // No tick follows: the flow happens inside this call, when the fluid hears that its East side
    // has changed. Six units become 5 + 1, and both cells are left signalled for their next steps.
    world->setBlockAt(middle + east, 0, 0, true);
    EXPECT_EQ(metaAt(middle), 4);
    EXPECT_EQ(kindAt(middle + east), water);
    EXPECT_EQ(metaAt(middle + east), 0);
    EXPECT_TRUE(signalledCells().contains(cell(middle)));
    EXPECT_TRUE(signalledCells().contains(cell(middle + east)));
}

TEST_F(FluidFlow, APlantInTheWayIsBrokenAndDropsItsHarvest)
{
    struct Case {
        const char* name;
        glm::ivec3 plantOffset;
        int meta;
    };
    const Case cases[] = { { "below", down, 3 }, { "beside", west, 3 } };
    openLoaded();
    glm::ivec3 pos { 3, 8, 5 };
    size_t drops = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        wallIn(pos);
        // The plant replaces one stone of the wall, so it stands in the only way open to the
        // fluid, downwards or to the West.
        put(pos + test.plantOffset, plant);
        pour(pos, test.meta);
        runPouredSteps();
        EXPECT_EQ(kindAt(pos + test.plantOffset), water);
        EXPECT_EQ(metaAt(pos + test.plantOffset), 0);
        EXPECT_EQ(metaAt(pos), test.meta - 1);
        // Drops from earlier cases stay in the world, so the expected count rises by one with each
        // case.
        ASSERT_EQ(entityCount(), ++drops);
        pos.x += 5;
    }
    world->forEachEntity([](const std::shared_ptr<Entity>& entity) {
        auto* const item = dynamic_cast<ItemEntity*>(entity.get());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->stack.item, &pebble());
    });
}

TEST_F(FluidFlow, BreakingAFluidCellYieldsNothing)
{
    kindsOnce::registerItemOnce<BlockItem>("main:block");
    openLoaded();
    const glm::ivec3 pos { 3, 8, 5 };
    put(pos, water, 200);
    world->breakBlock(pos, true);
    EXPECT_EQ(kindAt(pos), "main:air");
    // The count covers entities of every kind, so zero means that the broken fluid left nothing
    // behind at all.
    EXPECT_EQ(entityCount(), 0u);
    // A solid block broken the same way drops its item.
    put(pos, stone);
    // Shows that breaking does drop items in this world; without it, the zero above could have
    // another cause.
    world->breakBlock(pos, true);
    EXPECT_EQ(entityCount(), 1u);
}

TEST_F(FluidFlow, DifferentFluidsNeverMix)
{
    openLoaded();
    // Water on stone beside oil, and oil resting on the water.
    put(middle + down, stone);
    put(middle + west + down, stone);
    // Together these loops close off the three fluid cells with stone, so the only ways left to
    // flow lead into the other fluid. Unchanged metas then show that water and oil neither mix nor
    // push each other out.
    for (const glm::ivec3 offset : { south, north, east })
        put(middle + offset, stone);
    for (const glm::ivec3 offset : { south, north, west })
        put(middle + west + offset, stone);
    for (const glm::ivec3 offset : { west, east, south, north, up })
        put(middle + up + offset, stone);
    pour(middle + west, 5, oil);
    pour(middle + up, 7, oil);
    pour(middle, 1);
    runPouredSteps();
    tick(3);
    EXPECT_EQ(kindAt(middle), water);
    EXPECT_EQ(metaAt(middle), 1);
    EXPECT_EQ(kindAt(middle + west), oil);
    EXPECT_EQ(metaAt(middle + west), 5);
    EXPECT_EQ(kindAt(middle + up), oil);
    EXPECT_EQ(metaAt(middle + up), 7);
}

TEST_F(FluidFlow, AnUnreadyNeighbourChunkDefersTheStepEveryTickAndMovesNothing)
{
    openLoaded();
    // The cell lies on the chunk's top face; the worker that would load the chunk above is held.
    const glm::ivec3 pos { 8, 8, 15 };
    put(pos + down, stone);
    WorkerGate gate;
    // The worker has to be inside the gate before the fluid is poured, or it could still load the
    // chunk above and let the step go ahead.
    ASSERT_TRUE(gate.waitUntilEntered());
    pour(pos, 4);
    // The poured signal is not due in this tick, so the first tick of the loop is the one that
    // first tries the step.
    world->update();
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_EQ(signalledCells(), (std::set { cell(pos) }));
        EXPECT_EQ(metaAt(pos), 4);
        EXPECT_EQ(world->getBlockAt(pos + west), world->getBlockById(0));
    }
    gate.open();
    loadChunk(pos + up);
    // One tick is enough because the deferred step was signalled again for the next tick. Five
    // units become four, and the West cell receives the other.
    tick();
    EXPECT_EQ(metaAt(pos), 3);
    EXPECT_EQ(kindAt(pos + west), water);
}

TEST_F(FluidFlow, AnImmediateFlowTowardsAnUnreadyChunkDoesNothing)
{
    openLoaded();
    const glm::ivec3 pos { 15, 8, 5 };
    put(pos, water, 5);
    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    // Calls the handler directly, as if the cell to the East, across the chunk border, had
    // changed. Because put sends no signal, the empty set below shows that this call schedules no
    // retry, unlike a deferred flow step.
    world->getBlockAt(pos)->onNeighborUpdated(*world, pos, Side::East);
    EXPECT_EQ(metaAt(pos), 5);
    EXPECT_TRUE(signalledCells().empty());
}

namespace {
// A body for the entering and leaving sounds.
class Swimmer : public PhysicsEntity {
public:
    Swimmer(TestWorld& world, glm::dvec3 position, glm::vec3 velocity)
        : PhysicsEntity(world, "main:testSwimmer", world.allocEntityId(), position, velocity)
    {
    }

    // The empty overrides make the class concrete; the sound test needs only a body with a
    // position and a velocity.
    void update() override { }
    void draw(IWorldPainter&) override { }
    void onMessage(const void*, size_t) override { }
    void serializeState(std::vector<uint8_t>&) override { }
    size_t deserializeState(const uint8_t*, size_t) override { return 0; }
};

// Records sounds instead of playing them, and lets a test choose through `local` whether the world
// claims authority. Sounds are kept by address, so a test can check for the very object that
// belongs to the fluid.
class SoundWorld : public TestWorld {
public:
    struct Played {
        Sound* sound;
        glm::ivec3 pos;
        glm::vec3 velocity;
    };

    bool isLocal() override { return local; }
    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity) override
    {
        played.push_back({ &sound, pos, velocity });
    }

    bool local = true;
    std::vector<Played> played;
};

// Registers the kinds itself because the plain tests below do not use the FluidFlow fixture. The
// cast to a reference throws if the registered block is of another type.
FluidBlock& waterKind()
{
    registerFluidKinds();
    return dynamic_cast<FluidBlock&>(*blockRegistry.getBlockByName(water));
}
} // namespace

TEST(FluidBlockKind, IsAPassableReplaceableCellWithItsFluidsColour)
{
    FluidBlock& kind = waterKind();
    TestWorld world;
    EXPECT_EQ(kind.getDisplayName(), "<FLUID BLOCK>");
    EXPECT_EQ(kind.getHardness(), 0.0f);
    EXPECT_EQ(kind.averageColor, fluidRegistry.getFluidByName("main:water")->mapColor);
    EXPECT_EQ(kind.getFluidName(), "main:water");
    EXPECT_TRUE(kind.canReplaceWithPlacedBlock());
    EXPECT_TRUE(kind.isFluid());
    EXPECT_TRUE(kind.concealsFluidBelow());
    EXPECT_FALSE(kind.isFullyOpaque());
    EXPECT_FALSE(kind.canSweepAway());
    Side side = Side::Top;
    RGBABytes colour {};
    // The ray runs straight down through the middle of the cell, so the false result is not a near
    // miss.
    EXPECT_FALSE(kind.isIntersectedByRay(world, { 0, 0, 0 }, { 0.5, 0.5, 1.0 }, { 0.0, 0.0, -1.0 }, side, colour));
    // The box lies wholly inside the cell, so a solid cube there would have met it.
    EXPECT_FALSE(kind.isIntersectedBy(world, { 0, 0, 0 }, { { 0.2, 0.2, 0.2 }, { 0.8, 0.8, 0.8 } }));
}

TEST(FluidBlockKind, EnterAndLeaveSoundsPlayOnlyInTheAuthoritativeWorld)
{
    FluidBlock& kind = waterKind();
    const Fluid& fluid = *fluidRegistry.getFluidByName("main:water");
    for (const bool local : { true, false }) {
        SCOPED_TRACE(local);
        SoundWorld world;
        world.local = local;
        Swimmer swimmer(world, { 2.5, -0.5, 3.7 }, { 0.25f, 0.0f, -1.0f });
        kind.onEntering(world, swimmer);
        kind.onLeaving(world, swimmer);
        if (!local) {
            EXPECT_TRUE(world.played.empty());
            continue;
        }
        // Stops the test here on a wrong count, since the lines below index both entries.
        ASSERT_EQ(world.played.size(), 2u);
        EXPECT_EQ(world.played[0].sound, &fluid.enterSound);
        EXPECT_EQ(world.played[1].sound, &fluid.leaveSound);
        // The cell comes from rounding down, not towards zero: y -0.5 lies in cell -1, where
        // truncation would give 0.
        EXPECT_EQ(world.played[0].pos, glm::ivec3(2, -1, 3));
        EXPECT_EQ(world.played[0].velocity, glm::vec3(0.25f, 0.0f, -1.0f));
    }
}

} // namespace quarrytide
