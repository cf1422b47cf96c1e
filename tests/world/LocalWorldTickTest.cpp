/*
 * Runs single updates of a world stored in a real file and compares what the test kinds reported,
 * in order, with the expected list. Reports go through the shared hooks object, which the fixture
 * resets for each test and through which a test can also change the world in the middle of a pass.
 * The tick counter starts at 0 and still reads 0 during the first update, so work due at tick 1
 * runs in the second. Chunks stay loaded through the handles the fixture keeps.
 */
#include "world/LocalWorldFixture.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
class LocalWorldTick : public LocalWorldFixture {
protected:
    // The events of one tick, those of the block grid left out.
    std::vector<std::string> tick(LocalWorld& target)
    {
        // Setting up a test also records events, such as a recorder block being placed. Clearing
        // here keeps them out of the result, and lets a hook tell from the list's size whether it
        // is the first to run in this tick.
        hooks.events.clear();
        target.update();
        std::vector<std::string> events;
        for (const std::string& event : hooks.events) {
            if (!event.starts_with("grid "))
                events.push_back(event);
        }
        return events;
    }
};

using Events = std::vector<std::string>;
} // namespace

// The time of day of a new world starts at 3600, so two updates bring it to 3602.
TEST_F(LocalWorldTick, AWorldWithoutMachinesTicksAtOnce)
{
    LocalWorld& world = openLoaded();
    world.update();
    world.update();
    EXPECT_EQ(world.getGameTicks(), 2u);
    EXPECT_EQ(world.getTimeOfDay(), 3602);
}

TEST_F(LocalWorldTick, TimeStandsStillUntilEveryMachineHasBeenReadyOnce)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    world.setBlockAt({ 2, 1, 1 }, "main:testMachine", 0, false);
    hooks.machinesReady = false;
    // A long stretch of clock time passes before the waiting ticks, so the check below shows that
    // even then no commit starts while the world stands still.
    now += 100000;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tick(world), Events {});
    EXPECT_EQ(world.getGameTicks(), 0u);
    EXPECT_EQ(world.getTimeOfDay(), 3600);
    EXPECT_FALSE(world.isCommitInFlight());
    // The first machine that is not ready ends the question.
    EXPECT_EQ(hooks.readinessQuestions, 4);

    hooks.machinesReady = true;
    EXPECT_EQ(tick(world), (Events { "machine 1 1 1", "machine 2 1 1" }));
    // Both machines are asked this time, as the first no longer ends the question: 4 + 2 = 6.
    EXPECT_EQ(hooks.readinessQuestions, 6);
    EXPECT_EQ(world.getTimeOfDay(), 3601);
    EXPECT_TRUE(waitForTestPool());

    // Once every machine was ready, readiness is never asked again.
    hooks.machinesReady = false;
    tick(world);
    EXPECT_EQ(hooks.readinessQuestions, 6);
    EXPECT_EQ(world.getGameTicks(), 2u);
}

TEST_F(LocalWorldTick, SignalsThenEntitiesThenMachines)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 3, 3, 3 }, "main:testRecorder", 0, false);
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    world.spawn<TestEntity>("a");
    // Signal 5 is sent with a delay of one tick, so it is due at tick 1: the first update leaves
    // it waiting and the second delivers it ahead of the entity and the machine.
    world.sendSignal({ 3, 3, 3 }, 5, 1);
    EXPECT_EQ(tick(world), (Events { "entity a", "machine 1 1 1" }));
    EXPECT_EQ(tick(world), (Events { "signal 3 3 3 5", "entity a", "machine 1 1 1" }));
    EXPECT_TRUE(world.getSignals().empty());
}

TEST_F(LocalWorldTick, MachinesRunInListOrderAndARemovalMovesTheLastIntoItsPlace)
{
    LocalWorld& world = openLoaded();
    for (int x = 1; x <= 3; ++x)
        world.setBlockAt({ x, 1, 1 }, "main:testMachine", 0, false);
    // The list was 1, 2, 3. Block id 0 removes the first machine, and the last takes its slot,
    // which gives 3, 2.
    world.setBlockAt({ 1, 1, 1 }, 0, 0, false);
    EXPECT_EQ(tick(world), (Events { "machine 3 1 1", "machine 2 1 1" }));
}

TEST_F(LocalWorldTick, MachinesAddedOrRemovedDuringThePassWalkACopy)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    world.setBlockAt({ 2, 1, 1 }, "main:testMachine", 0, false);
    // Holding the pointer keeps the machine alive after its block is gone, so its detached state
    // can still be asked.
    const std::shared_ptr<Machine> second = world.getMachine({ 2, 1, 1 });
    hooks.onMachineUpdate = [&](Machine& machine) {
        // Limits the change to the first machine in the first tick, when the counter still reads
        // 0; later passes run undisturbed.
        if (machine.pos != glm::ivec3(1, 1, 1) || world.getGameTicks() != 0)
            return;
        world.setBlockAt({ 2, 1, 1 }, 0, 0, false);
        world.setBlockAt({ 3, 1, 1 }, "main:testMachine", 0, false);
    };
    // The removed machine, detached, does not run again; the new one waits for the next pass.
    EXPECT_EQ(tick(world), (Events { "machine 1 1 1" }));
    EXPECT_TRUE(second->isDetached());
    EXPECT_EQ(tick(world), (Events { "machine 1 1 1", "machine 3 1 1" }));
}

// The order of entities is not fixed here, so whichever runs first despawns the other and the
// events are sorted before comparing. Unlike a removed machine, the despawned entity still gets
// its update in the running pass; the new one has to wait for the next.
TEST_F(LocalWorldTick, EntitiesSpawnedOrDespawnedDuringThePassWalkACopy)
{
    LocalWorld& world = openLoaded();
    const auto first = world.spawn<TestEntity>("a");
    const auto second = world.spawn<TestEntity>("b");
    hooks.onEntityUpdate = [&](Entity& entity) {
        if (world.getGameTicks() != 0 || static_cast<TestEntity&>(entity).label == "c")
            return;
        // An entity records its event before it calls the hook, so a size of 1 means this is the
        // first entity of the tick.
        if (!world.getGameTicks() && hooks.events.size() == 1) {
            TestEntity& other = static_cast<TestEntity&>(entity).label == "a" ? *second : *first;
            other.despawn();
            world.spawn<TestEntity>("c");
        }
    };
    Events events = tick(world);
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Events { "entity a", "entity b" }));
    events = tick(world);
    // The survivor of a and b, and c.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "entity c"), 1);
    auto& recorded = static_cast<ServerLikeWorld&>(world);
    EXPECT_EQ(recorded.created.size(), 3u);
    EXPECT_EQ(recorded.deleted.size(), 1u);
}

TEST_F(LocalWorldTick, QueuedNodesUpdateOnceAndTheirParentsInTheSameTick)
{
    LocalWorld& world = openLoaded();
    const std::shared_ptr<WorldGridNode> node = handles.front()->getNode();
    ASSERT_TRUE(node);
    hooks.onNodeUpdate = [](LocalWorld& target, const std::shared_ptr<WorldGridNode>& updated) {
        // Only level 0 passes the mark on, so the climb ends at level 1. The parent is marked
        // while the pass is running and must still be updated in it.
        if (updated->getLevel() == 0)
            target.markNodeForUpdate(updated->getParent());
    };
    world.markNodeForUpdate(node);
    world.markNodeForUpdate(node);
    EXPECT_EQ(tick(world), (Events { "node 0", "node 1" }));
    EXPECT_FALSE(node->queuedForUpdate);
    EXPECT_EQ(tick(world), Events {});
}

TEST_F(LocalWorldTick, AScheduledSignalWaitsForItsChunk)
{
    createWorld();
    LocalWorld& first = openWorld();
    loadChunk({ 16, 0, 0 });
    first.setBlockAt({ 16, 8, 8 }, "main:testRecorder", 0, false);
    // Commits the recorder block to the file and drops the chunk handles, so the next world has to
    // load that chunk afresh.
    closeWorld();

    LocalWorld& world = openWorld();
    loadChunk({ 0, 0, 0 });
    auto gate = std::make_unique<WorkerGate>();
    // The gate must already occupy the worker before the chunk is requested, or the load could
    // finish before the ticks below.
    ASSERT_TRUE(gate->waitUntilEntered());
    // The neighbour's chunk is requested now and loads behind the gate.
    world.setBlockAt({ 15, 8, 8 }, "main:testStone", 0, true);
    EXPECT_EQ(world.getSignals().at(1).size(), 1u);
    // At tick 0 nothing is due. At tick 1 the signal is due, but its chunk is not loaded, so it
    // moves to tick 2 instead of being lost.
    EXPECT_EQ(tick(world), Events {});
    EXPECT_EQ(tick(world), Events {});
    EXPECT_EQ(world.getSignals().at(2).size(), 1u);
    gate.reset();
    ASSERT_TRUE(waitUntil([&] { return world.isChunkLoaded({ 16, 8, 8 }); }));
    // The recorder logs the raw signal first, then hands it to the base block, which turns it into
    // the neighbor call.
    EXPECT_EQ(tick(world), (Events { "signal 16 8 8 4026531856", "neighbor 16 8 8 0" }));
    EXPECT_TRUE(world.getSignals().empty());
}

} // namespace quarrytide
