/*
 * Swaps a descriptor for the write end of a pipe or pseudo-terminal while a thread collects what
 * arrives at the other end. finish puts the descriptor back, wakes the thread through an event and
 * joins it before handing out the text.
 */
#include "support/CaptureStdout.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace quarrytide {

namespace {
void flushStreams()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}
} // namespace

CaptureOutput::CaptureOutput(int descriptor, Target target)
    : descriptor(descriptor)
{
    // Output buffered earlier belongs to the old target and must leave before the swap.
    flushStreams();
    int writeEnd = -1;
    if (target == Target::Pipe) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        readEnd = fds[0];
        writeEnd = fds[1];
    } else {
        termios raw {};
        cfmakeraw(&raw);
        if (openpty(&readEnd, &writeEnd, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        fcntl(readEnd, F_SETFD, FD_CLOEXEC);
    }
    stopEvent = eventfd(0, EFD_CLOEXEC);
    if (stopEvent < 0)
        throw std::runtime_error("eventfd failed");
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    savedDescriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    dup2(writeEnd, descriptor);
    // The redirected descriptor is now this process's only write end.
    close(writeEnd);
    drainer = std::thread([this] { drain(); });
}

CaptureOutput::~CaptureOutput() { finish(); }

// Reads are non-blocking, so poll does the waiting. After the stop event the loop reads until
// nothing is left, as a child process may still hold the write end and no end of file would come.
void CaptureOutput::drain()
{
    char buffer[4096];
    bool stopping = false;
    for (;;) {
        const ssize_t count = read(readEnd, buffer, sizeof buffer);
        if (count > 0) {
            collected.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The end of the pipe (every writer gone), a terminal's hang-up, or, once told to stop,
        // nothing more to read now.
        if (count == 0 || errno != EAGAIN || stopping)
            return;
        pollfd entries[2] { { readEnd, POLLIN, 0 }, { stopEvent, POLLIN, 0 } };
        if (poll(entries, 2, -1) < 0 && errno != EINTR)
            return;
        stopping = (entries[1].revents & POLLIN) != 0;
    }
}

std::string CaptureOutput::finish()
{
    if (finished)
        return collected;
    finished = true;
    // Flushed while still redirected, so buffered text lands in the capture.
    flushStreams();
    dup2(savedDescriptor, descriptor);
    close(savedDescriptor);
    const uint64_t one = 1;
    (void)!write(stopEvent, &one, sizeof one);
    drainer.join();
    close(stopEvent);
    close(readEnd);
    return collected;
}

CaptureStdout::CaptureStdout(Target target)
    : CaptureOutput(STDOUT_FILENO, target)
{
}

CaptureStderr::CaptureStderr(Target target)
    : CaptureOutput(STDERR_FILENO, target)
{
}

} // namespace quarrytide
