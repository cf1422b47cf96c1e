/*
 * Checks a cache that hands out shared objects by name, creating one on the first request and
 * returning that same object later. The tests compare addresses, which tells one kept object from
 * equal copies. Entries stay in the process, so each test uses names of its own.
 */
#include "foundation/RuntimeStateCache.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/ChildCrash.h"

namespace quarrytide {

namespace {
struct PanelState {
    int selectedTab;
    std::vector<int> openedRows;
};
} // namespace

TEST(RuntimeStateCache, OneNameOneObjectForTheLifeOfTheProcess)
{
    auto first = RuntimeStateCache::get<PanelState>("achievements");
    // PanelState gives selectedTab no initializer, so reading 0 here relies on the cache
    // value-initializing a new object.
    EXPECT_EQ(first->selectedTab, 0);
    EXPECT_TRUE(first->openedRows.empty());
    first->selectedTab = 3;

    const auto second = RuntimeStateCache::get<PanelState>("achievements");
    EXPECT_EQ(second.get(), first.get());
    second->openedRows.push_back(7);
    EXPECT_EQ(first->openedRows, std::vector<int> { 7 });

    // The panel is destroyed and built again: its state is still there.
    PanelState* const kept = first.get();
    first.reset();
    const auto rebuilt = RuntimeStateCache::get<PanelState>("achievements");
    EXPECT_EQ(rebuilt.get(), kept);
    EXPECT_EQ(rebuilt->selectedTab, 3);

    EXPECT_NE(RuntimeStateCache::get<PanelState>("other panel").get(), kept);
}

TEST(RuntimeStateCache, EmptyNameGivesFreshObjectsThatAreNotKept)
{
    const auto first = RuntimeStateCache::get<PanelState>("");
    first->selectedTab = 5;
    const auto second = RuntimeStateCache::get<PanelState>("");
    // Both pointers are held at once, so the second object cannot simply reuse the address of the
    // first.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(second->selectedTab, 0);
}

TEST(RuntimeStateCache, AnotherTypeUnderAUsedNameCrashes)
{
    // The mismatch aborts the process that makes it, so it happens in a child.
    const ChildCrash result = runInChildExpectingCrash([] {
        RuntimeStateCache::get<PanelState>("typed");
        RuntimeStateCache::get<int>("typed");
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Sanity check failed: "), std::string::npos) << result.log;
}

} // namespace quarrytide
