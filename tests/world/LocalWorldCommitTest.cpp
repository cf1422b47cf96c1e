#include "world/LocalWorldFixture.h"
#include "storage/DataUpdatePlanner.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "support/StoreTestNames.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
class LocalWorldCommit : public LocalWorldFixture {
protected:
    uint64_t committed() { return world->getStore().getLastFinishedGeneration(); }
};

// Refuses every write of the store while switched on.
class RefusingObserver : public IStoreFileObserver {
public:
    bool beforeWrite(uint64_t, const uint8_t*, uint64_t) override { return !refuse; }
    bool beforeSync() override { return !refuse; }
    std::atomic<bool> refuse { true };
};

uint64_t storedGameTicks(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = readStoredFile(path, "dynamic.dat");
    uint64_t ticks = 0;
    deserialize(bytes.data(), bytes.size(), ticks);
    return ticks;
}
} // namespace

TEST_F(LocalWorldCommit, TheFirstCommitComes2001MillisecondsAfterOpening)
{
    LocalWorld& world = openLoaded();
    const uint64_t before = committed();
    now += 2000;
    world.update();
    EXPECT_FALSE(world.isCommitInFlight());
    ASSERT_TRUE(waitForTestPool());
    EXPECT_EQ(committed(), before);

    now += 1;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_GT(committed(), before);
    EXPECT_FALSE(world.isCommitInFlight());
}

TEST_F(LocalWorldCommit, OneCommitAtATimeAndTheNextCounts2001FromTheEndOfTheLast)
{
    LocalWorld& world = openLoaded();
    auto gate = std::make_unique<WorkerGate>();
    ASSERT_TRUE(gate->waitUntilEntered());
    now += 2001;
    world.update();
    EXPECT_TRUE(world.isCommitInFlight());
    // However long the commit takes, no second one starts.
    for (int i = 0; i < 10; ++i) {
        now += 1000;
        world.update();
    }
    EXPECT_EQ(getPendingTasks(), 2);
    const uint64_t before = committed();
    gate.reset();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_FALSE(world.isCommitInFlight());
    const uint64_t first = committed();
    EXPECT_GT(first, before);

    now += 2000;
    world.update();
    EXPECT_FALSE(world.isCommitInFlight());
    now += 1;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_GT(committed(), first);
}

TEST_F(LocalWorldCommit, TheFinalCommitRunsAfterTheOneInFlightWithEverythingPlannedSince)
{
    LocalWorld& world = openLoaded();
    auto gate = std::make_unique<WorkerGate>();
    ASSERT_TRUE(gate->waitUntilEntered());
    now += 2001;
    world.update();
    ASSERT_TRUE(world.isCommitInFlight());
    const uint64_t firstGeneration = world.getPlanner().getCurrentGeneration() - 1;
    world.update();
    world.update();
    world.setBlockAt({ 4, 4, 4 }, "main:testStone", 0, false);
    world.setClosing();
    world.close();
    gate.reset();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_GT(committed(), firstGeneration);
    closeWorld();

    EXPECT_EQ(storedGameTicks(worldPath()), 3u);
    LocalWorld& reopened = openWorld();
    loadChunk({ 0, 0, 0 });
    EXPECT_EQ(reopened.getBlockAt({ 4, 4, 4 }), blockRegistry.getBlockByName("main:testStone"));
}

TEST_F(LocalWorldCommit, AChangedChunkStaysUntilItsSaveIsCommitted)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 1, 2, 3 }, "main:testStone", 0, false);
    handles.clear();
    for (int i = 0; i < 3; ++i)
        world.update();
    EXPECT_TRUE(world.isChunkLoaded({ 0, 0, 0 }));

    auto gate = std::make_unique<WorkerGate>();
    ASSERT_TRUE(gate->waitUntilEntered());
    now += 2001;
    world.update();
    for (int i = 0; i < 3; ++i)
        world.update();
    // Saved into the plan, but the commit is still waiting: the chunk stays.
    EXPECT_TRUE(world.isChunkLoaded({ 0, 0, 0 }));
    gate.reset();
    ASSERT_TRUE(waitForTestPool());
    for (int i = 0; i < 3; ++i)
        world.update();
    EXPECT_FALSE(world.isChunkLoaded({ 0, 0, 0 }));
    loadChunk({ 0, 0, 0 });
    EXPECT_EQ(world.getBlockAt({ 1, 2, 3 }), blockRegistry.getBlockByName("main:testStone"));
}

TEST_F(LocalWorldCommit, ARefusedCommitIsWrittenByTheNextOne)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    world.setBlockAt({ 5, 5, 5 }, "main:testStone", 0, false);
    RefusingObserver observer;
    world.getStore().setFileObserver(&observer);
    const uint64_t before = committed();
    Log::init((dir / "log.txt").string());
    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    Log::flush();
    EXPECT_EQ(committed(), before);
    EXPECT_NE(readWholeFile(dir / "log.txt").find("[ERROR] Saving the world failed: "), std::string::npos);
    Log::init("");

    // The machine table and the chunk are planned once only; the next commit still stores them,
    // and the chunk waits for that commit.
    handles.clear();
    for (int i = 0; i < 3; ++i)
        world.update();
    EXPECT_TRUE(world.isChunkLoaded({ 0, 0, 0 }));
    observer.refuse = false;
    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_GT(committed(), before);
    world.getStore().setFileObserver(nullptr);
    closeWorld();

    EXPECT_FALSE(readStoredFile(worldPath(), "machtab.dat").empty());
    LocalWorld& reopened = openWorld();
    EXPECT_EQ(reopened.getMachines().size(), 1u);
    loadChunk({ 0, 0, 0 });
    EXPECT_EQ(reopened.getBlockAt({ 5, 5, 5 }), blockRegistry.getBlockByName("main:testStone"));
}

TEST_F(LocalWorldCommit, ACommitWithARefusedNameLetsItsChunksGoAndIsNotRetried)
{
    LocalWorld& world = openLoaded();
    const auto [first, second] = storeTestNames::fullyCollidingNames();
    world.getPlanner().write(first, std::vector<uint8_t> { 1 });
    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());

    // The second name meets the first at every depth: the store refuses it and commits the rest.
    world.getPlanner().write(second, std::vector<uint8_t> { 2 });
    world.setBlockAt({ 1, 2, 3 }, "main:testStone", 0, false);
    handles.clear();
    for (int i = 0; i < 3; ++i)
        world.update();
    Log::init((dir / "log.txt").string());
    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    for (int i = 0; i < 3; ++i)
        world.update();
    EXPECT_FALSE(world.isChunkLoaded({ 0, 0, 0 }));

    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    Log::flush();
    const std::string log = readWholeFile(dir / "log.txt");
    Log::init("");
    const size_t refusal = log.find("cannot be placed in the world file");
    ASSERT_NE(refusal, std::string::npos) << log;
    EXPECT_EQ(log.find("cannot be placed in the world file", refusal + 1), std::string::npos) << log;
    loadChunk({ 0, 0, 0 });
    EXPECT_EQ(world.getBlockAt({ 1, 2, 3 }), blockRegistry.getBlockByName("main:testStone"));
}

TEST_F(LocalWorldCommit, MarkingAChunkTwiceSavesItOnce)
{
    LocalWorld& world = openLoaded();
    Chunk& chunk = *handles.front();
    world.markNeedsSaving(chunk);
    world.markNeedsSaving(chunk);
    EXPECT_TRUE(chunk.needsSaving);
    world.saveChunks();
    EXPECT_FALSE(chunk.needsSaving);
    ASSERT_TRUE(chunk.savedGeneration.has_value());
    EXPECT_FALSE(world.canPurgeChunk(chunk));
}

TEST_F(LocalWorldCommit, DebugStatsNameTheStoreFigures)
{
    LocalWorld& world = openLoaded();
    std::ostringstream stats;
    world.writeDebugStats(stats);
    EXPECT_EQ(stats.str(),
        formatString("Completed world saves: $+\nLast world write time: $+us\n",
            world.getStore().getLastFinishedGeneration(), world.getStore().getLastWriteTimeUS()));
}

}  // namespace quarrytide
