/*
 * Starts a single-worker pool once per process and lets tests wait for it to drain or hold its
 * worker with a blocking task.
 */
#include "support/TestPool.h"

#include "foundation/Async.h"

namespace quarrytide {

void startTestPool()
{
    static const bool started = [] {
        initAsync(1);
        return true;
    }();
    (void)started;
}

bool waitForTestPool()
{
    // Shared with the callback, which may still run after the wait has timed out and this function
    // has returned.
    auto drained = std::make_shared<TimedLatch>();
    afterAsyncBarrier(AsyncBarrier::AllTasks, [drained] { drained->countDown(); });
    return drained->wait();
}

WorkerGate::WorkerGate()
{
    // The task holds its own reference to the latches, because the gate's destructor opens it
    // without waiting for the task to end.
    dispatchTask(
        [state = state] {
            state->entered.countDown();
            state->opened.wait();
        },
        0.0f, PriorityClass::High);
}

} // namespace quarrytide
