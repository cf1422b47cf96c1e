#include "support/RunProgram.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quarrytide {

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& workingDirectory, const std::map<std::string, std::optional<std::string>>& environment,
    const std::string& input)
{
    int outputPipe[2];
    int inputPipe[2];
    if (pipe(outputPipe) != 0 || pipe(inputPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(outputPipe[1], STDOUT_FILENO);
        dup2(outputPipe[1], STDERR_FILENO);
        dup2(inputPipe[0], STDIN_FILENO);
        close(outputPipe[0]);
        close(outputPipe[1]);
        close(inputPipe[0]);
        close(inputPipe[1]);
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        for (const auto& [name, value] : environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outputPipe[1]);
    close(inputPipe[0]);
    size_t written = 0;
    while (written < input.size()) {
        const ssize_t count = write(inputPipe[1], input.data() + written, input.size() - written);
        if (count <= 0)
            break;
        written += static_cast<size_t>(count);
    }
    close(inputPipe[1]);

    ProgramResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(outputPipe[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(count));
    }
    close(outputPipe[0]);
    int status = 0;
    struct rusage usage { };
    wait4(child, &status, 0, &usage);
    result.peakMemoryKiB = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

ProgramResult runDevTool(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
    const std::map<std::string, std::optional<std::string>>& environment)
{
    auto withDefaults = environment;
    // A developer's own environment must not change what the tests see.
    withDefaults.try_emplace("QUARRYTIDE_ASSETS_DIR", std::nullopt);
    withDefaults.try_emplace("QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt);
    return runProgram(QUARRYTIDE_DEVTOOL_PATH, arguments, workingDirectory, withDefaults);
}

} // namespace quarrytide
