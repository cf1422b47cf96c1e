#pragma once
// Redirects file descriptor 1 into a pipe, or into a pseudo-terminal, for the lifetime of the
// object, so tests can read exactly what the process printed.

#include <string>

namespace quarrytide {

class CaptureStdout {
public:
    enum class Target { Pipe, Terminal };
    explicit CaptureStdout(Target target = Target::Pipe);
    ~CaptureStdout();
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

    // Restores standard output and returns everything written since construction.
    std::string finish();

private:
    int savedStdout = -1;
    int readEnd = -1;
    bool finished = false;
    std::string collected;
};

} // namespace quarrytide
