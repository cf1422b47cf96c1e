// The chunk monitor component in a local world: break rules, block change callbacks, the lists
// kept on both sides, readiness, the state entry and its bounds, removal before the watched
// chunks load, and the broken states that stop the program.

#include "support/ChildCrash.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
// Fixture whose test machine carries the monitor component. placeWatcher returns a reference into
// the machine it has just placed, so that reference must not be used once the block is replaced or
// removed.
class ChunkMonitorComponentTest : public LocalWorldFixture {
protected:
    ChunkMonitorComponent& placeWatcher(glm::ivec3 pos)
    {
        world->setBlockAt(pos, "main:testMachine", 0, false);
        return world->getMachine(pos)->getComponent<ChunkMonitorComponent>();
    }

    // Returns a copy, so a list taken earlier does not follow later changes. Tests that alter the
    // list go to monitorPositions itself.
    static std::vector<glm::ivec3> watchers(Chunk& chunk) { return chunk.monitorPositions; }
};

using Positions = std::vector<glm::ivec3>;
} // namespace

// Without rules a break is allowed. For x = 5 the first rule refuses and the second is not asked,
// so only 1 is recorded; x = 6 passes both and adds 1 and 2.
TEST_F(ChunkMonitorComponentTest, RulesAreAskedInOrderUntilTheFirstRefusal)
{
    openLoaded();
    ChunkMonitorComponent& monitor = placeWatcher({ 1, 1, 1 });
    EXPECT_TRUE(monitor.canBreak({ 5, 5, 5 }));
    std::vector<int> asked;
    monitor.addCanBreakRule([&](glm::ivec3 pos) {
        asked.push_back(1);
        return pos.x != 5;
    });
    monitor.addCanBreakRule([&](glm::ivec3) {
        asked.push_back(2);
        return true;
    });
    EXPECT_FALSE(monitor.canBreak({ 5, 5, 5 }));
    EXPECT_EQ(asked, std::vector<int> { 1 });
    EXPECT_TRUE(monitor.canBreak({ 6, 5, 5 }));
    EXPECT_EQ(asked, (std::vector<int> { 1, 1, 2 }));
}

// The machine lists its chunks, and each of those chunks lists the machine's position. The two
// must change together: breaks and block changes find the watcher through the chunk's list, while
// removal starts from the machine's.
TEST_F(ChunkMonitorComponentTest, WatchingIsRecordedOnBothSidesOnceAndUndoneOnRemoval)
{
    openLoaded();
    Chunk& home = *handles.front();
    Chunk& east = loadChunk({ 16, 0, 0 });
    ChunkMonitorComponent& monitor = placeWatcher({ 1, 1, 1 });
    monitor.monitor(handles[1]);
    // A repeated call must not add a second entry, or one block change could be reported twice.
    monitor.monitor(handles[1]);
    monitor.monitor(handles[0]);
    EXPECT_TRUE(monitor.isMonitoring(east));
    EXPECT_EQ(watchers(east), (Positions { { 1, 1, 1 } }));
    EXPECT_EQ(watchers(home), (Positions { { 1, 1, 1 } }));
    std::vector<uint8_t> state;
    monitor.serializeState(state);
    // The state holds the chunks' origins in the order in which they were first watched, here east
    // before home.
    EXPECT_EQ(state, serialize(Positions { { 16, 0, 0 }, { 0, 0, 0 } }));

    std::vector<std::string> changes;
    monitor.addBlockChangedCallback(
        [&](glm::ivec3 pos, Block& oldBlock, uint8_t oldMeta, Block& newBlock, uint8_t newMeta) {
            changes.push_back(formatString(
                "$+ $+ $+ $+ $+", describe(pos), oldBlock.getId(), int(oldMeta), newBlock.getId(), int(newMeta)));
        });
    monitor.addCanBreakRule([](glm::ivec3) { return false; });
    world->setBlockAt({ 20, 2, 3 }, "main:testStone", 4, false);
    // Changes that create and remove a machine are heard too.
    world->setBlockAt({ 21, 2, 3 }, "main:testMachine", 1, false);
    world->setBlockAt({ 21, 2, 3 }, 0, 0, false);
    EXPECT_EQ(changes,
        (std::vector<std::string> { "20 2 3 main:air 0 main:testStone 4", "21 2 3 main:air 0 main:testMachine 1",
            "21 2 3 main:testMachine 1 main:air 0" }));
    // The rule applies to a block in east although the watcher itself stands in home.
    EXPECT_FALSE(world->canBreak({ 20, 2, 3 }));

    // The block replaced below lies in home, so east can be marked again only by the watcher's
    // removal. The mark matters because the chunk's list is saved with the chunk and would
    // otherwise bring the old watcher back.
    east.needsSaving = false;
    home.needsSaving = false;
    world->setBlockAt({ 1, 1, 1 }, "main:testStone", 0, false);
    EXPECT_TRUE(watchers(east).empty());
    EXPECT_TRUE(watchers(home).empty());
    EXPECT_TRUE(east.needsSaving);
    EXPECT_TRUE(home.needsSaving);
    EXPECT_TRUE(world->canBreak({ 20, 2, 3 }));
}

TEST_F(ChunkMonitorComponentTest, AWatchedChunkStillLoadingHoldsOnlyTheFirstTickBack)
{
    openLoaded();
    ChunkMonitorComponent& monitor = placeWatcher({ 1, 1, 1 });
    {
        // The gate keeps the worker busy, so the chunk requested by the restored state cannot
        // finish loading before this scope ends.
        WorkerGate gate;
        ASSERT_TRUE(gate.waitUntilEntered());
        // What a machine file naming a chunk that is not loaded yet restores.
        const std::vector<uint8_t> state = serialize(Positions { { 32, 0, 0 } });
        monitor.deserializeState(state.data(), state.size());
        EXPECT_FALSE(monitor.isReady());
        // While a machine is not ready the world does not advance its tick count, so two calls
        // leave it at 0.
        world->update();
        world->update();
        EXPECT_EQ(world->getGameTicks(), 0u);
    }
    ASSERT_TRUE(waitForTestPool());
    EXPECT_TRUE(monitor.isReady());
    world->update();
    EXPECT_EQ(world->getGameTicks(), 1u);

    // The world never waits again.
    hooks.machinesReady = false;
    world->update();
    EXPECT_EQ(world->getGameTicks(), 2u);
}

// Loading a state restores the machine's side alone. isReady is more than a query: once the chunk
// is loaded, it adds the missing position to the chunk's list and marks the chunk for saving.
// Without that the watcher would hear nothing from the chunk, and its removal would meet the
// mismatch that aborts the program.
TEST_F(ChunkMonitorComponentTest, AChunkThatLostItsWatcherInItsFileListsItAgainOnceLoaded)
{
    openLoaded();
    Chunk& east = loadChunk({ 16, 0, 0 });
    ChunkMonitorComponent& monitor = placeWatcher({ 1, 1, 1 });
    const std::vector<uint8_t> state = serialize(Positions { { 16, 0, 0 } });
    monitor.deserializeState(state.data(), state.size());
    EXPECT_TRUE(watchers(east).empty());
    east.needsSaving = false;
    EXPECT_TRUE(monitor.isReady());
    EXPECT_EQ(watchers(east), (Positions { { 1, 1, 1 } }));
    EXPECT_TRUE(east.needsSaving);
    world->setBlockAt({ 1, 1, 1 }, 0, 0, false);
    EXPECT_TRUE(watchers(east).empty());
}

TEST_F(ChunkMonitorComponentTest, BrokenListsAndMonitoringAnUnreadyChunkStopTheProgramWithTheirTexts)
{
    openLoaded();
    ChunkMonitorComponent& listed = placeWatcher({ 1, 1, 1 });
    listed.monitor(handles.front());
    // Breaks the agreement by hand: the machine still lists the chunk, but the chunk no longer
    // lists the machine.
    handles.front()->monitorPositions.clear();
    // The abort happens in a child process, so this one keeps running and its world can serve the
    // second case.
    ChildCrash result = runInChildExpectingCrash([&] { world->setBlockAt({ 1, 1, 1 }, 0, 0, false); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("ChunkMonitorComponent::onRemoving: a chunk is marked as monitored, but the chunk "
                              "does not contain this machine in its monitor list"),
        std::string::npos)
        << result.log;

    ChunkMonitorComponent& loading = placeWatcher({ 2, 1, 1 });
    // With the worker held back, the chunk requested next is certain to be unready when monitor is
    // called on it.
    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    const ChunkHandle far = world->requestChunk({ 48, 0, 0 }, nullptr, 0.0f);
    result = runInChildExpectingCrash([&] { loading.monitor(far); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("ChunkMonitorComponent::monitor called on non-ready chunk"), std::string::npos)
        << result.log;
}

// Removal cannot edit the list of a chunk that is not loaded yet, so a leftover entry there has to
// be tolerated, whereas the same disagreement on a loaded chunk aborts.
TEST_F(ChunkMonitorComponentTest, AWatcherRemovedBeforeItsChunksLoadLeavesAStaleEntryThatIsDropped)
{
    openLoaded();
    ChunkMonitorComponent& loading = placeWatcher({ 2, 1, 1 });
    std::optional<ChunkHandle> held;
    {
        WorkerGate gate;
        ASSERT_TRUE(gate.waitUntilEntered());
        const std::vector<uint8_t> state = serialize(Positions { { 48, 0, 0 } });
        loading.deserializeState(state.data(), state.size());
        // This handle keeps the chunk requested after the watcher that also asked for it is gone.
        held = world->requestChunk({ 48, 0, 0 }, nullptr, 0.0f);
        ASSERT_FALSE((*held)->isReady());
        world->setBlockAt({ 2, 1, 1 }, 0, 0, false);
        EXPECT_FALSE(world->getMachine({ 2, 1, 1 }));
    }
    ASSERT_TRUE(waitForTestPool());
    Chunk& far = **held;
    ASSERT_TRUE(far.isReady());

    // The chunk's saved list still names the removed watcher; a new machine at that position
    // watches nothing there, so the entry is dropped instead of reaching it.
    far.monitorPositions.push_back({ 2, 1, 1 });
    ChunkMonitorComponent& successor = placeWatcher({ 2, 1, 1 });
    int heard = 0;
    successor.addBlockChangedCallback([&](glm::ivec3, Block&, uint8_t, Block&, uint8_t) { ++heard; });
    successor.addCanBreakRule([](glm::ivec3) { return false; });
    EXPECT_TRUE(world->canBreak({ 50, 2, 2 }));
    // canBreak has met the first entry; another is added so that the block change meets one too.
    // If either were kept, the list would not end up empty.
    far.monitorPositions.push_back({ 2, 1, 1 });
    world->setBlockAt({ 50, 2, 2 }, "main:testStone", 0, false);
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(far.monitorPositions.empty());
}

TEST_F(ChunkMonitorComponentTest, AListFromAFileIsDeduplicatedAndBounded)
{
    openLoaded();
    ChunkMonitorComponent& monitor = placeWatcher({ 1, 1, 1 });
    monitor.monitor(handles.front());
    // Every chunk named three times, by its origin and by inner positions, the first already
    // watched; then far more chunks than a machine may hold.
    Positions listed;
    // Twelve entries name four chunks. A chunk is 16 blocks wide, so 16 * x + 15 still lies in
    // chunk x, and entries have to be reduced to their chunk's origin before they are compared.
    for (int x = 0; x < 4; ++x) {
        for (const glm::ivec3 inner : { glm::ivec3(0), glm::ivec3(3, 4, 5), glm::ivec3(15) })
            listed.push_back(glm::ivec3(16 * x, 0, 0) + inner);
    }
    std::vector<uint8_t> state = serialize(listed);
    monitor.deserializeState(state.data(), state.size());
    // Emptied first, so that the comparison sees the bytes of this save alone.
    state.clear();
    monitor.serializeState(state);
    EXPECT_EQ(state, serialize(Positions { { 0, 0, 0 }, { 16, 0, 0 }, { 32, 0, 0 }, { 48, 0, 0 } }));

    // Loading adds to the chunks already watched until the limit is reached; the entries after
    // that are left out.
    for (int x = 0; x < 20000; ++x)
        listed.push_back({ 16 * x, 16, 0 });
    state = serialize(listed);
    monitor.deserializeState(state.data(), state.size());
    state.clear();
    monitor.serializeState(state);
    Positions kept;
    ASSERT_TRUE(deserialize(state.data(), state.size(), kept));
    ASSERT_EQ(kept.size(), ChunkMonitorComponent::maxMonitoredChunks);
    EXPECT_EQ(kept[4], glm::ivec3(0, 16, 0));
    // The first four chunks hold places 0 to 3 and the upper layer starts at place 4, so the last
    // place, maxMonitoredChunks - 1, belongs to x = maxMonitoredChunks - 5.
    EXPECT_EQ(kept.back(), glm::ivec3(16 * (ChunkMonitorComponent::maxMonitoredChunks - 5), 16, 0));
}

} // namespace quarrytide
