#pragma once
// The crash simulation of the store's tests: a commit is recorded write by write and sync by sync,
// then every state a crash could leave on disk is built from the file as it was before the
// commit (stopped after any write; any writes not yet synced lost, kept or torn) and opened.
// Each must hold exactly the previous or exactly the new version, every file it holds must read
// back, and a store recovered from it must commit again and pass wtest.

#include <filesystem>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "support/StoreImage.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace crashSimulation {
using Store = AtomicDataStore;
using Bytes = std::vector<uint8_t>;
using Model = std::map<std::string, Bytes>;

struct Step {
    bool isSync = false;
    uint64_t offset = 0;
    Bytes data;
};

class CommitRecorder : public IStoreFileObserver {
public:
    std::vector<Step> steps;
    int failWrite = -1;
    int failSync = -1;
    int writes = 0;
    int syncs = 0;

    bool beforeWrite(uint64_t offset, const uint8_t* data, uint64_t size) override
    {
        if (writes++ == failWrite)
            return false;
        steps.push_back({ false, offset, Bytes(data, data + size) });
        return true;
    }

    bool beforeSync() override
    {
        if (syncs++ == failSync)
            return false;
        steps.push_back({ true, 0, {} });
        return true;
    }
};

inline void applyWrite(Bytes& image, uint64_t offset, const uint8_t* data, size_t size)
{
    if (image.size() < offset + size)
        image.resize(offset + size, 0);
    std::copy(data, data + size, image.begin() + static_cast<long>(offset));
}

// Writes a new file rather than truncating the old one, which some file systems flush at once.
inline void saveFresh(const Bytes& image, const std::string& path)
{
    std::filesystem::remove(path);
    StoreImage { image }.save(path);
}

inline Store::FileMap toFileMap(const Model& files) { return Store::FileMap(files.begin(), files.end()); }

// Which version the store at path holds: 0 the previous, 1 the new, -1 neither (or unreadable).
inline int versionIn(const std::string& path, const Model& before, const Model& after)
{
    Store store;
    const Result<void> opened = store.open(path, true);
    EXPECT_EQ(errorText(opened), "");
    if (!opened)
        return -1;
    bool isBefore = true;
    bool isAfter = true;
    auto matches = [](const Model& model, const std::string& name, bool found, const Bytes& content) {
        const auto expected = model.find(name);
        return found == (expected != model.end()) && (!found || content == expected->second);
    };
    for (const Model* model : { &before, &after }) {
        for (const auto& [name, ignored] : *model) {
            Bytes content;
            std::string error;
            const bool found = foundOrError(store.read(name, content), error);
            EXPECT_EQ(error, "") << name;
            isBefore = isBefore && matches(before, name, found, content);
            isAfter = isAfter && matches(after, name, found, content);
        }
    }
    return isBefore ? 0 : isAfter ? 1 : -1;
}

class CrashSimulation {
public:
    // samplesPerStop: how many random fate sets a crash point gets when it has too many unsynced
    // writes to try all of them.
    CrashSimulation(const TempDir& dir, int samplesPerStop)
        : path((dir / "world.quarrytide").string())
        , crashPath((dir / "crashed.quarrytide").string())
        , followPath((dir / "followed.quarrytide").string())
        , samplesPerStop(samplesPerStop)
    {
        EXPECT_TRUE(Store::create(path));
    }

    // Commits the files for real while recording, then tries every crash state of that commit.
    void commitAndCrash(const Model& files)
    {
        const Bytes before = readWholeBinaryFile(path);
        Model after = model;
        for (const auto& [name, content] : files)
            after[name] = content;

        CommitRecorder recorder;
        {
            Store store;
            ASSERT_EQ(errorText(store.open(path, true)), "");
            store.setFileObserver(&recorder);
            ASSERT_EQ(errorText(store.update(toFileMap(files), 1)), "");
        }
        Bytes replayed = before;
        for (const Step& step : recorder.steps) {
            if (!step.isSync)
                applyWrite(replayed, step.offset, step.data.data(), step.data.size());
        }
        ASSERT_EQ(replayed, readWholeBinaryFile(path)) << "the recorder saw every write";
        ASSERT_EQ(storeContentMismatch(path, after), "");
        ASSERT_EQ(
            std::count_if(recorder.steps.begin(), recorder.steps.end(), [](const Step& s) { return s.isSync; }), 2);

        std::vector<const Step*> writes;
        std::vector<size_t> durableBefore; // per crash point: how many writes a sync had made durable
        size_t synced = 0;
        for (const Step& step : recorder.steps) {
            if (step.isSync) {
                synced = writes.size();
                continue;
            }
            durableBefore.push_back(synced);
            writes.push_back(&step);
        }
        durableBefore.push_back(synced);

        for (size_t stop = 0; stop <= writes.size(); ++stop)
            crashAfter(before, writes, durableBefore[stop], stop, after);
        model = after;
    }

    Model model;
    int statesTried = 0;
    int newVersionsSeen = 0;

private:
    std::string path;
    std::string crashPath;
    std::string followPath;
    int samplesPerStop;
    std::mt19937 random { 12345 };

    enum Fate { Lost, Applied, Torn };

    void crashAfter(
        const Bytes& before, const std::vector<const Step*>& writes, size_t durable, size_t stop, const Model& after)
    {
        const size_t pending = stop - durable;
        std::vector<std::vector<Fate>> fates;
        fates.push_back(std::vector<Fate>(pending, Applied));
        fates.push_back(std::vector<Fate>(pending, Lost));
        size_t combinations = 1;
        for (size_t i = 0; i < pending && combinations <= 81; ++i)
            combinations *= 3;
        if (combinations <= 81) {
            for (size_t code = 0; code < combinations; ++code) {
                std::vector<Fate> fate;
                for (size_t i = 0, rest = code; i < pending; ++i, rest /= 3)
                    fate.push_back(static_cast<Fate>(rest % 3));
                fates.push_back(fate);
            }
        } else {
            for (int sample = 0; sample < samplesPerStop; ++sample) {
                std::vector<Fate> fate;
                for (size_t i = 0; i < pending; ++i)
                    fate.push_back(static_cast<Fate>(random() % 3));
                fates.push_back(fate);
            }
        }

        for (size_t f = 0; f < fates.size(); ++f) {
            Bytes image = before;
            for (size_t i = 0; i < durable; ++i)
                applyWrite(image, writes[i]->offset, writes[i]->data.data(), writes[i]->data.size());
            for (size_t i = 0; i < pending; ++i)
                applyFate(image, *writes[durable + i], fates[f][i]);
            saveFresh(image, crashPath);
            const int version = versionIn(crashPath, model, after);
            ASSERT_NE(version, -1) << "a mixture or an unreadable store after write " << stop << ", fate set " << f;
            ASSERT_EQ(storeContentMismatch(crashPath, version == 0 ? model : after), "")
                << "after write " << stop << ", fate set " << f;
            ++statesTried;
            newVersionsSeen += version;
            // The first two fate sets (all kept, all lost) also prove the store works on afterwards.
            if (f < 2)
                followUp(image, version == 0 ? model : after);
        }
    }

    void applyFate(Bytes& image, const Step& write, Fate fate)
    {
        const size_t size = write.data.size();
        if (fate == Applied || (fate == Torn && size < 2)) {
            applyWrite(image, write.offset, write.data.data(), size);
            return;
        }
        if (fate == Lost)
            return;
        const size_t cut = 1 + random() % (size - 1);
        if (random() % 2)
            applyWrite(image, write.offset, write.data.data(), cut);
        else
            applyWrite(image, write.offset + cut, write.data.data() + cut, size - cut);
    }

    void followUp(const Bytes& image, const Model& recovered)
    {
        saveFresh(image, followPath);
        Model next = recovered;
        next["follow-up.dat"] = Bytes(700, 9);
        {
            Store store;
            ASSERT_EQ(errorText(store.open(followPath, true)), "");
            ASSERT_EQ(errorText(store.update({ { "follow-up.dat", Bytes(700, 9) } }, 1)), "");
        }
        EXPECT_EQ(versionIn(followPath, next, next), 0);
        EXPECT_EQ(storeContentMismatch(followPath, next), "");
        EXPECT_EQ(storeTestProblems(followPath), 0);
    }
};

inline Bytes content(std::mt19937& random, size_t size)
{
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random() % 7); // compressible, like block data
    return bytes;
}
} // namespace crashSimulation

} // namespace quarrytide
