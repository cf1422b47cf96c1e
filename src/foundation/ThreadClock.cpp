#include "foundation/ThreadClock.h"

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
    return (int64_t(now.tv_sec) - int64_t(start.tv_sec)) * 1000000000 + (int64_t(now.tv_nsec) - int64_t(start.tv_nsec));
}

ThreadTimeLimit::ThreadTimeLimit(int64_t nanoseconds)
    : limit(nanoseconds)
{
    if (limit != unlimited)
        clock.reset();
}

bool ThreadTimeLimit::step()
{
    if (limit == unlimited || ++steps % stepsPerReading != 0)
        return false;
    return clock.getDuration() >= limit;
}

int64_t ThreadTimeLimit::getElapsed() const { return limit == unlimited ? 0 : clock.getDuration(); }

} // namespace quarrytide
