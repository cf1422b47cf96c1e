#include "foundation/OwnedThreads.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/HangGuard.h"
#include "support/TimedLatch.h"

namespace quarrytide {

namespace {
// Records, as it is destroyed, whether that happened on the thread it was made for.
struct DestroyedOn {
    std::atomic<std::thread::id>* destroyedOn;
    ~DestroyedOn() { destroyedOn->store(std::this_thread::get_id()); }
};

bool readable(int descriptor)
{
    pollfd entry { descriptor, POLLIN, 0 };
    return poll(&entry, 1, 0) == 1;
}
} // namespace

// A thread's captures go on its own thread before it counts as finished, and a finished thread is
// joined at the next start or reap without anyone waiting for it.
TEST(OwnedThreads, AFinishedThreadIsJoinedAfterItsCapturesWent)
{
    OwnedThreads threads;
    std::atomic<std::thread::id> ranOn;
    std::atomic<std::thread::id> destroyedOn;
    TimedLatch done(1);
    {
        auto capture = std::shared_ptr<DestroyedOn>(new DestroyedOn { &destroyedOn });
        ASSERT_EQ(threads.start([capture = std::move(capture), &ranOn, &done] {
            ranOn = std::this_thread::get_id();
            done.countDown();
        }),
            "");
    }
    ASSERT_TRUE(done.wait());
    ASSERT_TRUE(waitUntil([&] {
        threads.reapFinished();
        return threads.size() == 0;
    }));
    EXPECT_EQ(destroyedOn.load(), ranOn.load());
}

// Stopping makes the descriptor readable, so that a thread waiting on it (as socket waits do)
// gives up at once, joins every thread, and clears the descriptor for the threads after.
TEST(OwnedThreads, StoppingEndsTheWaitsJoinsEveryThreadAndRearms)
{
    OwnedThreads threads;
    const int stop = threads.getStopDescriptor();
    ASSERT_GE(stop, 0);
    std::atomic<int> ended { 0 };
    for (int index = 0; index < 4; ++index)
        threads.start([stop, &ended] {
            pollfd entry { stop, POLLIN, 0 };
            poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(hangGuard).count()));
            ++ended;
        });
    EXPECT_FALSE(readable(stop));
    threads.stopAll();
    EXPECT_EQ(ended.load(), 4);
    EXPECT_EQ(threads.size(), 0u);
    EXPECT_FALSE(readable(stop)) << "threads started now run until the next stop";
    EXPECT_FALSE(threads.isStopping());
}

} // namespace quarrytide
