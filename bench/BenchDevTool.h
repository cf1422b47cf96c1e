#pragma once
// Starts the shipped developer tool as its own process for the benchmarks that time a command
// as a person runs it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quarrytide {

namespace benchDevTool {

struct Run {
    int exitCode = -1; // -1 when it could not be run or did not exit normally
    long peakMemoryKiB = 0; // the child's peak resident memory
};

// Runs the program at words[0] with the other words as its arguments in the directory, its output
// discarded.
inline Run runProgram(std::vector<std::string> words, const std::filesystem::path& directory)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(directory.c_str()) == 0)
            execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
        return {};
    return { WEXITSTATUS(status), usage.ru_maxrss };
}

// Runs the launcher with the arguments in the directory, its output discarded.
inline Run run(const std::vector<std::string>& arguments, const std::filesystem::path& directory)
{
    std::vector<std::string> words { QUARRYTIDE_DEVTOOL_PATH };
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(std::move(words), directory);
}

} // namespace benchDevTool

} // namespace quarrytide
