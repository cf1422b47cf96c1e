/*
 * Forks, runs the body in the child with its log in a temporary directory, and builds the result
 * from the wait status and that log.
 */
#include "support/ChildCrash.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "foundation/Log.h"
#include "support/TempDir.h"

namespace quarrytide {

ChildCrash runInChildExpectingCrash(const std::function<void()>& body)
{
    TempDir dir;
    const auto logPath = dir / "crash.log";
    const pid_t child = fork();
    // A failed fork gives the default result: not aborted, empty log.
    if (child < 0)
        return {};
    if (child == 0) {
        Log::init(logPath.string());
        body();
        // _exit skips the exit handlers and static destructors the child inherited from the
        // parent.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ChildCrash result;
    result.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    result.log = readWholeFile(logPath);
    return result;
}

} // namespace quarrytide
