#pragma once
// A shipped launcher started as a child process for an end-to-end test, in a working directory of
// its own and with standard input from a pipe that is already closed. Every wait is bounded in
// time: a program that hangs is killed with SIGKILL, so the test fails instead of hanging.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/RunProgram.h"

extern char** environ;

namespace quarrytide {

// What a launch test asks of the line it expects last: the log holds it, and no error or crash
// line follows it. Other lines may follow: how many updates a frame loop skips, for one, depends
// on how busy the machine is, so a test never asks for the log to end with the line.
inline ::testing::AssertionResult holdsLineWithNoErrorAfter(const std::string& log, const std::string& line)
{
    const size_t found = log.find(line);
    if (found == std::string::npos)
        return ::testing::AssertionFailure() << "the log lacks the line " << line << "\n" << log;
    size_t start = found + line.size();
    while (start < log.size()) {
        const size_t end = std::min(log.find('\n', start), log.size());
        const std::string following = log.substr(start, end - start);
        if (following.find("[ERROR]") != std::string::npos || following.find("[CRASH]") != std::string::npos)
            return ::testing::AssertionFailure() << "an error follows the line " << line << ": " << following << "\n"
                                                 << log;
        start = end + 1;
    }
    return ::testing::AssertionSuccess();
}

class LaunchedProgram {
public:
    using Clock = std::chrono::steady_clock;
    using Environment = std::map<std::string, std::optional<std::string>>;

    // environment: variables to set (a value) or to remove (std::nullopt) on top of this process's.
    LaunchedProgram(const std::string& program, const std::vector<std::string>& arguments,
        const std::filesystem::path& workingDirectory, const Environment& environment = {})
    {
        // Everything the child needs is built before fork: after it only async-signal-safe calls
        // are allowed, and the test process may have threads.
        std::vector<std::string> argumentTexts { program };
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> environmentTexts = mergedEnvironment(environment);
        std::vector<char*> argv = pointersTo(argumentTexts);
        std::vector<char*> envp = pointersTo(environmentTexts);
        const std::string directory = workingDirectory.string();

        int outputPipe[2];
        int inputPipe[2];
        if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(inputPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        child = fork();
        if (child < 0)
            throw std::runtime_error("fork failed");
        if (child == 0)
            execInChild(outputPipe[1], inputPipe[0], directory.c_str(), argv.data(), envp.data());
        close(outputPipe[1]);
        close(inputPipe[0]);
        close(inputPipe[1]); // the program reads end of file at once
        outputFd = outputPipe[0];
    }

    ~LaunchedProgram()
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (outputFd >= 0)
            close(outputFd);
    }

    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    // Reads the program's output until it holds the text at or after the offset `from`, the
    // output ends or the time is up.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (output.find(text, from) == std::string::npos) {
            if (!readSome(deadline))
                return false;
        }
        return true;
    }

    void sendSignal(int signal) const
    {
        if (child > 0)
            kill(child, signal);
    }

    // Reads the output to its end and collects the exit status. A program still running when the
    // time is up is killed, which shows as signal SIGKILL.
    ProgramResult waitForExit(std::chrono::milliseconds timeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (readSome(deadline)) { }
        int status = 0;
        struct rusage usage { };
        while (wait4(child, &status, WNOHANG, &usage) == 0) {
            if (Clock::now() >= deadline) {
                kill(child, SIGKILL);
                wait4(child, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        child = -1;
        ProgramResult result;
        result.output = output;
        result.peakMemoryKiB = usage.ru_maxrss;
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        return result;
    }

    // Reads the output for up to `timeout`; true once the program has closed it, i.e. exited.
    bool outputClosesWithin(std::chrono::milliseconds timeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (readSome(deadline)) { }
        return outputClosed;
    }

    const std::string& getOutput() const { return output; }
    // The program's process id while it runs.
    pid_t getPid() const { return child; }

private:
    [[noreturn]] static void execInChild(int outputFd, int inputFd, const char* directory, char** argv, char** envp)
    {
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
        dup2(inputFd, STDIN_FILENO);
        // An ignored signal stays ignored across exec, and SDL then leaves it alone: the program
        // must see the default dispositions whatever the test runner set.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (chdir(directory) == 0)
            execve(argv[0], argv, envp);
        _exit(127);
    }

    static std::vector<std::string> mergedEnvironment(const Environment& changes)
    {
        std::vector<std::string> merged;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (!changes.contains(text.substr(0, text.find('='))))
                merged.push_back(text);
        }
        for (const auto& [name, value] : changes) {
            if (value)
                merged.push_back(name + "=" + *value);
        }
        return merged;
    }

    static std::vector<char*> pointersTo(const std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (const std::string& text : texts)
            pointers.push_back(const_cast<char*>(text.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }

    // Appends what the program wrote next; false at the end of its output or when the time is up.
    bool readSome(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry { outputFd, POLLIN, 0 };
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t count = read(outputFd, buffer, sizeof buffer);
        if (count <= 0) {
            outputClosed = true;
            return false;
        }
        output.append(buffer, static_cast<size_t>(count));
        return true;
    }

    pid_t child = -1;
    int outputFd = -1;
    std::string output;
    bool outputClosed = false;
};

} // namespace quarrytide
