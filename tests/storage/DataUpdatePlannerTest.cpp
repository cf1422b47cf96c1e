/*
 * Checks that writes planned in memory fold to the last one per name, that unpack hands them over
 * as one map and starts the next generation, and that reads ask the plan before the store. The
 * store is a real file in a temporary directory. A commit carries the generation read before
 * unpack, because unpack raises it.
 */
#include "storage/DataUpdatePlanner.h"

#include <gtest/gtest.h>

#include "support/ResultText.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;
}

TEST(DataUpdatePlanner, LaterPlansReplaceEarlierOnesAndUnpackEmptiesThePlan)
{
    DataUpdatePlanner planner;
    EXPECT_EQ(planner.getCurrentGeneration(), 1u);
    const uint8_t raw[] = { 9, 9 };
    planner.write("a", raw, sizeof(raw));
    planner.write("a", Bytes { 1, 2, 3 });
    planner.write("b", Bytes(10, 4));
    // The buffer from newFile starts empty, so the ten planned bytes are gone and only the 5
    // remains.
    planner.newFile("b").push_back(5);
    planner.clear("c");

    const auto plan = planner.unpack();
    EXPECT_EQ(planner.getCurrentGeneration(), 2u);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan.at("a"), (Bytes { 1, 2, 3 }));
    EXPECT_EQ(plan.at("b"), Bytes { 5 });
    // A cleared name stays in the plan as an empty entry.
    EXPECT_EQ(plan.at("c"), Bytes {});

    // Unpacking an empty plan still uses up a generation.
    EXPECT_TRUE(planner.unpack().empty());
    EXPECT_EQ(planner.getCurrentGeneration(), 3u);
}

TEST(DataUpdatePlanner, ReadsSeeThePlanBeforeTheStore)
{
    TempDir dir;
    const std::string path = (dir / "world.quarrytide").string();
    ASSERT_TRUE(AtomicDataStore::create(path));
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    ASSERT_EQ(errorText(store.update({ { "old", Bytes { 1 } }, { "kept", Bytes { 2 } } }, 1)), "");

    DataUpdatePlanner planner;
    planner.clear("old");
    Bytes out;
    std::string error;
    EXPECT_TRUE(foundOrError(planner.read("old", store, out), error));
    EXPECT_EQ(out, Bytes {});
    EXPECT_TRUE(foundOrError(planner.read("kept", store, out), error));
    EXPECT_EQ(out, Bytes { 2 });
    // A missing name gives false with no error text, which tells it from a failed read.
    EXPECT_FALSE(foundOrError(planner.read("missing", store, out), error));
    EXPECT_EQ(error, "");

    // The generation rule: once the commit of generation G has finished, G has passed.
    const uint64_t generation = planner.getCurrentGeneration();
    ASSERT_EQ(errorText(store.update(planner.unpack(), generation)), "");
    EXPECT_TRUE(store.hasGenerationPassed(generation));
    EXPECT_FALSE(store.hasGenerationPassed(planner.getCurrentGeneration()));
    EXPECT_TRUE(foundOrError(store.read("old", out), error));
    EXPECT_EQ(out, Bytes {});
}

} // namespace quarrytide
