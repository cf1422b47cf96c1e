#include "foundation/ThreadScheduling.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarrytide {

namespace {
// The most a nice value may be.
constexpr int lowestPriorityNice = 19;
} // namespace

std::string lowerThisThreadPriority()
{
    const id_t self = static_cast<id_t>(gettid());
    // -1 is a valid nice value: only errno tells a failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (current == -1 && errno != 0)
        return std::strerror(errno);
    const int lowered = std::min(current + backgroundNiceSteps, lowestPriorityNice);
    if (setpriority(PRIO_PROCESS, self, lowered) != 0)
        return std::strerror(errno);
    return {};
}

void nameThisThread(const std::string& name)
{
    // The kernel keeps 15 bytes and a terminator; a longer name is refused whole, so it is cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace quarrytide
