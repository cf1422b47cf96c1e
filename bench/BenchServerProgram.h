#pragma once
// The shipped server program in a directory of its own, for the benchmarks that measure it or log
// in to it: the initializer fed through a pipe, the server started with its output thrown away,
// and waits on what the server itself tells: the port its start-up line reports, its answer to a
// ping, the end of a connection it lets go and its exit status.

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net/Protocol.h"
#include "net/ServerSession.h"
#include "net/Socket.h"

namespace quarrytide {

namespace benchServer {

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

// How long the server may take to start, to answer or to let a connection go before a benchmark
// gives up on it; only a guard against a hang.
inline constexpr std::chrono::seconds hangGuard { 120 };

// Whether the server answers a ping on the address before the guard runs out.
inline bool answersPing(const std::string& address)
{
    const Pinger pinger(address);
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (pinger.getState() == Pinger::State::Pending && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pinger.getState() == Pinger::State::Answered;
}

// The port the server in the directory listens on, once it answers a ping there; 0 when it does
// not, or when the process ends first. The port is read from the start-up line that reports it,
// the one place a server started on port 0 names the port it was given; it opens its socket only
// after its world.
inline int waitForPort(const std::string& directory, pid_t server = -1)
{
    const std::string log = directory + "/quarrytide-server.log";
    const std::string marker = "Successfully opened server socket on port ";
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    for (;;) {
        const std::string content = readFile(log);
        const size_t found = content.find(marker);
        // The whole line, not a part of it written so far.
        if (found != std::string::npos && content.find('\n', found) != std::string::npos) {
            const int port = std::atoi(content.c_str() + found + marker.size());
            return port > 0 && answersPing("127.0.0.1:" + std::to_string(port)) ? port : 0;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        if (server > 0 && waitpid(server, nullptr, WNOHANG) == server)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Logs the logged-in connection out as a client does on leaving, and waits until the server ends
// the connection, which it does once it has removed the player from its world: a login of the
// same user after that is no duplicate. Closes the socket; false when the server held on to it.
inline bool logOut(int socket)
{
    std::vector<uint8_t> frame;
    Protocol::appendFrameHeader(frame, static_cast<uint32_t>(Protocol::MessageType::Logout), 0);
    if (!writeSocket(socket, reinterpret_cast<const char*>(frame.data()), static_cast<uint32_t>(frame.size()))) {
        ::close(socket);
        return false;
    }
    const SocketWait wait {
        .perWait = std::chrono::duration_cast<std::chrono::milliseconds>(hangGuard),
        .deadline = std::chrono::steady_clock::now() + hangGuard,
    };
    // What the server sent before it let go is read and dropped: unread, it would make the close a
    // reset.
    std::vector<char> dropped(64 * 1024);
    long count = 0;
    do
        count = readSomeFromSocket(socket, dropped.data(), dropped.size(), wait);
    while (count > 0);
    ::close(socket);
    return count == 0;
}

// Stops the server with the signal and waits for its end; true when it exited with status 0,
// which it does once its world is saved and every connection has ended.
inline bool stop(pid_t server, int signal)
{
    kill(server, signal);
    int status = 0;
    if (waitpid(server, &status, 0) != server)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace benchServer

} // namespace quarrytide
