#pragma once
// The shipped server program in a directory of its own, for the benchmarks that measure it or log
// in to it: the initializer fed through a pipe, the server started with its output thrown away,
// and waits on its log.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quarrytide {

namespace benchServer {

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline bool fileHolds(const std::string& path, const std::string& text)
{
    return readFile(path).find(text) != std::string::npos;
}

// Runs "quarrytide-server --init" in the directory with the answers as its input; true on exit
// code 0.
inline bool initialize(const std::string& directory, const std::string& answers)
{
    const std::string command = "cd '" + directory + "' && printf '" + answers + "' | '" + QUARRYTIDE_SERVER_PATH
        + "' --init > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Starts the server in the directory, its standard streams on /dev/null; the child's process id.
inline pid_t launch(const std::string& directory)
{
    const pid_t server = fork();
    if (server == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(directory.c_str()) == 0)
            execl(QUARRYTIDE_SERVER_PATH, QUARRYTIDE_SERVER_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    return server;
}

// Waits until the server's log says the world is open; the port its start-up line names, or 0
// when that does not come within a minute.
inline int waitForPort(const std::string& directory)
{
    const std::string log = directory + "/quarrytide-server.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fileHolds(log, "World initialization complete.")) {
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string marker = "Successfully opened server socket on port ";
    const std::string content = readFile(log);
    const size_t found = content.find(marker);
    return found == std::string::npos ? 0 : std::stoi(content.substr(found + marker.size()));
}

} // namespace benchServer

} // namespace quarrytide
