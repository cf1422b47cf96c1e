#pragma once
// Real TCP connections on the loopback interface for the networking tests: a listener on an
// ephemeral port of 127.0.0.1 or ::1 and connected pairs.

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/Socket.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"

namespace quarrytide::test {

class Listener {
public:
    // "127.0.0.1" or "::1"; valid() is false when the address cannot be bound.
    explicit Listener(const std::string& loopback)
        : address(loopback)
    {
        if (const Result<int> listening = listenSocket(bracketed() + ":0"); listening) {
            fd = *listening;
            port = localPort(fd);
        }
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
    std::string connectText() const { return bracketed() + ":" + std::to_string(port); }
    // The next accepted socket, or -1 after the limit.
    int acceptOne(std::chrono::milliseconds limit = hangGuard) const { return acceptSocket(fd, SocketWait { limit }); }
    uint16_t getPort() const { return port; }

private:
    std::string address;

    std::string bracketed() const { return address.find(':') != std::string::npos ? "[" + address + "]" : address; }
    int fd = -1;
    uint16_t port = 0;
};

// A non-blocking connection to the numeric address whose receive buffer is made that small before
// it opens, so that the window it offers the server stays that small too; -1 when it fails.
inline int connectNarrow(const std::string& address, int receiveBuffer)
{
    std::string host;
    std::string port;
    parseNetAddr(address, host, port);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = socket(found->ai_family, SOCK_STREAM, 0);
    const bool connected = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) == 0
        && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0 && setSocketBlocking(fd, false);
    freeaddrinfo(found);
    if (!connected && fd >= 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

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
        const Result<int> connected = connectSocket(listener.connectText(), hangGuard);
        if (!connected)
            return false;
        client = *connected;
        server = listener.acceptOne();
        return server >= 0;
    }
    // As connect, with the client's receive buffer made that small before the connection opens
    // (see connectNarrow).
    bool connectNarrow(const Listener& listener, int receiveBuffer)
    {
        client = quarrytide::test::connectNarrow(listener.connectText(), receiveBuffer);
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
inline std::vector<uint8_t> readUntilClosed(int socket, std::chrono::milliseconds limit = hangGuard)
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

} // namespace quarrytide::test
