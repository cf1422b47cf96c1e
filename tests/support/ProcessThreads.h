#pragma once
// The threads of a running process as the OS lists them under /proc: each thread's id, name and
// nice value, read as `top -H` reads them, so a test checks what the scheduler itself holds.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quarrytide::test {

struct ProcessThread {
    pid_t id = 0;
    std::string name;
    int nice = 0;
};

// The nice value of one thread of the process, from its stat line; nullopt when it is gone.
inline std::optional<int> threadNice(pid_t process, pid_t thread)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name may hold spaces and parentheses: the fields after it start past the last ')'.
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    // State is field 3 of the line and nice field 19.
    for (int index = 3; index < 19; ++index)
        fields >> field;
    int nice = 0;
    if (!(fields >> nice))
        return std::nullopt;
    return nice;
}

// Every thread of the process that is still there when it is read.
inline std::vector<ProcessThread> threadsOf(pid_t process)
{
    std::vector<ProcessThread> threads;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        ProcessThread thread;
        thread.id = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        std::getline(std::ifstream(entry.path() / "comm"), thread.name);
        const std::optional<int> nice = threadNice(process, thread.id);
        if (!nice)
            continue;
        thread.nice = *nice;
        threads.push_back(thread);
    }
    return threads;
}

} // namespace quarrytide::test
