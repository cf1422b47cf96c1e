// Crash safety over a longer history of larger commits, where the unsynced writes of a crash point
// are too many to try every combination and many random ones are tried instead.

#include "StoreCrashSimulation.h"
#include "support/StoreTestNames.h"

namespace quarrytide {

using namespace crashSimulation;

TEST(AtomicDataStoreCrashSlow, LargeCommitsLeaveOneWholeVersionAtEveryCrashPoint)
{
    TempDir dir;
    CrashSimulation simulation(dir, 24);
    std::mt19937 random(11);
    for (int round = 0; round < 3; ++round) {
        Model files;
        for (int i = 0; i < 24; ++i)
            files["chunks/c" + std::to_string(random() % 60)] = content(random, random() % 1500);
        const auto [first, second] = storeTestNames::namesCollidingAtRoot("round" + std::to_string(round) + "/");
        files[first] = content(random, 80);
        simulation.commitAndCrash(files);
        simulation.commitAndCrash({ { second, content(random, 90) } });
    }
    EXPECT_GT(simulation.statesTried, 2000) << simulation.statesTried;
    EXPECT_GT(simulation.newVersionsSeen, 0);
}

} // namespace quarrytide
