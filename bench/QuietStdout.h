#pragma once
// Standard output goes nowhere while a QuietStdout lives: loading block art logs a line per call
// and a warning per state that only a design script draws.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace quarrytide {

class QuietStdout {
public:
    QuietStdout()
        : saved(dup(1))
    {
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, 1);
        close(nowhere);
    }
    ~QuietStdout()
    {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    const int saved;
};

} // namespace quarrytide
