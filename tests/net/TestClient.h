#pragma once
// A client of the server for the networking tests, made of the project's own pieces: the socket
// helpers, the greeting and authenticators of the handshake, the login data reader and the frame
// header and reader. It logs in or registers, sends frames and reads the server's frames, with
// every wait bounded.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include "foundation/Version.h"
#include "net/Handshake.h"
#include "net/LoginData.h"
#include "net/LoopbackSockets.h"
#include "net/Protocol.h"
#include "net/Socket.h"
#include "storage/Serialization.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"

namespace quarrytide::test {

class TestClient {
public:
    static constexpr std::chrono::milliseconds defaultWait { hangGuard };

    TestClient() = default;
    // Takes the client end of a connection that is already open.
    explicit TestClient(int socket) { adopt(socket); }
    ~TestClient() { closeSocket(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connect(const std::string& address)
    {
        const Result<int> connected = connectSocket(address, defaultWait);
        if (!connected)
            return false;
        adopt(*connected);
        return true;
    }

    // Connects and logs in with a password: the server's status, with the login data read when
    // it is LoginAccepted. LoginFailed also when the connection breaks first. A receive buffer
    // (bytes) makes the connection narrow (see connectNarrow).
    GreetingStatus logIn(
        const std::string& address, const std::string& name, const std::string& password, int receiveBuffer = 0)
    {
        if (receiveBuffer > 0) {
            const int narrow = connectNarrow(address, receiveBuffer);
            if (narrow < 0)
                return GreetingStatus::LoginFailed;
            adopt(narrow);
        } else if (!connect(address)) {
            return GreetingStatus::LoginFailed;
        }
        sendGreeting(GreetingKind::Login);
        PasswordAuthenticator(name, password).sendGreetingPayload(socket);
        return readLoginReply();
    }

    // Writes the greeting; the login request follows from the caller's authenticator.
    void sendGreeting(GreetingKind kind)
    {
        const auto greeting = makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(kind));
        writeSocket(socket, greeting.data(), greetingSize);
    }

    // The 8-byte reply's status, then the login data after LoginAccepted.
    GreetingStatus readLoginReply()
    {
        std::array<char, greetingSize> reply {};
        if (!readSocket(socket, reply.data(), greetingSize, SocketWait { defaultWait }))
            return GreetingStatus::LoginFailed;
        const auto status = static_cast<GreetingStatus>(reply[7]);
        if (status == GreetingStatus::LoginAccepted)
            loginError
                = errorText(readLoginData(socket, login, Protocol::serverFrameLimit, SocketWait { defaultWait }));
        return status;
    }

    // Registers an account; the server's status and message.
    std::pair<GreetingStatus, std::string> registerAccount(
        const std::string& address, const std::string& name, const std::string& password)
    {
        if (!connect(address))
            return { GreetingStatus::AccountRefused, "no connection" };
        sendGreeting(GreetingKind::Register);
        std::string request { static_cast<char>(name.size()), static_cast<char>(password.size()) };
        request += name + password;
        writeSocket(socket, request.data(), static_cast<uint32_t>(request.size()));
        std::array<char, greetingSize> reply {};
        uint8_t length = 0;
        if (!readSocket(socket, reply.data(), greetingSize, SocketWait { defaultWait })
            || !readSocket(socket, reinterpret_cast<char*>(&length), 1, SocketWait { defaultWait }))
            return { GreetingStatus::AccountRefused, "no reply" };
        std::string message(length, '\0');
        readSocket(socket, message.data(), length, SocketWait { defaultWait });
        closeSocket();
        return { static_cast<GreetingStatus>(reply[7]), message };
    }

    void send(Protocol::MessageType type, const std::vector<uint8_t>& payload = {})
    {
        sendRawFrame(static_cast<uint32_t>(type), payload);
    }
    void sendRawFrame(uint32_t type, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> bytes;
        Protocol::appendFrameHeader(bytes, type, static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        writeSocket(socket, reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    }
    // Types a chat line as the logged-in player: player message 10 to its own entity.
    void typeChat(const std::string& line)
    {
        std::vector<uint8_t> message = serialize(uint32_t { 10 });
        message.insert(message.end(), line.begin(), line.end());
        sendEntityMessage(login.playerId, message);
    }
    // An entity message to the entity with that id: the id, then the message.
    void sendEntityMessage(uint64_t id, const std::vector<uint8_t>& message)
    {
        std::vector<uint8_t> payload = serialize(id);
        payload.insert(payload.end(), message.begin(), message.end());
        send(Protocol::MessageType::EntityMessage, payload);
    }

    // The next frame; none when the connection ends or nothing comes within the wait.
    std::optional<Protocol::Frame> readFrame(std::chrono::milliseconds wait = defaultWait)
    {
        if (!pending.empty()) {
            Protocol::Frame frame = std::move(pending.front());
            pending.erase(pending.begin());
            return frame;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        Protocol::Frame frame;
        do {
            switch (frameReader().read(frame)) {
            case Protocol::FrameReader::Result::Frame:
                return frame;
            case Protocol::FrameReader::Result::TooLarge:
                return std::nullopt;
            case Protocol::FrameReader::Result::Closed:
                if (peerHasClosed())
                    return std::nullopt;
                break;
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // The next frame of the type within the wait; frames of other types before it are dropped.
    std::optional<Protocol::Frame> readFrameOfType(
        Protocol::MessageType type, std::chrono::milliseconds wait = defaultWait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::optional<Protocol::Frame> frame = readFrame(left);
            if (!frame || frame->type == static_cast<uint32_t>(type))
                return frame;
        }
    }

    // Whether the server ends the connection within the wait, whatever it sends before.
    bool waitForClose(std::chrono::milliseconds wait = defaultWait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!readFrame(wait) && peerHasClosed())
                return true;
        }
        return false;
    }

    // Whether the connection has ended (rather than gone quiet): after a read came back empty.
    bool peerHasClosed() const
    {
        if (socket < 0)
            return true;
        char byte = 0;
        const long peeked = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    void closeSocket()
    {
        reader.reset();
        if (socket >= 0)
            close(socket);
        socket = -1;
    }

    int socket = -1;
    LoginData login;
    std::string loginError;

private:
    void adopt(int fd)
    {
        closeSocket();
        socket = fd;
    }
    // Short waits, so that a test may look for a frame that must not come; a quiet peer shows as
    // Closed with the stream still open.
    Protocol::FrameReader& frameReader()
    {
        if (!reader)
            reader
                = std::make_unique<Protocol::FrameReader>(socket, Protocol::serverFrameLimit, SocketWait { readSlice });
        return *reader;
    }
    static constexpr std::chrono::milliseconds readSlice { 50 };

    std::unique_ptr<Protocol::FrameReader> reader;
    std::vector<Protocol::Frame> pending;
};

// The origin of the chunk the player stands in, from the movement state the server sends about
// the client's own player every tick.
inline std::optional<glm::ivec3> ownChunk(TestClient& client)
{
    for (int frames = 0; frames < 1000; ++frames) {
        const std::optional<Protocol::Frame> frame = client.readFrameOfType(Protocol::MessageType::EntityMessage);
        if (!frame)
            return std::nullopt;
        uint64_t id = 0;
        uint32_t type = 0;
        uint32_t padding = 0;
        glm::dvec3 position;
        if (deserialize(frame->payload.data(), frame->payload.size(), id, type, padding, position) == 0
            || id != client.login.playerId || type != 3)
            continue;
        return glm::ivec3(glm::floor(position / 16.0)) * 16;
    }
    return std::nullopt;
}

// The text of a ProtocolError, Chat (after its three colour bytes) or KickedFromServer frame.
inline std::string frameText(const Protocol::Frame& frame, size_t skip = 0)
{
    return std::string(
        frame.payload.begin() + static_cast<long>(std::min(skip, frame.payload.size())), frame.payload.end());
}

} // namespace quarrytide::test
