#pragma once
// A crowd of connections to a server on loopback, from many addresses (127.N.x.y, one network N
// per crowd) and several sockets per address, on one thread of its own. Each socket sends what
// the crowd's kind says and is opened again as soon as the server answers or closes it, as a
// crowd that means to hold the server's attention does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Format.h"
#include "net/Handshake.h"

namespace quarrytide::test {

class LoopbackCrowd {
public:
    enum class Sends {
        // A login's greeting and nothing more.
        GreetingOnly,
        // The first half of a greeting.
        HalfGreeting,
        Ping,
        // A whole password login of an account that does not exist, each socket its own name.
        UnknownAccountLogin,
        // A whole password login of `account` with a wrong password.
        WrongPasswordLogin,
    };

    struct Shape {
        Sends sends = Sends::Ping;
        int addresses = 256;
        int perAddress = 1;
        // The second byte of the crowd's addresses.
        uint8_t network = 20;
        std::string account = "alice";
    };

    LoopbackCrowd(int port, const Shape& shape)
        : port(port)
        , shape(shape)
        , sockets(size_t(shape.addresses * shape.perAddress))
        , thread([this] { run(); })
    {
    }
    ~LoopbackCrowd()
    {
        stopping = true;
        thread.join();
        for (const Socket& socket : sockets)
            if (socket.fd >= 0)
                close(socket.fd);
    }
    LoopbackCrowd(const LoopbackCrowd&) = delete;
    LoopbackCrowd& operator=(const LoopbackCrowd&) = delete;

    // The address of the crowd's socket with this index (sockets of one address are neighbours).
    static uint32_t addressOf(const Shape& shape, size_t index)
    {
        const uint32_t host = uint32_t(index) / uint32_t(shape.perAddress);
        return (127u << 24) | (uint32_t(shape.network) << 16) | ((host / 250) << 8) | (host % 250 + 1);
    }

    // True once every socket has connected and sent its bytes at least once.
    bool waitUntilOpened(std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!opened && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return opened;
    }

    // Connections the server has answered or closed so far.
    uint64_t getEnded() const { return ended; }

private:
    struct Socket {
        int fd = -1;
        bool sent = false;
        bool everSent = false;
    };

    std::string bytesFor(size_t index) const
    {
        const auto greeting = makeGreeting(
            Version::ofThisBuild, uint8_t(shape.sends == Sends::Ping ? GreetingKind::Ping : GreetingKind::Login));
        std::string bytes(greeting.begin(), greeting.end());
        switch (shape.sends) {
        case Sends::GreetingOnly:
        case Sends::Ping:
            return bytes;
        case Sends::HalfGreeting:
            return bytes.substr(0, greetingSize / 2);
        case Sends::UnknownAccountLogin:
        case Sends::WrongPasswordLogin:
            break;
        }
        const std::string name
            = shape.sends == Sends::UnknownAccountLogin ? formatString("nobody$+", index) : shape.account;
        const std::string password = formatString("guess$+", index);
        bytes += char(LoginMethod::Password);
        bytes += char(1 + name.size() + password.size());
        bytes += char(name.size());
        return bytes + name + password;
    }

    void open(size_t index)
    {
        Socket& socket = sockets[index];
        socket = Socket { -1, false, socket.everSent };
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // The port is chosen at the connect, against the server's address too: a crowd that
        // connects again and again does not run out of ports of its own.
        const int on = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(addressOf(shape, index));
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0
            || (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
            close(fd);
            return;
        }
        socket.fd = fd;
    }

    void send(size_t index)
    {
        Socket& socket = sockets[index];
        int error = 0;
        socklen_t length = sizeof error;
        const std::string bytes = bytesFor(index);
        if (getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0
            || ::send(socket.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) {
            close(socket.fd);
            socket.fd = -1;
            return;
        }
        socket.sent = true;
        socket.everSent = true;
    }

    // Reads what the server sent; true once it has closed the connection.
    bool drain(size_t index)
    {
        char buffer[256];
        for (;;) {
            const ssize_t got = recv(sockets[index].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                continue;
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }

    void run()
    {
        std::vector<pollfd> polled(sockets.size());
        while (!stopping) {
            bool allSent = true;
            for (size_t index = 0; index < sockets.size(); ++index) {
                if (sockets[index].fd < 0)
                    open(index);
                allSent = allSent && sockets[index].everSent;
                const short events = sockets[index].sent ? POLLIN : POLLOUT;
                polled[index] = { sockets[index].fd, events, 0 };
            }
            if (allSent)
                opened = true;
            if (poll(polled.data(), polled.size(), 10) <= 0)
                continue;
            for (size_t index = 0; index < sockets.size(); ++index) {
                if (polled[index].revents == 0 || sockets[index].fd < 0)
                    continue;
                if (!sockets[index].sent) {
                    send(index);
                    continue;
                }
                if (!drain(index))
                    continue;
                close(sockets[index].fd);
                sockets[index].fd = -1;
                ++ended;
            }
        }
    }

    const int port;
    const Shape shape;
    std::vector<Socket> sockets;
    std::atomic<bool> opened { false };
    std::atomic<bool> stopping { false };
    std::atomic<uint64_t> ended { 0 };
    std::thread thread;
};

} // namespace quarrytide::test
