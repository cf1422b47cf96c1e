/*
 * Guards a count with a mutex and wakes the waiters when it reaches zero.
 */
#include "support/TimedLatch.h"

namespace quarrytide {

TimedLatch::TimedLatch(int count)
    : remaining(count)
{
}

void TimedLatch::countDown()
{
    std::lock_guard lock(mutex);
    // Calls past zero change nothing, so the count never goes negative and the waiters are
    // notified once.
    if (remaining > 0 && --remaining == 0)
        reachedZero.notify_all();
}

bool TimedLatch::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so a finished latch returns true at once.
    return reachedZero.wait_for(lock, limit, [this] { return remaining == 0; });
}

bool TimedLatch::isDone()
{
    std::lock_guard lock(mutex);
    return remaining == 0;
}

} // namespace quarrytide
