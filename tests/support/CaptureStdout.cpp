#include "support/CaptureStdout.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace quarrytide {

CaptureStdout::CaptureStdout(Target target)
{
    std::cout.flush();
    std::fflush(stdout);
    int writeEnd = -1;
    if (target == Target::Pipe) {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        readEnd = fds[0];
        writeEnd = fds[1];
    } else {
        termios raw {};
        cfmakeraw(&raw);
        if (openpty(&readEnd, &writeEnd, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    }
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    savedStdout = dup(STDOUT_FILENO);
    dup2(writeEnd, STDOUT_FILENO);
    close(writeEnd);
}

CaptureStdout::~CaptureStdout() { finish(); }

std::string CaptureStdout::finish()
{
    if (finished)
        return collected;
    finished = true;
    std::cout.flush();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(readEnd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        collected.append(buffer, static_cast<size_t>(count));
    }
    close(readEnd);
    return collected;
}

} // namespace quarrytide
