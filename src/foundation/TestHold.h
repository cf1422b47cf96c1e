#pragma once
// A place in a background job where a test holds the job, to look at what the program does while
// the job has not ended: while the hold says so, the job waits there, looking again every few
// milliseconds, and leaves as soon as it is told to stop, so that a hold never released keeps no
// program from ending. A test in the same process sets the hold to a function; one that runs a
// program whole names a file in an environment variable, and the hold lasts while that file
// exists. No setting reaches a hold.

#include <atomic>
#include <functional>

namespace quarrytide {

// True while the job is to wait; empty holds nothing.
using TestHold = std::function<bool()>;

// Returns once the hold lets go (at once when it is empty) or once `stop` is set.
void waitWhileHeld(const TestHold& hold, const std::atomic<bool>& stop);

// A hold that lasts while the file that the environment variable names exists; empty when the
// variable is unset or empty. Warns once, naming the variable and the file, when it is set.
TestHold holdWhileFileExists(const char* variable);

} // namespace quarrytide
