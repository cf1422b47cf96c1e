#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Format.h"
#include "foundation/ThreadClock.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/DebugLines.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
// A block kind whose ray test records each call and answers whether it is solid.
class RayBlock : public PlainBlock {
public:
    struct Test {
        glm::ivec3 pos;
        glm::dvec3 entryPoint;
        Side side;
    };

    RayBlock(std::string id, bool solid)
        : PlainBlock(std::move(id), 1.0f)
        , solid(solid)
    {
    }

    bool isIntersectedByRay(
        World&, glm::ivec3 pos, glm::dvec3 entryPoint, glm::dvec3, Side& side, RGBABytes& color) override
    {
        tests.push_back({ pos, entryPoint, side });
        if (solid)
            color = { 1, 2, 3, 4 };
        return solid;
    }

    static std::vector<Test> tests;

private:
    const bool solid;
};

std::vector<RayBlock::Test> RayBlock::tests;

// World block ids: 0 air, 1 an open ray block, 2 a solid one.
struct WorldFixture : ::testing::Test {
    WorldFixture()
    {
        registerTestBlocks(1);
        if (blockRegistry.getBlockByName("main:rayOpen") == blockRegistry.getAirBlock()) {
            kindsOnce::registerBlockOnce(std::make_unique<RayBlock>("main:rayOpen", false));
            kindsOnce::registerBlockOnce(std::make_unique<RayBlock>("main:raySolid", true));
        }
        RayBlock::tests.clear();
        world.onBlockTableLoaded({ "main:air", "main:rayOpen", "main:raySolid" });
        world.generator = &generator;
    }

    LayerGenerator generator { 1, 1000 };
    TestWorld world;
};

// Queues n chunks that are ready and purgeable, and lets them age by one round.
void queueChunks(TestWorld& world, int n)
{
    for (int i = 0; i < n; ++i)
        world.requestChunk({ 16 * (i % 64), 16 * (i / 64), 0 }, nullptr, 0.0f);
    world.housekeep();
}
} // namespace

TEST_F(WorldFixture, BlockLookupsWaitForTheChunkToBeReady)
{
    world.loadChunksAtOnce = false;
    EXPECT_EQ(world.getBlockAt({ 5, -3, 7 }), nullptr);
    EXPECT_FALSE(world.getBlockMeta({ 5, -3, 7 }));
    EXPECT_FALSE(world.isChunkLoaded({ 5, -3, 7 }));
    ASSERT_EQ(world.requests.size(), 1u);
    const std::shared_ptr<Chunk> chunk = world.requests[0].chunk.lock();
    EXPECT_EQ(chunk->getBase(), glm::ivec3(0, -16, 0));
    EXPECT_TRUE(chunk->isLoading());
    EXPECT_EQ(chunk->retainCount, 0);

    chunk->setBlockId({ 5, 13, 7 }, 2);
    chunk->setMeta({ 5, 13, 7 }, 42);
    chunk->markLoadingComplete(world);
    EXPECT_EQ(world.getBlockAt({ 5, -3, 7 }), blockRegistry.getBlockByName("main:raySolid"));
    EXPECT_EQ(world.getBlockMeta({ 5, -3, 7 }), std::optional<uint8_t>(42));
    EXPECT_TRUE(world.isChunkLoaded({ 5, -3, 7 }));
    EXPECT_EQ(world.requests.size(), 1u);
}

TEST_F(WorldFixture, BlockLookupsAfterAPurgeReadTheChunkBuiltAnew)
{
    world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f)->setMeta({ 3, 4, 5 }, 42);
    // The lookups remember the chunk; the purge must make them forget it.
    EXPECT_EQ(world.getBlockMeta({ 3, 4, 5 }), std::optional<uint8_t>(42));
    world.housekeep();
    world.housekeep();
    ASSERT_EQ(world.getNumLoadedChunks(), 0u);
    EXPECT_EQ(world.getBlockMeta({ 3, 4, 5 }), std::optional<uint8_t>(0));
    EXPECT_EQ(world.requests.size(), 2u);
}

TEST_F(WorldFixture, BlockTableAndIdsOutsideItReadAsAir)
{
    Block* air = blockRegistry.getAirBlock();
    EXPECT_EQ(world.getBlockById(0), air);
    EXPECT_EQ(world.getBlockById(2), blockRegistry.getBlockByName("main:raySolid"));
    EXPECT_EQ(world.getBlockById(3), air);
    EXPECT_EQ(world.getBlockById(-1), air);
    EXPECT_EQ(world.getBlockId("main:rayOpen"), 1);
    EXPECT_EQ(world.getBlockId("main:nothing"), 3);

    TestWorld other;
    other.onBlockTableLoaded({ "main:air", "main:gone" });
    EXPECT_EQ(other.getBlockById(1), air);
    EXPECT_EQ(other.getBlockTable().size(), 2u);

    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->setBlockId({ 0, 0, 0 }, 77);
    EXPECT_EQ(world.getBlockAt({ 0, 0, 0 }), air);
}

TEST_F(WorldFixture, TheRayWalksBlockByBlockFromTheOrigin)
{
    const RayHit hit = world.castRay({ 0.5, 0.5, 0.5 }, { 1, 0, 0 }, 8);
    EXPECT_FALSE(hit.hit);
    ASSERT_EQ(RayBlock::tests.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(RayBlock::tests[i].pos, glm::ivec3(i + 1, 0, 0));
        EXPECT_EQ(RayBlock::tests[i].entryPoint, glm::dvec3(i + 1, 0.5, 0.5));
        EXPECT_EQ(RayBlock::tests[i].side, Side::West);
    }
    EXPECT_EQ(hit.blockPos, glm::ivec3(9, 0, 0));

    RayBlock::tests.clear();
    // Entered at distances 0.25, 0.75, 1.25 and 1.75 in multiples of the direction's length.
    const RayHit down = world.castRay({ 0.5, 0.5, 20.5 }, { 0, 0, -2 }, 1.5);
    ASSERT_EQ(RayBlock::tests.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(RayBlock::tests[i].pos, glm::ivec3(0, 0, 19 - i));
        EXPECT_EQ(RayBlock::tests[i].entryPoint, glm::dvec3(0.5, 0.5, 20 - i));
        EXPECT_EQ(RayBlock::tests[i].side, Side::Top);
    }
    EXPECT_EQ(down.blockPos, glm::ivec3(0, 0, 16));
}

TEST_F(WorldFixture, TheRayStopsAtAHitOrAChunkThatIsNotReady)
{
    world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    world.getChunk({ 0, 0, 0 }, nullptr)->setBlockId({ 3, 0, 0 }, 2);
    const RayHit hit = world.castRay({ 0.5, 0.5, 0.5 }, { 1, 0, 0 }, 8);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.blockPos, glm::ivec3(3, 0, 0));
    EXPECT_EQ(hit.hitPoint, glm::dvec3(3, 0.5, 0.5));
    EXPECT_EQ(hit.side, Side::West);
    EXPECT_EQ(hit.color, (RGBABytes { 1, 2, 3, 4 }));

    TestWorld unloaded;
    unloaded.loadChunksAtOnce = false;
    const RayHit none = unloaded.castRay({ 0.5, 0.5, 0.5 }, { -1, 0, 0 }, 8);
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.blockPos, glm::ivec3(-1, 0, 0));
    EXPECT_EQ(none.side, Side::East);
    EXPECT_EQ(unloaded.requests.size(), 1u);

    TestWorld untouched;
    EXPECT_FALSE(untouched.castRay({ 0.5, 0.5, 0.5 }, { 1, 0, 0 }, 0).hit);
    EXPECT_TRUE(untouched.createdNodes.empty());
}

// Rays from a message or a file may carry any numbers: none of them may hang the walk.
TEST_F(WorldFixture, RaysWithHugeOrNonFiniteNumbersEndAtTheirBound)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        glm::dvec3 origin;
        glm::dvec3 direction;
        double maxDistance;
    };
    const Case cases[] = {
        { { 0.5, 0.5, 0.5 }, { 1e300, 0, 0 }, 8 },
        { { 0.5, 0.5, 0.5 }, { 1e-300, 1e300, 1e300 }, 1e308 },
        { { 0.5, 0.5, 0.5 }, { infinity, 0, 0 }, 8 },
        { { 0.5, 0.5, 0.5 }, { nan, 1, 0 }, 8 },
        { { nan, 0.5, 0.5 }, { 1, 0, 0 }, 8 },
        { { 0.5, 0.5, 0.5 }, { 1, 0, 0 }, infinity },
        { { 0.5, 0.5, 0.5 }, { 1, 0, 0 }, nan },
    };
    for (const Case& test : cases) {
        RayBlock::tests.clear();
        EXPECT_FALSE(world.castRay(test.origin, test.direction, test.maxDistance).hit);
        EXPECT_LE(RayBlock::tests.size(), size_t(3 * (World::maxRayLength + 2)));
    }
}

TEST_F(WorldFixture, APlainBlockIsHitOnTheFaceOfItsUnitCube)
{
    if (blockRegistry.getBlockByName("main:plainStone") == blockRegistry.getAirBlock())
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:plainStone", 1.0f));
    TestWorld plain;
    plain.onBlockTableLoaded({ "main:air", "main:plainStone" });
    plain.requestChunk({ 0, 0, 0 }, nullptr, 0.0f)->setBlockId({ 2, 3, 0 }, 1);
    const RayHit hit = plain.castRay({ 2.25, 0.5, 0.5 }, { 0, 1, 0 }, 8);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.blockPos, glm::ivec3(2, 3, 0));
    EXPECT_EQ(hit.side, Side::South);
    EXPECT_EQ(hit.hitPoint, glm::dvec3(2.25, 3, 0.5));
}

TEST_F(WorldFixture, HousekeepingPurgesWithABudgetThatGrowsWithTheBacklog)
{
    queueChunks(world, 2500);
    ASSERT_EQ(world.getPurgeQueueSize(), 2500u);
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 2500u - 256u);
    EXPECT_EQ(world.getNumLoadedChunks(), 2500u - 256u);

    TestWorld large;
    queueChunks(large, 7001);
    large.housekeep();
    EXPECT_EQ(large.getPurgeQueueSize(), 0u);
    EXPECT_EQ(large.getNumLoadedChunks(), 0u);
    EXPECT_EQ(large.getRootNode()->getChildCount(), 0u);
}

// A closing world's round looks past the backlog's budget at the whole queue, and is cut short by
// the round's time as a tick's is: the window's thread, which runs one round a frame while the
// world closes, is never held for the whole queue, and rounds back to back still empty it.
TEST_F(WorldFixture, AClosingWorldsPurgeRoundTakesTheWholeQueueWithinItsTime)
{
    const struct {
        const char* name;
        bool closing;
        int64_t nanoseconds;
        size_t purged;
    } cases[] = {
        { "a tick's round", false, ThreadTimeLimit::unlimited, 256 },
        { "a closing round", true, ThreadTimeLimit::unlimited, 2500 },
        { "a closing round out of time at once", true, 0, ThreadTimeLimit::stepsPerReading },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestWorld scratch;
        queueChunks(scratch, 2500);
        ASSERT_EQ(scratch.getPurgeQueueSize(), 2500u);
        scratch.setPurgeTimePerTick(test.nanoseconds);
        if (test.closing)
            scratch.setClosing();
        scratch.housekeep();
        EXPECT_EQ(scratch.getNumLoadedChunks(), 2500u - test.purged);
        size_t rounds = 1;
        while (scratch.getPurgeQueueSize() > 0 && rounds < 2500) {
            scratch.housekeep();
            ++rounds;
        }
        EXPECT_EQ(scratch.getNumLoadedChunks(), 0u) << rounds << " rounds";
    }
}

TEST_F(WorldFixture, RetainedChunksLeaveTheQueueWithoutUsingTheBudget)
{
    queueChunks(world, 100);
    std::vector<ChunkHandle> held;
    for (int i = 0; i < 10; ++i)
        held.push_back(world.requestChunk({ 16 * i, 0, 0 }, nullptr, 0.0f));
    world.housekeep();
    EXPECT_EQ(world.getPurgeQueueSize(), 100u - 10u - 64u);
    for (const ChunkHandle& handle : held)
        EXPECT_FALSE(handle->inPurgeQueue);
    held.clear();
    EXPECT_EQ(world.getPurgeQueueSize(), 100u - 64u);
}

TEST_F(WorldFixture, RetainBoxesCountTheNewBoxBeforeReleasingTheOld)
{
    const uint64_t view = world.allocView();
    const BoundingBox<int> box { { 0, 0, 0 }, { 48, 48, 48 } };
    world.setRetainBox(view, box);
    EXPECT_EQ(world.requests.size(), 27u);
    world.setRetainBox(view, box);
    EXPECT_EQ(world.requests.size(), 27u);
    EXPECT_EQ(world.getChunk({ 0, 0, 0 }, nullptr)->retainCount, 1);

    world.setRetainBox(view, { { 1, 0, 0 }, { 49, 48, 48 } });
    EXPECT_EQ(world.requests.size(), 36u);
    EXPECT_EQ(world.getPurgeQueueSize(), 0u);

    world.setRetainBox(view, { { 16, 0, 0 }, { 64, 48, 48 } });
    EXPECT_EQ(world.requests.size(), 36u);
    EXPECT_EQ(world.getPurgeQueueSize(), 9u);
    for (const auto& chunk : world.getPurgeQueue())
        EXPECT_EQ(chunk->getBase().x, 0);
    EXPECT_EQ(world.getChunk({ 16, 16, 16 }, nullptr)->retainCount, 1);

    // A freed view lets go of its box at the next ticks' housekeeping, within their budget.
    world.deallocView(view);
    EXPECT_EQ(world.getPurgeQueueSize(), 9u);
    EXPECT_EQ(world.getChunk({ 16, 16, 16 }, nullptr)->retainCount, 1);
    world.advanceRetainBoxes();
    EXPECT_EQ(world.getPurgeQueueSize(), 36u);
}

namespace {
// A box of whole chunks around a chunk index, r chunks each way (2r + 1 on each axis).
BoundingBox<int> chunksAround(glm::ivec3 centre, int r) { return { (centre - r) * 16, (centre + r + 1) * 16 }; }

void collectChunks(const std::shared_ptr<WorldGridNode>& node, std::vector<std::shared_ptr<Chunk>>& out)
{
    if (node->getLevel() == 0) {
        if (node->getChunk())
            out.push_back(node->getChunk());
        return;
    }
    for (uint32_t index = 0; index < WorldGridNode::numChildren; ++index) {
        if (const std::shared_ptr<WorldGridNode> child = node->getChild(index))
            collectChunks(child, out);
    }
}

bool overlaps(const BoundingBox<int>& box, glm::ivec3 base)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (int64_t(base[axis]) + 16 <= box.min[axis] || base[axis] >= box.max[axis])
            return false;
    }
    return true;
}

// What a count from scratch gives: for every chunk in the grid, one per live view whose box
// overlaps it (no handles are held); and every chunk a live box overlaps exists. Empty when the
// grid agrees, else the first difference.
std::string recountDifference(World& world)
{
    std::vector<std::shared_ptr<Chunk>> chunks;
    collectChunks(world.getRootNode(), chunks);
    size_t covered = 0;
    for (const std::shared_ptr<Chunk>& chunk : chunks) {
        int expected = 0;
        for (const World::ViewSlot& view : world.getViews())
            expected += view.inUse && view.hasBox && overlaps(view.box, chunk->getBase()) ? 1 : 0;
        covered += expected > 0 ? 1 : 0;
        if (chunk->retainCount != expected)
            return formatString(
                "chunk $+ counted $+ times, $+ expected", chunk->getBase(), chunk->retainCount, expected);
        if (expected == 0 && !chunk->inPurgeQueue)
            return formatString("chunk $+ counted by nobody is not queued for the purge", chunk->getBase());
    }
    std::set<std::tuple<int, int, int>> wanted;
    for (const World::ViewSlot& view : world.getViews()) {
        if (!view.inUse || !view.hasBox)
            continue;
        if (view.box.max.x <= view.box.min.x || view.box.max.y <= view.box.min.y || view.box.max.z <= view.box.min.z)
            continue;
        // Every chunk from the one holding the box's lowest block to the one holding its highest.
        for (int z = view.box.min.z >> 4; z <= (view.box.max.z - 1) >> 4; ++z)
            for (int y = view.box.min.y >> 4; y <= (view.box.max.y - 1) >> 4; ++y)
                for (int x = view.box.min.x >> 4; x <= (view.box.max.x - 1) >> 4; ++x)
                    wanted.insert({ x, y, z });
    }
    if (wanted.size() != covered)
        return formatString("$+ chunks lie in the boxes, $+ are counted", wanted.size(), covered);
    return "";
}
} // namespace

// Boxes are counted and let go of a few chunks per tick, nearest first; whatever the moves, the
// leaving and the coming back, once every view has settled the counts equal a count from scratch.
// On the way, a chunk inside both an old and a new box of a view (or of a player who comes back
// before its old box was let go of) never loses its count, and nor does a chunk of another view
// that holds its whole box.
TEST_F(WorldFixture, RetainBoxesCountedOverSeveralTicksEndWithTheCountsOfAFreshCount)
{
    struct Step {
        int view;
        // Empty: the view is freed (its player leaves). A box for a freed view: its player comes
        // back with a new view.
        std::optional<BoundingBox<int>> box;
        // Ticks of housekeeping after the step; -1 until every view has settled.
        int ticks;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const glm::ivec3 here(0, 0, 0);
    const glm::ivec3 east(1, 0, 0);
    const glm::ivec3 northEastUp(1, 1, 1);
    const glm::ivec3 far(50, -40, 3);
    const Case cases[] = {
        { "a box within one tick's budget", { { 0, chunksAround(here, 1), 0 } } },
        { "a box over several ticks", { { 0, chunksAround(here, 3), -1 } } },
        { "a move by one chunk, settled", { { 0, chunksAround(here, 2), -1 }, { 0, chunksAround(east, 2), -1 } } },
        { "a diagonal move before the first box settled",
            { { 0, chunksAround(here, 3), 2 }, { 0, chunksAround(northEastUp, 3), -1 } } },
        { "a box moved by a block inside its chunks",
            { { 0, chunksAround(here, 2), -1 }, { 0, BoundingBox<int> { { -39, -40, -40 }, { 41, 40, 40 } }, -1 } } },
        { "a teleport", { { 0, chunksAround(here, 3), -1 }, { 0, chunksAround(far, 3), -1 } } },
        { "a teleport and back before either settled",
            { { 0, chunksAround(here, 3), 3 }, { 0, chunksAround(far, 3), 2 }, { 0, chunksAround(here, 3), -1 } } },
        { "walking a chunk a tick",
            { { 0, chunksAround(here, 3), 1 }, { 0, chunksAround(east, 3), 1 }, { 0, chunksAround(east * 2, 3), 1 },
                { 0, chunksAround(east * 3, 3), -1 } } },
        { "a view distance shrinking", { { 0, chunksAround(here, 3), -1 }, { 0, chunksAround(here, 1), -1 } } },
        { "a view distance growing", { { 0, chunksAround(here, 1), -1 }, { 0, chunksAround(here, 3), -1 } } },
        { "two overlapping views", { { 0, chunksAround(here, 2), 1 }, { 1, chunksAround(east, 2), -1 } } },
        { "two disjoint views", { { 0, chunksAround(here, 2), 1 }, { 1, chunksAround(far, 2), -1 } } },
        { "a player leaving in the middle of its box",
            { { 0, chunksAround(here, 2), -1 }, { 1, chunksAround(east, 3), 2 }, { 1, std::nullopt, -1 } } },
        { "a player leaving in the middle of a teleport",
            { { 0, chunksAround(here, 3), -1 }, { 0, chunksAround(far, 3), 1 }, { 0, std::nullopt, -1 } } },
        { "an empty box",
            { { 0, chunksAround(here, 2), -1 }, { 0, BoundingBox<int> { { 0, 0, 0 }, { 0, 16, 16 } }, -1 } } },
        { "a player leaving beside another who holds part of its box",
            { { 0, chunksAround(here, 2), -1 }, { 1, chunksAround(east, 2), -1 }, { 1, std::nullopt, -1 } } },
        { "a player coming back where it left before its box was let go of",
            { { 0, chunksAround(here, 3), -1 }, { 0, std::nullopt, 3 }, { 0, chunksAround(here, 3), -1 } } },
        { "a player coming back a chunk away before its box was let go of",
            { { 0, chunksAround(here, 3), -1 }, { 0, std::nullopt, 3 }, { 0, chunksAround(east, 3), -1 } } },
        { "a player coming back elsewhere before its box was let go of",
            { { 0, chunksAround(here, 3), -1 }, { 0, std::nullopt, 3 }, { 0, chunksAround(far, 3), -1 } } },
        { "a player leaving while another comes back",
            { { 0, chunksAround(here, 3), -1 }, { 1, chunksAround(far, 2), -1 }, { 0, std::nullopt, 2 },
                { 1, std::nullopt, 1 }, { 0, chunksAround(here, 3), -1 } } },
    };
    for (const Case& entry : cases) {
        TestWorld scratch;
        scratch.onBlockTableLoaded({ "main:air" });
        // A small budget, so that these small boxes take several ticks as a view distance of 16 does.
        scratch.setRetainBudgetPerTick({ 20, 30 });
        uint64_t ids[2] = { scratch.allocView(), scratch.allocView() };
        bool live[2] = { true, true };
        // The box each view had last, kept once its player has left.
        std::optional<BoundingBox<int>> lastBox[2];
        bool settled[2] = { true, true };
        for (const Step& step : entry.steps) {
            // Chunks counted before the step keep their count at every tick when they lie inside
            // both the view's last box and its new one, or inside the box of another view that
            // holds all of it.
            std::vector<std::shared_ptr<Chunk>> kept;
            const auto keepCounted = [&](const BoundingBox<int>& box, const std::optional<BoundingBox<int>>& also) {
                for (int z = box.min.z; z < box.max.z; z += 16)
                    for (int y = box.min.y; y < box.max.y; y += 16)
                        for (int x = box.min.x; x < box.max.x; x += 16) {
                            const std::shared_ptr<Chunk> chunk = scratch.getChunk({ x, y, z }, nullptr);
                            if (chunk && chunk->retainCount > 0 && (!also || overlaps(*also, chunk->getBase())))
                                kept.push_back(chunk);
                        }
            };
            if (lastBox[step.view] && step.box)
                keepCounted(*lastBox[step.view], step.box);
            const int otherView = 1 - step.view;
            if (live[otherView] && lastBox[otherView] && settled[otherView])
                keepCounted(*lastBox[otherView], std::nullopt);
            if (step.box) {
                if (!live[step.view])
                    ids[step.view] = scratch.allocView();
                live[step.view] = true;
                scratch.setRetainBox(ids[step.view], *step.box);
                lastBox[step.view] = step.box;
                settled[step.view] = false;
            } else {
                scratch.deallocView(ids[step.view]);
                live[step.view] = false;
            }
            int ticks = 0;
            for (;;) {
                for (const std::shared_ptr<Chunk>& chunk : kept)
                    ASSERT_GT(chunk->retainCount, 0)
                        << entry.what << ": chunk at " << chunk->getBase() << " lost its count";
                const bool allSettled = scratch.advanceRetainBoxes();
                ++ticks;
                for (int view = 0; view < 2; ++view)
                    settled[view] = settled[view] || (live[view] && scratch.getViews()[ids[view]].retained.isSettled());
                if (step.ticks >= 0 ? ticks >= step.ticks : allSettled)
                    break;
                ASSERT_LT(ticks, 1000) << entry.what << ": the boxes never settled";
            }
        }
        while (!scratch.advanceRetainBoxes()) { }
        EXPECT_EQ(recountDifference(scratch), "") << entry.what;
        for (int view = 0; view < 2; ++view) {
            if (live[view])
                scratch.deallocView(ids[view]);
        }
        while (!scratch.advanceRetainBoxes()) { }
        EXPECT_EQ(recountDifference(scratch), "") << entry.what << ", after every view was freed";
    }
}

// A player who leaves lets go of its box under the tick's budget, as a box that moves away does:
// over several ticks, never more a tick than the budget's releases, and all of it in the end. A
// closing world lets go of what is left at once.
TEST_F(WorldFixture, AFreedViewLetsGoOfItsBoxOverSeveralTicksAndAtOnceWhenTheWorldCloses)
{
    const RetainedBox::Budget budget { 20, 30 };
    for (const bool closesMidway : { false, true }) {
        SCOPED_TRACE(closesMidway ? "the world closes while the box is let go of" : "the world goes on");
        TestWorld scratch;
        scratch.onBlockTableLoaded({ "main:air" });
        scratch.setRetainBudgetPerTick(budget);
        const uint64_t view = scratch.allocView();
        scratch.setRetainBox(view, chunksAround({ 0, 0, 0 }, 3));
        while (!scratch.advanceRetainBoxes()) { }
        constexpr size_t boxChunks = 7 * 7 * 7;
        ASSERT_EQ(scratch.getPurgeQueueSize(), 0u);

        scratch.deallocView(view);
        EXPECT_EQ(scratch.getPurgeQueueSize(), 0u) << "nothing is let go of outside the ticks";
        EXPECT_FALSE(scratch.isShutdownReady()) << "the freed slot still holds chunks";
        size_t ticks = 0;
        size_t released = 0;
        while (released < boxChunks) {
            if (closesMidway && ticks == 3) {
                scratch.setClosing();
                EXPECT_EQ(scratch.getPurgeQueueSize(), boxChunks);
                break;
            }
            scratch.advanceRetainBoxes();
            ++ticks;
            const size_t now = scratch.getPurgeQueueSize();
            ASSERT_LE(now - released, budget.releases) << "tick " << ticks;
            ASSERT_GT(now, released) << "tick " << ticks << " let go of nothing";
            released = now;
        }
        if (!closesMidway) {
            EXPECT_EQ(ticks, (boxChunks + budget.releases - 1) / budget.releases);
        }
        EXPECT_EQ(scratch.getViews()[view].retained.getCountedChunks(), 0u);
        EXPECT_TRUE(scratch.isShutdownReady());
        EXPECT_EQ(recountDifference(scratch), "");
    }
}

// A new box is counted from its centre outward: after one tick of a budget of one chunk, the
// chunk in the middle is counted and loading, and its corners are not yet.
TEST_F(WorldFixture, ANewBoxIsCountedNearestFirstWithinTheTicksBudget)
{
    world.setRetainBudgetPerTick({ 1, 1 });
    const uint64_t view = world.allocView();
    world.setRetainBox(view, chunksAround({ 4, 4, 4 }, 2));
    ASSERT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(world.requests[0].chunk.lock()->getBase(), glm::ivec3(64, 64, 64));
    world.setRetainBudgetPerTick({ 26, 1 });
    world.advanceRetainBoxes();
    ASSERT_EQ(world.requests.size(), 27u);
    for (const TestWorld::Request& request : world.requests) {
        const glm::ivec3 offset = request.chunk.lock()->getBase() / 16 - glm::ivec3(4);
        EXPECT_LE(std::max({ std::abs(offset.x), std::abs(offset.y), std::abs(offset.z) }), 1)
            << "the 27 nearest chunks come first";
    }
    EXPECT_EQ(world.getChunk({ 32, 32, 32 }, nullptr), nullptr);
}

// A budget of CPU time alone, used up by the first chunk of each tick: every tick still counts a
// chunk, a new box comes in nearest first until it is whole, and after a teleport the old box is
// released while the new one fills, ending with the counts of a fresh count.
TEST_F(WorldFixture, ATimeBoundedBudgetStillCompletesEachBoxNearestFirst)
{
    world.setRetainBudgetPerTick({ SIZE_MAX, SIZE_MAX, 1 });
    const uint64_t view = world.allocView();
    for (const glm::ivec3 centre : { glm::ivec3(4, 4, 4), glm::ivec3(60, -30, 4) }) {
        const size_t before = world.requests.size();
        world.setRetainBox(view, chunksAround(centre, 2));
        for (int tick = 0; !world.advanceRetainBoxes(); ++tick) {
            ASSERT_LT(tick, 10000) << "the box never settled";
            ASSERT_GT(world.requests.size() + world.getPurgeQueueSize(), before + size_t(tick))
                << "a tick that counted and released nothing";
        }
        ASSERT_EQ(world.requests.size() - before, 125u);
        int previous = 0;
        for (size_t index = before; index < world.requests.size(); ++index) {
            const glm::ivec3 offset = world.requests[index].chunk.lock()->getBase() / 16 - centre;
            const int distance = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
            EXPECT_GE(distance, previous) << "request " << index - before << " comes before a nearer one";
            previous = distance;
        }
        EXPECT_EQ(recountDifference(world), "");
    }
    EXPECT_EQ(world.getPurgeQueueSize(), 125u) << "the first box is released";
}

TEST_F(WorldFixture, FreedViewSlotsAreHandedOutAgainWithoutABox)
{
    const uint64_t first = world.allocView();
    const uint64_t second = world.allocView();
    const uint64_t third = world.allocView();
    EXPECT_EQ(std::set<uint64_t>({ first, second, third }), std::set<uint64_t>({ 0, 1, 2 }));
    world.setRetainBox(1, { { 0, 0, 0 }, { 16, 16, 16 } });
    world.deallocView(1);
    EXPECT_FALSE(world.getViews()[1].hasBox);
    EXPECT_FALSE(world.getViews()[1].inUse);
    EXPECT_EQ(world.allocView(), 1u);
    EXPECT_FALSE(world.getViews()[1].hasBox);
    EXPECT_EQ(world.allocView(), 3u);
}

TEST_F(WorldFixture, APlayersViewKeepsItsSurroundingsLoaded)
{
    auto player = std::make_shared<TestPlayer>(world, world.allocEntityId());
    player->setViewDistance(1, 0);
    player->position = { -1.0, 5.0, 40.0 };
    EXPECT_EQ(player->getViewBox(), (BoundingBox<int> { { -32, -16, 32 }, { 16, 32, 48 } }));
    world.onPlayerUpdateBegins(*player);
    EXPECT_EQ(world.requests.size(), 9u);
    EXPECT_EQ(world.getChunk({ -32, 16, 32 }, nullptr)->retainCount, 1);
    player.reset();
    world.advanceRetainBoxes();
    EXPECT_EQ(world.getPurgeQueueSize(), 9u);
}

// A player still held when its world closes (by the screen that showed it, or a panel) keeps no
// chunk loaded: the close lets go of its box, and its later ticks set none.
TEST_F(WorldFixture, AClosingWorldLetsGoOfTheBoxOfAPlayerStillHeld)
{
    auto player = std::make_shared<TestPlayer>(world, world.allocEntityId());
    player->setViewDistance(1, 0);
    player->position = { -1.0, 5.0, 40.0 };
    world.onPlayerUpdateBegins(*player);
    EXPECT_EQ(world.getPurgeQueueSize(), 0u);
    world.setClosing();
    EXPECT_FALSE(world.getViews().at(0).hasBox);
    EXPECT_EQ(world.getPurgeQueueSize(), 9u);
    EXPECT_EQ(world.getChunk({ -32, 16, 32 }, nullptr)->retainCount, 0);
    world.onPlayerUpdateBegins(*player);
    EXPECT_FALSE(world.getViews().at(0).hasBox);
    EXPECT_EQ(world.getChunk({ -32, 16, 32 }, nullptr)->retainCount, 0);
    player.reset();
    EXPECT_EQ(world.getPurgeQueueSize(), 9u);
}

// At the ends of the world's range, with any view distance and even with a position no copy
// would take, the box is computed without overflow and stops at the 32-bit range.
TEST_F(WorldFixture, ViewBoxesStopAtTheEndOfTheCoordinateRange)
{
    const struct {
        glm::dvec3 position;
        int distance;
        BoundingBox<int> expected;
    } cases[] = {
        { { 1073741820.0, -1073741820.0, 0.0 }, 2,
            { { 1073741776, -1073741856, -32 }, { 1073741856, -1073741776, 48 } } },
        { { 1073741820.0, -1073741820.0, 0.0 }, INT32_MAX,
            { { INT32_MIN, INT32_MIN, INT32_MIN }, { INT32_MAX, INT32_MAX, INT32_MAX } } },
        { { 1e300, -1e300, std::nan("") }, 0, { { 1073741824, -1073741824, 0 }, { 1073741840, -1073741808, 16 } } },
    };
    for (const auto& test : cases) {
        TestPlayer player(world, world.allocEntityId());
        player.setViewDistance(test.distance, test.distance);
        player.position = test.position;
        EXPECT_EQ(player.getViewBox(), test.expected) << test.distance;
    }
}

TEST_F(WorldFixture, EntityMessagesReachKnownEntitiesOnly)
{
    auto player = std::make_shared<TestPlayer>(world, world.allocEntityId());
    world.addEntity(player);
    const uint8_t bytes[] = { 1, 2, 3 };
    world.deliverEntityMessage(player->getId(), bytes, 3);
    world.deliverEntityMessage(world.allocEntityId(), bytes, 3);
    player->sendMessage(bytes, 2);
    ASSERT_EQ(player->messages.size(), 2u);
    EXPECT_EQ(player->messages[0], std::vector<uint8_t>({ 1, 2, 3 }));
    EXPECT_EQ(player->messages[1], std::vector<uint8_t>({ 1, 2 }));
    int seen = 0;
    world.forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        EXPECT_EQ(entity->getId(), player->getId());
        ++seen;
    });
    EXPECT_EQ(seen, 1);
}

// An entity added under an id in use would silently replace the one there: the world stops
// instead, naming the id.
TEST_F(WorldFixture, AnIdInUseIsAProgramErrorNamingTheId)
{
    auto first = std::make_shared<TestPlayer>(world, world.allocEntityId());
    world.addEntity(first);
    const ChildCrash result
        = runInChildExpectingCrash([&] { world.addEntity(std::make_shared<TestPlayer>(world, first->getId())); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(
        result.log.find(formatString("[CRASH] Sanity check failed: entity id $+ is already in use", first->getId())),
        std::string::npos)
        << result.log;
}

TEST(WorldTimeTest, SunSkyAndLightFollowTheTimeOfDay)
{
    TestWorld world;
    EXPECT_EQ(world.getTimeOfDay(), 3600);
    world.setTimeOfDay(0);
    EXPECT_EQ(world.getSunIntensity(), 0.0f);
    EXPECT_NEAR(world.getSkyColor().x, 0.07f, 1e-6);
    EXPECT_NEAR(world.getAmbientColor().y, 0.017f, 1e-6);
    for (int tick : { 1, 21600, 43201 }) {
        world.setTimeOfDay(tick);
        EXPECT_GT(world.getSunIntensity(), 0.0f) << tick;
    }
    for (int tick : { 43202, 64800, 86399 }) {
        world.setTimeOfDay(tick);
        EXPECT_EQ(world.getSunIntensity(), 0.0f) << tick;
    }
    world.setTimeOfDay(21600);
    EXPECT_NEAR(world.getSunIntensity(), 1.0f, 1e-6);
    const glm::vec3 sky = world.getSkyColor();
    EXPECT_NEAR(sky.x, 0.05f, 1e-5);
    EXPECT_NEAR(sky.y, 0.4f, 1e-5);
    EXPECT_NEAR(sky.z, 0.95f, 1e-5);
    EXPECT_NEAR(world.getAmbientColor().x, 0.8f, 1e-5);
}

TEST(WorldTimeTest, PlayersCarryLightAtDepthAndAtNight)
{
    TestWorld world;
    TestPlayer player(world, world.allocEntityId());
    world.setTimeOfDay(21600);
    player.position = { 0, 0, 0 };
    EXPECT_EQ(world.getPlayerLightIntensity(player), 0.0f);
    player.position.z = -32;
    EXPECT_FLOAT_EQ(world.getPlayerLightIntensity(player), 0.15f);
    player.position.z = -100;
    EXPECT_FLOAT_EQ(world.getPlayerLightIntensity(player), 0.3f);
    world.setTimeOfDay(64800);
    player.position.z = 0;
    EXPECT_FLOAT_EQ(world.getPlayerLightIntensity(player), 0.3f);
}

TEST(WorldRandomTest, EachDrawStepsTheChain)
{
    TestWorld world;
    std::set<uint64_t> values;
    for (int i = 0; i < 10; ++i)
        values.insert(world.generateRandom());
    EXPECT_EQ(values.size(), 10u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(world.probably(100));
        EXPECT_FALSE(world.probably(0));
    }
    TestWorld other;
    EXPECT_NE(world.generateRandom(), other.generateRandom());
}

TEST(WorldShutdownTest, ChunksLeftAfterThePurgeStopTheProgram)
{
    TestWorld world;
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const ChildCrash crash = runInChildExpectingCrash([&] { world.doShutdownSanityChecks(); });
    EXPECT_TRUE(crash.aborted);
    EXPECT_NE(
        crash.log.find(
            "Sanity check failed: The world has been closed and fully purged, and yet 1 chunks are still loaded!"),
        std::string::npos)
        << crash.log;
    TestWorld empty;
    empty.doShutdownSanityChecks();
}

TEST(WorldShutdownTest, ThePurgeQueueDumpDescribesEachChunk)
{
    const ScopedDebugLines debugLines;
    TestWorld world;
    world.requestChunk({ 16, -32, 48 }, nullptr, 0.0f);
    CaptureStdout capture;
    world.dumpPurgeQueue();
    const std::string output = capture.finish();
    EXPECT_NE(output.find("There are 1 chunks in the purge queue"), std::string::npos) << output;
    EXPECT_NE(output.find("Chunk based at (16, -32, 48):"), std::string::npos) << output;
    EXPECT_NE(output.find("Retain count: 0"), std::string::npos) << output;
    EXPECT_NE(output.find("Ready? 1"), std::string::npos) << output;
    EXPECT_NE(output.find("Allowed to purge? 1"), std::string::npos) << output;
    EXPECT_NE(output.find("Meshes purged? 1"), std::string::npos) << output;
}

} // namespace quarrytide
