#pragma once
// A server on 127.0.0.1 that accepts one connection and plays a script on it from its own
// thread: the client side under test meets real sockets and exactly the bytes the test chose.

#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Version.h"
#include "net/Handshake.h"
#include "net/LoopbackSockets.h"

namespace quarrytide::test {

// A session id of 32 equal bytes.
inline UserDB::SessionID idOf(uint8_t fill)
{
    UserDB::SessionID id;
    id.bytes.fill(fill);
    return id;
}

class ScriptedServer {
public:
    using Script = std::function<void(int socket)>;

    // The script runs on the accepted socket, which is closed when it returns.
    explicit ScriptedServer(Script script)
        : thread([this, script = std::move(script)] {
            const int socket = listener.acceptOne();
            if (socket < 0)
                return;
            setSocketBlocking(socket, true);
            script(socket);
            ::close(socket);
        })
    {
    }
    ~ScriptedServer() { thread.join(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string address() const { return listener.connectText(); }

private:
    Listener listener { "127.0.0.1" };
    std::thread thread;
};

// The 8 bytes a client sent first; all zero when they did not come.
inline std::array<char, greetingSize> readGreeting(int socket)
{
    std::array<char, greetingSize> greeting {};
    readSocket(socket, greeting.data(), greetingSize, SocketWait { hangGuard });
    return greeting;
}

// The request an authenticator writes after a login greeting: the method, the length and that
// many bytes; empty when it did not come.
inline std::vector<uint8_t> readLoginRequest(int socket)
{
    const SocketWait wait { std::chrono::milliseconds(5000) };
    std::vector<uint8_t> request(2);
    if (!readSocket(socket, reinterpret_cast<char*>(request.data()), 2, wait))
        return {};
    request.resize(2 + request[1]);
    if (!readSocket(socket, reinterpret_cast<char*>(request.data() + 2), request[1], wait))
        return {};
    return request;
}

inline void writeBytes(int socket, const std::vector<uint8_t>& bytes)
{
    writeSocket(socket, reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

inline void writeReply(int socket, uint8_t status, Version version = Version::ofThisBuild)
{
    const auto reply = makeGreeting(version, status);
    writeSocket(socket, reply.data(), greetingSize);
}

} // namespace quarrytide::test
