#pragma once
// Runs code that is meant to stop the program through crash() in a forked child process, and
// reports how the child ended and what it logged.

#include <functional>
#include <string>

namespace quarrytide {

struct ChildCrash {
    bool aborted = false; // the child was stopped by SIGABRT
    std::string log; // the child's log file
};

// body runs in the child with the log going to a temporary file; a body that returns ends the
// child normally.
ChildCrash runInChildExpectingCrash(const std::function<void()>& body);

} // namespace quarrytide
