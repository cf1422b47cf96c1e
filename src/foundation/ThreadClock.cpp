/*
 * Reads the kernel's CPU clock for the calling thread and pairs it with the steady clock to tell a
 * loop when its time is used up.
 */
#include "foundation/ThreadClock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

void ThreadClock::reset()
{
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start) != 0)
        crash(formatString("ThreadClock::reset: clock_gettime: $+", std::strerror(errno)));
}

int64_t ThreadClock::getDuration() const
{
    timespec now {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        crash(formatString("ThreadClock::getDuration: clock_gettime: $+", std::strerror(errno)));
    // The nanosecond difference may be negative: from 1.9 s to 2.1 s it is 1000000000 - 800000000
    // = 200000000.
    return (int64_t(now.tv_sec) - int64_t(start.tv_sec)) * 1000000000 + (int64_t(now.tv_nsec) - int64_t(start.tv_nsec));
}

ThreadTimeLimit::ThreadTimeLimit(int64_t nanoseconds)
    : limit(nanoseconds)
{
    if (limit == unlimited)
        return;
    clock.reset();
    started = std::chrono::steady_clock::now();
}

bool ThreadTimeLimit::step()
{
    // With a reading every 4 steps, calls 1 to 3 return false and call 4 compares, so even a limit
    // of 0 lets three steps pass.
    if (limit == unlimited || ++steps % stepsPerReading != 0)
        return false;
    return getElapsed() >= limit;
}

int64_t ThreadTimeLimit::getElapsed() const
{
    if (limit == unlimited)
        return 0;
    const int64_t passed
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    return std::max(clock.getDuration(), passed);
}

} // namespace quarrytide
