#pragma once
// The resident memory of the benchmark process, for benchmarks that report what a structure
// keeps in memory rather than what it allocates.

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quarrytide {

// Bytes of resident memory of this process.
inline long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Waits until every other thread of this process sleeps (the threads a structure started have run
// up to their first wait, and touched the stack that costs), or a minute has passed; false then.
inline bool waitUntilOtherThreadsSleep()
{
    const std::string self = std::to_string(syscall(SYS_gettid));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        bool running = false;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            if (task.path().filename() == self)
                continue;
            std::ifstream stat(task.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The state follows the command's closing parenthesis.
            const size_t end = text.rfind(')');
            running = running || (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'R');
        }
        if (!running)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace quarrytide
