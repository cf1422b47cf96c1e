#pragma once
// Standard output is held back while a QuietStdout lives: loading block art logs a line per call
// and a warning per state that only a design script draws. A thread drains it into a ring of its
// last lines, which is thrown away, unless the program aborts meanwhile: then those lines (the
// crash line among them) go to standard error before the abort goes on, so that a failed run
// says why it stopped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

namespace quarrytide {

class QuietStdout {
public:
    QuietStdout()
        : saved(dup(1))
        , outer(active)
    {
        std::cout.flush();
        std::fflush(stdout);
        int ends[2];
        if (pipe(ends) != 0)
            return;
        readEnd = ends[0];
        fcntl(readEnd, F_SETFL, O_NONBLOCK);
        dup2(ends[1], 1);
        close(ends[1]);
        drain = std::thread([this] { drainPipe(); });
        active = this;
        if (!outer) {
            struct sigaction action { };
            action.sa_handler = &QuietStdout::onAbort;
            sigemptyset(&action.sa_mask);
            sigaction(SIGABRT, &action, &previousAction);
        }
    }
    ~QuietStdout()
    {
        std::cout.flush();
        std::fflush(stdout);
        if (readEnd >= 0 && !outer)
            sigaction(SIGABRT, &previousAction, nullptr);
        if (readEnd >= 0)
            active = outer;
        dup2(saved, 1);
        close(saved);
        // A child process may still hold the pipe's write end, so the drain is told to stop
        // rather than left to wait for the pipe's end.
        stopping.store(true);
        if (drain.joinable())
            drain.join();
        if (readEnd >= 0)
            close(readEnd);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    static constexpr size_t ringSize = 16384;

    void drainPipe()
    {
        char buffer[4096];
        for (;;) {
            const bool last = stopping.load();
            pollfd readable { readEnd, POLLIN, 0 };
            poll(&readable, 1, last ? 0 : 50);
            ssize_t count = 0;
            while ((count = read(readEnd, buffer, sizeof buffer)) > 0) {
                size_t at = written.load(std::memory_order_relaxed);
                for (ssize_t index = 0; index < count; ++index)
                    ring[at++ % ringSize] = buffer[index];
                written.store(at, std::memory_order_release);
            }
            if (count == 0 || last)
                return;
        }
    }

    // Runs on SIGABRT, with only calls that are safe there: waits a little for the drain to take
    // what the crash wrote, then writes the innermost ring out in order.
    static void onAbort(int signal)
    {
        if (QuietStdout* const quiet = active) {
            std::fflush(stdout);
            for (int wait = 0; wait < 50; ++wait) {
                int pending = 0;
                if (ioctl(quiet->readEnd, FIONREAD, &pending) != 0 || pending == 0)
                    break;
                const timespec pause { 0, 10'000'000 };
                nanosleep(&pause, nullptr);
            }
            const size_t end = quiet->written.load(std::memory_order_acquire);
            const size_t start = end > ringSize ? end - ringSize : 0;
            for (size_t at = start; at < end;) {
                const size_t slot = at % ringSize;
                const size_t run = std::min(end - at, ringSize - slot);
                (void)!write(2, quiet->ring + slot, run);
                at += run;
            }
        }
        sigaction(SIGABRT, &previousAction, nullptr);
        raise(signal);
    }

    const int saved;
    int readEnd = -1;
    QuietStdout* const outer;
    std::thread drain;
    char ring[ringSize] {};
    std::atomic<size_t> written { 0 };
    std::atomic<bool> stopping { false };
    static inline QuietStdout* active = nullptr;
    static inline struct sigaction previousAction {
    };
};

} // namespace quarrytide
