#include "foundation/ProcessEnd.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace quarrytide {

namespace {

// The helper's stack and what it is told: it shares the process's memory, so it reads both after
// the process's own threads are gone.
alignas(64) char helperStack[64 * 1024];
pid_t endingProcess = 0;

// Runs in the helper, which shares the process's memory and may only make system calls: it holds
// that memory until the process has ended (its descriptor polls readable, or its parent changes
// where none can be had), then ends and gives the memory back.
int holdMemoryUntilTheProcessEnds(void*)
{
    // Copies of the process's descriptors would keep its files, locks and connections open.
    if (syscall(SYS_close_range, 0u, UINT_MAX, 0u) != 0)
        for (int descriptor = 0; descriptor < 4096; ++descriptor)
            syscall(SYS_close, descriptor);
    const long process = syscall(SYS_pidfd_open, endingProcess, 0u);
    if (process >= 0) {
        pollfd ended { static_cast<int>(process), POLLIN, 0 };
        syscall(SYS_ppoll, &ended, 1ul, nullptr, nullptr, 0ul);
    } else {
        const timespec pause { 0, 1'000'000 };
        while (syscall(SYS_getppid) == endingProcess)
            syscall(SYS_nanosleep, &pause, nullptr);
    }
    syscall(SYS_exit_group, 0);
    return 0;
}

} // namespace

void endProcessNow(int code)
{
    endingProcess = getpid();
    clone(holdMemoryUntilTheProcessEnds, helperStack + sizeof helperStack, CLONE_VM | SIGCHLD, nullptr);
    std::_Exit(code);
}

} // namespace quarrytide
