#pragma once
// Real TCP connections on the loopback interface for the networking tests: a listener on an
// ephemeral port of 127.0.0.1 or ::1 and connected pairs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/Socket.h"

namespace quarrytide::test {

class Listener {
public:
    // "127.0.0.1" or "::1"; valid() is false when the address cannot be bound.
    explicit Listener(const std::string& loopback)
        : address(loopback)
    {
        const bool v6 = loopback.find(':') != std::string::npos;
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage storage {};
        socklen_t length = 0;
        if (v6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, loopback.c_str(), &in6->sin6_addr);
            length = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            inet_pton(AF_INET, loopback.c_str(), &in4->sin_addr);
            length = sizeof *in4;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 256) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
        port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            close(fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool valid() const { return fd >= 0; }
    // The text connectSocket takes.
    std::string connectText() const
    {
        const bool v6 = address.find(':') != std::string::npos;
        return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
    }
    // The next accepted socket, or -1 after the limit.
    int acceptOne(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const
    {
        pollfd entry { fd, POLLIN, 0 };
        if (poll(&entry, 1, static_cast<int>(limit.count())) != 1)
            return -1;
        return accept(fd, nullptr, nullptr);
    }
    uint16_t getPort() const { return port; }

private:
    std::string address;
    int fd = -1;
    uint16_t port = 0;
};

// A connected pair: the client end from connectSocket (non-blocking), the server end accepted.
struct SocketPair {
    int client = -1;
    int server = -1;

    SocketPair() = default;
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair() { closeBoth(); }

    bool connect(const Listener& listener)
    {
        std::string error;
        client = connectSocket(listener.connectText(), error, std::chrono::milliseconds(5000));
        if (client < 0)
            return false;
        server = listener.acceptOne();
        return server >= 0;
    }
    void closeBoth()
    {
        if (client >= 0)
            close(client);
        if (server >= 0)
            close(server);
        client = server = -1;
    }
    // Hands the server end to an owner that closes it.
    int releaseServer()
    {
        const int fd = server;
        server = -1;
        return fd;
    }
};

// Everything that arrives until the peer closes or nothing comes for the limit.
inline std::vector<uint8_t> readUntilClosed(int socket, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    std::vector<uint8_t> bytes;
    char buffer[4096];
    const SocketWait wait { limit };
    for (;;) {
        const long got = readSomeFromSocket(socket, buffer, sizeof buffer, wait);
        if (got <= 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

// Whether the peer has closed: a read sees the end of the stream within the limit.
inline bool peerClosed(int socket, std::chrono::milliseconds limit)
{
    char byte = 0;
    return readSomeFromSocket(socket, &byte, 1, SocketWait { limit }) == 0;
}

}  // namespace quarrytide::test
