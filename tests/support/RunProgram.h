#pragma once
// Runs a program as a child process in a given working directory and collects its exit status
// and everything it wrote to standard output and standard error.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarrytide {

struct ProgramResult {
    int exitCode = -1; // -1 when the child did not exit normally
    int signal = 0; // the terminating signal, if any
    std::string output; // standard output and standard error, interleaved
    long peakMemoryKiB = 0; // the child's peak resident memory
};

// environment: variables to set (a value) or to remove (std::nullopt) on top of this process's.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& workingDirectory,
    const std::map<std::string, std::optional<std::string>>& environment = {}, const std::string& input = {});

// Runs the shipped developer-tool launcher.
ProgramResult runDevTool(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
    const std::map<std::string, std::optional<std::string>>& environment = {});

} // namespace quarrytide
