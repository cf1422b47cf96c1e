#include "storage/DataUpdatePlanner.h"
#include "world/LocalWorldFixture.h"

#include <map>

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "support/ResultText.h"
#include "support/StoreTestNames.h"
#include "world/CommitScheduler.h"

#include <cerrno>

namespace quarrytide {

using namespace localWorldTest;

namespace {
class LocalWorldCommit : public LocalWorldFixture {
protected:
    uint64_t committed() { return world->getStore().getLastFinishedGeneration(); }
};

// What a commit the observer refuses fails with.
const std::string refusalReason = "Failed to write the world file: No space left on device";

// The lines of a log that hold the text.
size_t lineCount(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// The machine files a plan holds, by name.
std::map<std::string, std::vector<uint8_t>> plannedMachineFiles(const AtomicDataStore::FileMap& plan)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& [name, bytes] : plan) {
        if (name.find("/mach_") != std::string::npos)
            files.emplace(name, bytes);
    }
    return files;
}

std::vector<uint8_t> freshMachineFile(Machine& machine)
{
    std::vector<uint8_t> bytes;
    machine.serializeMachineFile(bytes);
    return bytes;
}

TestMachine& testMachineAt(LocalWorld& world, glm::ivec3 pos)
{
    const std::shared_ptr<Machine> machine = world.getMachine(pos);
    if (!machine)
        ADD_FAILURE() << "no machine at " << describe(pos);
    return static_cast<TestMachine&>(*machine);
}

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
    EXPECT_EQ(committed(), before);

    // The machine table and the chunk are planned once only; the next commits still store them,
    // and the chunk waits for the one that goes through. A commit that fails again for the same
    // reason says nothing new.
    handles.clear();
    for (int i = 0; i < 3; ++i)
        world.update();
    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_EQ(committed(), before);
    EXPECT_TRUE(world.isChunkLoaded({ 0, 0, 0 }));
    observer.refuse = false;
    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_GT(committed(), before);
    Log::flush();
    const std::string log = readWholeFile(dir / "log.txt");
    Log::init("");
    EXPECT_EQ(lineCount(log, "Saving the world failed"), 1u) << log;
    EXPECT_EQ(lineCount(log, "[ERROR] Saving the world failed: " + refusalReason), 1u) << log;
    EXPECT_EQ(lineCount(log, "[INFO] Saved the world after 2 failed tries."), 1u) << log;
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
    // The rest was saved: the refusal is not reported as a failed save.
    EXPECT_NE(
        log.find("[ERROR] Saved the world without the files the world file refused: The name '"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Saving the world failed"), std::string::npos) << log;
    loadChunk({ 0, 0, 0 });
    EXPECT_EQ(world.getBlockAt({ 1, 2, 3 }), blockRegistry.getBlockByName("main:testStone"));
}

// The final commit has no later commit to take its files: while it fails they wait, the reason is
// there to show, and it is tried again every few seconds until it goes through; only then may the
// chunks it carries go.
TEST_F(LocalWorldCommit, AFailedFinalCommitIsTriedAgainEveryFewSecondsUntilItGoesThrough)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 5, 5, 5 }, "main:testStone", 0, false);
    RefusingObserver observer;
    world.getStore().setFileObserver(&observer);
    const uint64_t before = committed();
    handles.clear();
    Log::init((dir / "log.txt").string());
    world.setClosing();
    world.close();
    ASSERT_TRUE(waitForTestPool());
    const std::string reason = "Failed to write the world file: No space left on device";
    EXPECT_EQ(world.getSaveError(), reason);
    // One line a try, and the reason logged once.
    const auto waitingLines = [&] {
        Log::flush();
        const std::string log = readWholeFile(dir / "log.txt");
        EXPECT_EQ(lineCount(log, "Saving the world failed"), 1u) << log;
        EXPECT_EQ(lineCount(log, "[ERROR] Saving the world failed: " + reason), 1u) << log;
        return lineCount(log, "[WARN] Waiting to save the world: " + reason);
    };

    now += CommitScheduler::finalRetryIntervalMs - 1;
    world.updateWhileClosing();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_EQ(waitingLines(), 0u);
    now += 1;
    world.updateWhileClosing();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_EQ(waitingLines(), 1u);
    EXPECT_EQ(world.getSaveError(), reason);
    for (int i = 0; i < 3; ++i)
        world.updateWhileClosing();
    EXPECT_TRUE(world.isChunkLoaded({ 0, 0, 0 })) << "its save has not gone through";
    EXPECT_EQ(committed(), before);

    observer.refuse = false;
    now += CommitScheduler::finalRetryIntervalMs;
    world.updateWhileClosing();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_EQ(world.getSaveError(), "");
    for (int i = 0; i < 3; ++i)
        world.updateWhileClosing();
    EXPECT_FALSE(world.isChunkLoaded({ 0, 0, 0 }));
    EXPECT_EQ(world.getNumLoadedChunks(), 0u);
    EXPECT_EQ(waitingLines(), 2u);
    EXPECT_EQ(lineCount(readWholeFile(dir / "log.txt"), "[INFO] Saved the world after 2 failed tries."), 1u);
    Log::init("");
    world.getStore().setFileObserver(nullptr);
    LocalWorldFixture::world.reset();

    LocalWorld& reopened = openWorld();
    loadChunk({ 0, 0, 0 });
    EXPECT_EQ(reopened.getBlockAt({ 5, 5, 5 }), blockRegistry.getBlockByName("main:testStone"));
}

// A chunk changed after the final commit took the plan is stored by one more commit once that one
// went through: otherwise it could never be purged, and the close would not end.
TEST_F(LocalWorldCommit, AChunkChangedAfterTheFinalCommitIsStoredByAnotherAndPurged)
{
    LocalWorld& world = openLoaded();
    handles.clear();
    world.setClosing();
    world.close();
    ASSERT_TRUE(waitForTestPool());
    ASSERT_TRUE(world.isShutdownReady());
    world.setBlockAt({ 5, 5, 5 }, "main:testStone", 0, false);
    for (int round = 0; round < 100 && (world.getNumLoadedChunks() > 0 || !world.isShutdownReady()); ++round) {
        world.updateWhileClosing();
        ASSERT_TRUE(waitForTestPool());
    }
    EXPECT_EQ(world.getNumLoadedChunks(), 0u);
    EXPECT_TRUE(world.isShutdownReady());
    LocalWorldFixture::world.reset();

    LocalWorld& reopened = openWorld();
    loadChunk({ 0, 0, 0 });
    EXPECT_EQ(reopened.getBlockAt({ 5, 5, 5 }), blockRegistry.getBlockByName("main:testStone"));
}

// However a world is left (a server's stop closes it alone; the world display marks it closing
// first), the loads queued before the close skip their work, so that the stop waits for no
// generation; what was changed before the close is in the file, and the skipped chunks are not
// stored blank over the ground: they are generated anew when the world is opened again.
TEST_F(LocalWorldCommit, LoadsQueuedBeforeACloseAreSkippedAndTheChangesAreKept)
{
    for (const bool markedClosingFirst : { false, true }) {
        SCOPED_TRACE(markedClosingFirst ? "left through the world display" : "a server's stop");
        std::filesystem::remove(worldPath());
        LocalWorld& world = openLoaded();
        world.setBlockAt({ 1, 2, 3 }, "main:testStone", 0, false);
        std::vector<ChunkHandle> queued;
        {
            WorkerGate gate;
            ASSERT_TRUE(gate.waitUntilEntered());
            for (int x = 0; x < 8; ++x)
                queued.push_back(world.requestChunk({ 16 * x, 0, -16 }, nullptr, 0.0f));
            if (markedClosingFirst)
                world.setClosing();
            world.close();
        }
        ASSERT_TRUE(waitForTestPool());
        const int stone = world.getBlockId("main:testStone");
        for (const ChunkHandle& handle : queued) {
            ASSERT_TRUE(handle->isReady());
            EXPECT_NE(handle->getBlockId({ 0, 0, 15 }), stone) << "generated after the close";
        }
        queued.clear();
        handles.clear();
        for (int round = 0; round < 100 && (world.getNumLoadedChunks() > 0 || !world.isShutdownReady()); ++round) {
            world.updateWhileClosing();
            ASSERT_TRUE(waitForTestPool());
        }
        EXPECT_EQ(world.getNumLoadedChunks(), 0u);
        LocalWorldFixture::world.reset();

        LocalWorld& reopened = openWorld();
        loadChunk({ 0, 0, 0 });
        loadChunk({ 16, 0, -16 });
        EXPECT_EQ(reopened.getBlockId("main:testStone"), stone);
        EXPECT_EQ(reopened.getBlockAt({ 1, 2, 3 }), blockRegistry.getBlockByName("main:testStone"));
        EXPECT_EQ(reopened.getBlockAt({ 20, 5, -2 }), blockRegistry.getBlockByName("main:testStone"));
        closeWorld();
    }
}

// Given up, a failing final commit is not tried again, and the world file keeps the version it
// had.
TEST_F(LocalWorldCommit, AnAbandonedFinalCommitLeavesTheLastCommittedVersion)
{
    LocalWorld& world = openLoaded();
    now += 2001;
    world.update();
    ASSERT_TRUE(waitForTestPool());
    world.setBlockAt({ 5, 5, 5 }, "main:testStone", 0, false);
    RefusingObserver observer;
    world.getStore().setFileObserver(&observer);
    handles.clear();
    world.setClosing();
    world.close();
    ASSERT_TRUE(waitForTestPool());
    ASSERT_NE(world.getSaveError(), "");
    const uint64_t before = committed();

    world.abandonSave();
    EXPECT_EQ(world.getSaveError(), "");
    observer.refuse = false;
    now += CommitScheduler::finalRetryIntervalMs;
    world.updateWhileClosing();
    ASSERT_TRUE(waitForTestPool());
    EXPECT_EQ(committed(), before) << "nothing is tried after giving up";
    world.getStore().setFileObserver(nullptr);
    LocalWorldFixture::world.reset();

    LocalWorld& reopened = openWorld();
    loadChunk({ 0, 0, 0 });
    EXPECT_NE(reopened.getBlockAt({ 5, 5, 5 }), blockRegistry.getBlockByName("main:testStone"));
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

// Each save plans the machine files whose bytes changed since the last one, and nothing else of
// the machines: a new machine, a changed one, and a new machine where one was removed.
TEST_F(LocalWorldCommit, OnlyChangedMachineFilesArePlanned)
{
    LocalWorld& world = openLoaded();
    const glm::ivec3 positions[] = { { 1, 1, 1 }, { 2, 1, 1 }, { 3, 1, 1 } };
    for (const glm::ivec3 pos : positions)
        world.setBlockAt(pos, "main:testMachine", 0, false);
    const auto plan = [&] {
        world.saveDynamicState();
        return plannedMachineFiles(world.getPlanner().unpack());
    };
    EXPECT_EQ(plan().size(), 3u);
    EXPECT_TRUE(plan().empty());

    TestMachine& changed = testMachineAt(world, positions[1]);
    changed.updates = 42;
    const std::map<std::string, std::vector<uint8_t>> expected { { changed.getFilePath(), freshMachineFile(changed) } };
    EXPECT_EQ(plan(), expected);
    EXPECT_TRUE(plan().empty());

    // Replacing the first machine clears its file, then the new machine's bytes take its place,
    // even though they equal the ones the old machine last had.
    world.setBlockAt(positions[0], "main:testStone", 0, false);
    world.setBlockAt(positions[0], "main:testMachine", 0, false);
    TestMachine& replacement = testMachineAt(world, positions[0]);
    const std::map<std::string, std::vector<uint8_t>> replaced { { replacement.getFilePath(),
        freshMachineFile(replacement) } };
    EXPECT_EQ(plan(), replaced);

    // A removal moves the last machine into the gap; its file stays known as unchanged.
    world.setBlockAt(positions[1], "main:testStone", 0, false);
    const AtomicDataStore::FileMap removal = [&] {
        world.saveDynamicState();
        return world.getPlanner().unpack();
    }();
    const auto cleared = plannedMachineFiles(removal);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared.begin()->first, Machine::makeFilePath(positions[1]));
    EXPECT_TRUE(cleared.begin()->second.empty());
    testMachineAt(world, positions[2]).updates = 7;
    EXPECT_EQ(plan().size(), 1u);
}

// After commits that each wrote only what changed, the world file holds for every machine the
// bytes a full rewrite would have written, removed machines hold nothing, and the world opens
// again with every machine's state.
TEST_F(LocalWorldCommit, IncrementalCommitsStoreWhatAFullRewriteWould)
{
    LocalWorld& world = openLoaded();
    std::vector<glm::ivec3> positions;
    for (int x = 0; x < 8; ++x)
        positions.push_back({ x, 2, 3 });
    for (const glm::ivec3 pos : positions)
        world.setBlockAt(pos, "main:testMachine", 0, false);
    const auto commit = [&] {
        now += 2001;
        world.commitPlan();
        ASSERT_TRUE(waitForTestPool());
        ASSERT_FALSE(world.isCommitInFlight());
    };
    commit();
    const std::vector<std::function<void()>> edits {
        [&] { testMachineAt(world, positions[0]).updates = 5; },
        [&] { testMachineAt(world, positions[3]).updates = 9; },
        [&] { world.setBlockAt(positions[5], "main:testStone", 0, false); },
        [&] {
            world.setBlockAt(positions[2], "main:testStone", 0, false);
            world.setBlockAt(positions[2], "main:testMachine", 0, false);
            testMachineAt(world, positions[2]).updates = 11;
        },
        [&] { testMachineAt(world, positions[0]).updates = 6; },
    };
    for (const auto& edit : edits) {
        edit();
        commit();
    }
    // One tick changes every machine at once.
    world.update();
    commit();

    std::vector<std::pair<glm::ivec3, uint32_t>> updates;
    for (const glm::ivec3 pos : positions) {
        std::vector<uint8_t> stored;
        std::string error;
        foundOrError(world.getStore().read(Machine::makeFilePath(pos), stored), error);
        ASSERT_EQ(error, "");
        const std::shared_ptr<Machine> machine = world.getMachine(pos);
        if (!machine) {
            EXPECT_TRUE(stored.empty()) << describe(pos);
            continue;
        }
        EXPECT_EQ(stored, freshMachineFile(*machine)) << describe(pos);
        updates.emplace_back(pos, testMachineAt(world, pos).updates);
    }
    EXPECT_EQ(updates.size(), positions.size() - 1);

    closeWorld();
    LocalWorld& reopened = openWorld();
    ASSERT_EQ(reopened.getMachines().size(), updates.size());
    for (const auto& [pos, count] : updates)
        EXPECT_EQ(testMachineAt(reopened, pos).updates, count) << describe(pos);
}

// A world that opens plans no machine file whose stored bytes its machine would write again, and
// rewrites a damaged one from what could be read, beside a copy of the damaged bytes.
TEST_F(LocalWorldCommit, OpeningPlansOnlyMachineFilesThatDifferFromTheStoredOnes)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    world.setBlockAt({ 2, 1, 1 }, "main:testMachine", 0, false);
    testMachineAt(world, { 1, 1, 1 }).updates = 3;
    testMachineAt(world, { 2, 1, 1 }).updates = 4;
    closeWorld();
    std::vector<uint8_t> damaged = readStoredFile(worldPath(), Machine::makeFilePath({ 2, 1, 1 }));
    ASSERT_FALSE(damaged.empty());
    damaged.pop_back();
    writeStoredFiles(worldPath(), { { Machine::makeFilePath({ 2, 1, 1 }), damaged } });

    LocalWorld& reopened = openWorld();
    ASSERT_EQ(reopened.getMachines().size(), 2u);
    reopened.saveDynamicState();
    const auto planned = plannedMachineFiles(reopened.getPlanner().unpack());
    const std::string path = Machine::makeFilePath({ 2, 1, 1 });
    EXPECT_EQ(planned,
        (std::map<std::string, std::vector<uint8_t>> {
            { path, freshMachineFile(testMachineAt(reopened, { 2, 1, 1 })) }, { path + ".damaged", damaged } }));
}

} // namespace quarrytide
