// Crash safety of commits, proven on recorded commits (see StoreCrashSimulation.h), and commits
// whose writes and syncs fail part way.

#include "StoreCrashSimulation.h"
#include "support/ResultText.h"
#include "support/StoreTestNames.h"

namespace quarrytide {

using namespace crashSimulation;

TEST(AtomicDataStoreCrash, EveryCrashPointLeavesOneWholeVersion)
{
    TempDir dir;
    CrashSimulation simulation(dir, 12);
    std::mt19937 random(7);

    Model first;
    for (int i = 0; i < 6; ++i)
        first["players/p" + std::to_string(i) + ".dat"] = content(random, 50 + i * 40);
    first["windex.dat"] = content(random, 60);
    simulation.commitAndCrash(first);

    // Replacing names of other sizes reuses the space the first commit gave up.
    simulation.commitAndCrash(
        { { "players/p1.dat", content(random, 900) }, { "players/p2.dat", {} }, { "new.dat", content(random, 10) } });

    // A collision at the root pushes a descriptor into a new sub-table.
    const auto [first1, second1] = storeTestNames::namesCollidingAtRoot("wgrid/node");
    simulation.commitAndCrash({ { first1, content(random, 100) } });
    simulation.commitAndCrash({ { second1, content(random, 120) }, { first1, content(random, 30) } });

    EXPECT_GT(simulation.statesTried, 300);
    EXPECT_GT(simulation.newVersionsSeen, 0);
}

// A recorder that, at every sync, also checks that each write recorded before it is in the file:
// a sync orders only what has reached the file, so a write held back past it breaks the proof.
class SyncOrderRecorder : public CommitRecorder {
public:
    explicit SyncOrderRecorder(std::string path)
        : path(std::move(path))
        , before(readWholeBinaryFile(this->path))
    {
    }

    bool beforeSync() override
    {
        Bytes replayed = before;
        for (const Step& step : steps) {
            if (!step.isSync)
                applyWrite(replayed, step.offset, step.data.data(), step.data.size());
        }
        writesInFileAtEverySync = writesInFileAtEverySync && readWholeBinaryFile(path) == replayed;
        return CommitRecorder::beforeSync();
    }

    bool writesInFileAtEverySync = true;

private:
    std::string path;
    Bytes before;
};

TEST(AtomicDataStoreCrash, EveryCommitSyncsTwiceEachAfterTheWritesBeforeIt)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(Store::create(path));
    std::mt19937 random(5);
    Model many;
    for (int i = 0; i < 300; ++i)
        many["wgrid/c" + std::to_string(i)] = content(random, 8192);
    Model some;
    for (int i = 0; i < 300; i += 6)
        some["wgrid/c" + std::to_string(i)] = content(random, 4000);
    some["new.dat"] = content(random, 20);
    const std::vector<std::pair<const char*, Model>> commits {
        { "one small file", { { "windex.dat", content(random, 60) } } },
        { "300 chunk-sized files", many },
        { "51 files, most replacing others", some },
        { "one file replacing another", { { "wgrid/c7", content(random, 100) } } },
    };
    for (const auto& [what, files] : commits) {
        SyncOrderRecorder recorder(path);
        {
            Store store;
            ASSERT_EQ(errorText(store.open(path, true)), "");
            store.setFileObserver(&recorder);
            ASSERT_EQ(errorText(store.update(toFileMap(files), 1)), "") << what;
        }
        EXPECT_EQ(recorder.syncs, 2) << what;
        EXPECT_TRUE(recorder.writesInFileAtEverySync) << what;
        // After the last sync only the wipe of the old index slot, which the next commit's first
        // sync makes durable.
        ASSERT_GE(recorder.steps.size(), 2u) << what;
        const Step& wipe = recorder.steps.back();
        EXPECT_TRUE(recorder.steps[recorder.steps.size() - 2].isSync) << what;
        EXPECT_FALSE(wipe.isSync) << what;
        EXPECT_EQ(wipe.data, Bytes(Store::IndexBlock::encodedSize, 0xFF)) << what;
    }
}

TEST(AtomicDataStoreCrash, FailedWritesAndSyncsLeaveThePreviousVersion)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(Store::create(path));
    const Model before { { "a", Bytes(100, 1) }, { "b", Bytes(200, 2) } };
    {
        Store store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        ASSERT_EQ(errorText(store.update(toFileMap(before), 1)), "");
    }
    const Model change { { "a", Bytes(300, 3) }, { "c", Bytes(50, 4) } };
    Model after = before;
    for (const auto& [name, bytes] : change)
        after[name] = bytes;
    const Bytes original = readWholeBinaryFile(path);

    // Count the writes of this commit on a copy.
    CommitRecorder counter;
    {
        StoreImage { original }.save(dir / "copy");
        Store store;
        EXPECT_EQ(errorText(store.open((dir / "copy").string(), true)), "");
        store.setFileObserver(&counter);
        ASSERT_EQ(errorText(store.update(toFileMap(change), 2)), "");
    }
    const int indexWrite = counter.writes - 2; // the new index block, then the wipe

    for (int failure = 0; failure < counter.writes + counter.syncs; ++failure) {
        StoreImage { original }.save(path);
        CommitRecorder recorder;
        const bool failsSync = failure >= counter.writes;
        (failsSync ? recorder.failSync : recorder.failWrite) = failsSync ? failure - counter.writes : failure;
        // The first sync follows the free region table, the second the index write; the wipe follows.
        const bool brokeIndex = failsSync ? failure - counter.writes >= 1 : failure >= indexWrite;
        {
            Store store;
            ASSERT_EQ(errorText(store.open(path, true)), "");
            store.setFileObserver(&recorder);
            EXPECT_NE(errorText(store.update(toFileMap(change), 2)), "") << failure;
            EXPECT_EQ(store.getLastFinishedGeneration(), 0u);
            store.setFileObserver(nullptr);
            if (!brokeIndex) {
                // Nothing durable changed: the store still reads the previous version and commits.
                for (const auto& [name, bytes] : before) {
                    Bytes out;
                    std::string error;
                    EXPECT_TRUE(foundOrError(store.read(name, out), error));
                    EXPECT_EQ(out, bytes);
                }
                EXPECT_EQ(errorText(store.update(toFileMap(change), 2)), "") << failure;
            } else {
                // The disk may hold either version now: this object refuses to guess.
                EXPECT_NE(errorText(store.update(toFileMap(change), 2)), "");
            }
        }
        const int version = versionIn(path, before, after);
        EXPECT_NE(version, -1) << failure;
        EXPECT_EQ(storeContentMismatch(path, version == 0 ? before : after), "") << failure;
        if (!brokeIndex) {
            EXPECT_EQ(version, 1) << failure;
        }
    }
}

} // namespace quarrytide
