// Random sequences of commits against a plain map of names to contents: after every commit the
// store holds exactly the map, every file it holds reads back, and the developer tool's wtest finds
// every byte accounted for.

#include <algorithm>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "support/StoreImage.h"
#include "support/StoreTestNames.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
using Store = AtomicDataStore;
using Bytes = std::vector<uint8_t>;

Bytes randomContent(std::mt19937& random)
{
    const size_t size = random() % 8 == 0 ? 0 : random() % 3000;
    Bytes bytes(size);
    const bool compressible = random() % 2;
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(compressible ? random() % 4 : random());
    return bytes;
}

std::vector<std::string> modelNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i)
        names.push_back("wgrid/lvl0/x" + std::to_string(i % 11) + "/y" + std::to_string(i / 11) + "/grid.dat");
    for (const char* prefix : { "players/", "comp/" }) {
        const auto [first, second] = storeTestNames::namesCollidingAtRoot(prefix);
        names.push_back(first);
        names.push_back(second);
    }
    names.push_back("windex.dat");
    return names;
}

// Every name reads as the model has it.
void expectModel(
    Store& store, const std::vector<std::string>& names, const std::map<std::string, Bytes>& model, uint64_t commit)
{
    for (const std::string& name : names) {
        Bytes content;
        std::string error;
        const bool found = foundOrError(store.read(name, content), error);
        EXPECT_EQ(error, "");
        const auto expected = model.find(name);
        ASSERT_EQ(found, expected != model.end()) << name << " after commit " << commit;
        if (found) {
            ASSERT_EQ(content, expected->second) << name << " after commit " << commit;
        }
    }
}
} // namespace

TEST(AtomicDataStoreModel, RandomCommitsMatchAModelAndLeaveNoProblems)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(Store::create(path));
    const std::vector<std::string> names = modelNames();

    std::mt19937 random(2024);
    std::map<std::string, Bytes> model;
    for (uint64_t commit = 1; commit <= 40; ++commit) {
        Store::FileMap files;
        const int count = 1 + static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i)
            files[names[random() % names.size()]] = randomContent(random);
        {
            Store store;
            ASSERT_EQ(errorText(store.open(path, true)), "");
            ASSERT_EQ(errorText(store.update(files, commit)), "");
            EXPECT_TRUE(store.hasGenerationPassed(commit));
            for (const auto& [name, content] : files)
                model[name] = content;
            expectModel(store, names, model, commit);
        }
        ASSERT_EQ(storeContentMismatch(path, model), "") << "after commit " << commit;
        EXPECT_EQ(storeTestProblems(path), 0);
    }
}

// One store object through many commits: the tables that its reads keep must never outlive the
// bytes they came from, though later commits write new tables over the space of old ones.
TEST(AtomicDataStoreModel, OneOpenStoreReadsWhatEveryCommitWrote)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(Store::create(path));
    const std::vector<std::string> names = modelNames();

    std::mt19937 random(99);
    std::map<std::string, Bytes> model;
    {
        Store store;
        ASSERT_EQ(errorText(store.open(path, true)), "");
        for (uint64_t commit = 1; commit <= 60; ++commit) {
            Store::FileMap files;
            const int count = 1 + static_cast<int>(random() % 25);
            for (int i = 0; i < count; ++i)
                files[names[random() % names.size()]] = randomContent(random);
            ASSERT_EQ(errorText(store.update(files, commit)), "");
            for (const auto& [name, content] : files)
                model[name] = content;
            expectModel(store, names, model, commit);
        }
    }
    ASSERT_EQ(storeContentMismatch(path, model), "");
    EXPECT_EQ(storeTestProblems(path), 0);
}

// wtest counts an entry of an unknown type as no problem; the read-back of these tests does not
// let such damage pass.
TEST(AtomicDataStoreModel, AnUnknownEntryTypeFailsTheReadBackThoughWtestFindsNoProblem)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(Store::create(path));
    const std::map<std::string, Bytes> model { { "windex.dat", Bytes(8, 1) }, { "players/bob.dat", Bytes(30, 2) } };
    {
        Store store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        ASSERT_EQ(errorText(store.update(Store::FileMap(model.begin(), model.end()), 1)), "");
    }
    ASSERT_EQ(storeContentMismatch(path, model), "");

    // A new root with the damage goes at the end; the old root and free region table become free,
    // so every byte stays accounted for.
    StoreImage image = StoreImage::load(path);
    const Store::IndexBlock old = image.current();
    std::vector<Store::Region> free = image.freeRegionTable();
    std::erase_if(free, [](const Store::Region& region) { return region.size == 0 || region.size == 0 - region.pos; });
    free.push_back({ old.rootTablePos, old.rootTableSize });
    free.push_back({ old.freeRegionTablePos, old.freeRegionCount * Store::Region::encodedSize });
    Store::HashTable root = image.rootTable();
    const auto unused = std::find_if(root.entries.begin(), root.entries.end(),
        [](const Store::HashTableEntry& entry) { return entry.type == Store::HashTableEntry::typeEmpty; });
    unused->type = 9;
    image.replaceRoot(root);
    const uint64_t tail = image.bytes.size() + (free.size() + 1) * Store::Region::encodedSize;
    free.push_back({ tail, uint64_t(0) - tail });
    image.replaceFreeRegionTable(free);
    image.save(path);

    EXPECT_EQ(storeTestProblems(path), 0);
    EXPECT_NE(storeContentMismatch(path, model).find("has the unknown type 9"), std::string::npos);
}

} // namespace quarrytide
