#pragma once
// Redirects standard output (or standard error) into a pipe, or into a pseudo-terminal, for the
// lifetime of the object, so tests can read exactly what the process printed. A thread drains the
// pipe as the process writes, so a capture holds any amount without blocking the writer. A test
// failure reported while a capture of standard output lives still reaches the test program's own
// output (FailureEcho.h).

#include <string>
#include <thread>

namespace quarrytide {

class CaptureOutput {
public:
    enum class Target { Pipe, Terminal };
    CaptureOutput(int descriptor, Target target);
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    // Restores the descriptor and returns everything written to it since construction.
    std::string finish();

private:
    // The drain thread's body: appends what the capture receives until told to stop (then it
    // takes what is left) or until every writer has gone.
    void drain();

    const int descriptor;
    int savedDescriptor = -1;
    int readEnd = -1;
    // Written by finish: the drain thread takes what is left and returns.
    int stopEvent = -1;
    std::thread drainer;
    bool finished = false;
    // The drain thread's until it is joined.
    std::string collected;
};

class CaptureStdout : public CaptureOutput {
public:
    explicit CaptureStdout(Target target = Target::Pipe);
};

class CaptureStderr : public CaptureOutput {
public:
    explicit CaptureStderr(Target target = Target::Pipe);
};

} // namespace quarrytide
