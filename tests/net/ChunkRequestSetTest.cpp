/*
 * Checks the bookkeeping of requested chunks without a world or a connection. An origin passed to
 * begin waits until startNearest picks it by distance, while places are free and the filter
 * accepts it, and end then frees its place. Because begin refuses an origin that is waiting or on
 * its way, the order of calls matters.
 */
#include "net/PlayerConnection.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarrytide {

namespace {
glm::ivec3 chunkAlongX(int index) { return { index * 16, 0, 0 }; }
} // namespace

TEST(ChunkRequestSet, StartsTheNearestWaitingChunksUpToTheBoundAndMoreAsTheyAreSent)
{
    ChunkRequestSet requests;
    constexpr int asked = 300;
    // Asked for from the farthest in: the order of asking decides nothing.
    for (int index = asked - 1; index >= 0; --index)
        ASSERT_TRUE(requests.begin(chunkAlongX(index)));
    EXPECT_FALSE(requests.begin(chunkAlongX(5))) << "already waiting";
    const auto everything = [](glm::ivec3) { return true; };

    std::vector<glm::ivec3> started = requests.startNearest(glm::dvec3(0.0), everything);
    ASSERT_EQ(started.size(), ChunkRequestSet::maxInFlight);
    // Only the set of started chunks is checked, not their order; sorted by x, element 3 must be x
    // = 48.
    std::ranges::sort(started, {}, [](glm::ivec3 origin) { return origin.x; });
    for (size_t index = 0; index < started.size(); ++index)
        EXPECT_EQ(started[index], chunkAlongX(static_cast<int>(index)));
    EXPECT_TRUE(requests.startNearest(glm::dvec3(0.0), everything).empty()) << "no free place";
    EXPECT_FALSE(requests.begin(chunkAlongX(0))) << "on its way";

    // Two sent: the two waiting chunks nearest to where the player now stands go next, and a
    // sent chunk may be asked for again.
    requests.end(chunkAlongX(0));
    requests.end(chunkAlongX(1));
    EXPECT_EQ(requests.getInFlight(), ChunkRequestSet::maxInFlight - 2);
    // The player now stands at x = 4800, just past the last origin at 4784, so the two freed
    // places go to indices 299 and 298.
    const std::vector<glm::ivec3> next = requests.startNearest(glm::dvec3(16.0 * asked, 0.0, 0.0), everything);
    EXPECT_THAT(next, testing::UnorderedElementsAre(chunkAlongX(asked - 1), chunkAlongX(asked - 2)));
    EXPECT_TRUE(requests.begin(chunkAlongX(0)));
}

TEST(ChunkRequestSet, WaitingChunksThePlayerNoLongerWantsAreDropped)
{
    ChunkRequestSet requests;
    for (int index = 0; index < 10; ++index)
        requests.begin(chunkAlongX(index));
    // The filter accepts x from 128 up, which leaves indices 8 and 9 of the ten.
    const std::vector<glm::ivec3> started
        = requests.startNearest(glm::dvec3(0.0), [](glm::ivec3 origin) { return origin.x >= 16 * 8; });
    EXPECT_EQ(started.size(), 2u);
    // The two started chunks still count towards the size.
    EXPECT_EQ(requests.size(), 2u) << "the refused ones are forgotten";
    EXPECT_TRUE(requests.begin(chunkAlongX(3))) << "and may be asked for again";
}

} // namespace quarrytide
