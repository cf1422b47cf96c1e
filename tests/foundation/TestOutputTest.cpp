// What the test programs print: a capture of standard output or error holds any amount and gives
// back exactly what was written, and a failure reported while anything holds standard output still
// reaches the program's own output, with its text.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/FailureEcho.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
const char* const marker = "the failure's own words";

// Runs body in a forked child whose standard output is a pipe standing for the test program's
// output (the child echoes failures there, as main does with the real one), and returns what
// reached the pipe.
std::string outputOfChild(const std::function<void()>& body)
{
    int ends[2];
    if (pipe(ends) != 0)
        return "pipe failed";
    std::cout.flush();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        echoFailuresTo(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
        body();
        std::cout.flush();
        std::fflush(stdout);
        _exit(0);
    }
    close(ends[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry { ends[0], POLLIN, 0 };
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            kill(child, SIGKILL);
            output += "\n(the child hung)";
            break;
        }
        char buffer[4096];
        const ssize_t count = read(ends[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        output.append(buffer, static_cast<size_t>(count));
    }
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return output;
}
} // namespace

// Whatever holds standard output when an assertion fails, the failure's file, line and message
// reach the program's output once: never swallowed by the capture, never told twice.
TEST(TestOutput, AFailureInsideAnyCaptureReachesTheProgramsOutput)
{
    struct Case {
        const char* what;
        std::function<void()> failInside;
    };
    const auto fail = [] { ADD_FAILURE() << marker; };
    const Case cases[] = {
        { "nothing captured", fail },
        { "standard output in a pipe",
            [&] {
                CaptureStdout capture;
                fail();
            } },
        { "standard output on a terminal",
            [&] {
                CaptureStdout capture(CaptureStdout::Target::Terminal);
                fail();
            } },
        { "standard error and output together",
            [&] {
                CaptureStderr errors;
                CaptureStdout capture;
                fail();
            } },
        { "a capture finished after the failure",
            [&] {
                CaptureStdout capture;
                fail();
                (void)capture.finish();
            } },
        { "standard output into a file",
            [&] {
                const TempDir dir;
                const int file = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(file, STDOUT_FILENO);
                close(file);
                fail();
            } },
        { "a failure on another thread",
            [&] {
                CaptureStdout capture;
                std::thread(fail).join();
            } },
    };
    for (const Case& entry : cases) {
        const std::string output = outputOfChild(entry.failInside);
        EXPECT_EQ(countOccurrences(output, marker), 1u) << entry.what << ":\n" << output;
        EXPECT_NE(output.find("TestOutputTest.cpp:"), std::string::npos) << entry.what << ":\n" << output;
        EXPECT_NE(output.find(": Failure\n"), std::string::npos) << entry.what << ":\n" << output;
    }
}

// More than any pipe or terminal buffers, written while nothing reads the capture: the writer is
// never held, and every byte comes back in order; the descriptor is the same file again after.
TEST(TestOutput, ACaptureHoldsAnyAmountAndGivesItBackWhole)
{
    std::string expected;
    for (int line = 0; expected.size() < (size_t(4) << 20); ++line)
        expected += "line " + std::to_string(line) + " of what the code under test printed\n";
    struct Case {
        const char* what;
        int descriptor;
        CaptureOutput::Target target;
    };
    const Case cases[] = {
        { "standard output, pipe", STDOUT_FILENO, CaptureOutput::Target::Pipe },
        { "standard output, terminal", STDOUT_FILENO, CaptureOutput::Target::Terminal },
        { "standard error, pipe", STDERR_FILENO, CaptureOutput::Target::Pipe },
    };
    for (const Case& entry : cases) {
        struct stat before { };
        ASSERT_EQ(fstat(entry.descriptor, &before), 0);
        std::string captured;
        {
            CaptureOutput capture(entry.descriptor, entry.target);
            FILE* const stream = entry.descriptor == STDOUT_FILENO ? stdout : stderr;
            for (size_t at = 0; at < expected.size(); at += 1000)
                std::fwrite(expected.data() + at, 1, std::min<size_t>(1000, expected.size() - at), stream);
            captured = capture.finish();
        }
        EXPECT_EQ(captured.size(), expected.size()) << entry.what;
        EXPECT_TRUE(captured == expected) << entry.what;
        struct stat after { };
        ASSERT_EQ(fstat(entry.descriptor, &after), 0);
        EXPECT_TRUE(before.st_dev == after.st_dev && before.st_ino == after.st_ino) << entry.what;
    }
}

} // namespace quarrytide
