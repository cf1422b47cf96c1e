#pragma once
// The exchange that opens every connection: the client's 8-byte greeting (ping, login or
// registration), the server's 8-byte reply with a status, and what follows each. The server side
// runs on one thread per accepted socket; a granted login hands the socket on with its AuthResult.
// The client side writes its credentials through an Authenticator.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/Version.h"
#include "net/LoginBackoff.h"
#include "net/Socket.h"
#include "net/UserDB.h"

namespace quarrytide {

enum class GreetingKind : uint8_t { Ping = 0, Login = 1, Register = 2 };

enum class GreetingStatus : uint8_t {
    PingOk = 0,
    LoginFailed = 1,
    LoginAccepted = 2,
    VersionMismatch = 3,
    SessionInvalid = 4,
    WrongCredentials = 5,
    Banned = 6,
    AwaitingApproval = 7,
    AccountCreated = 8,
    AccountRefused = 9,
    // Password logins of this account from this address, or from this address, are held back
    // after repeated failures: a u32 (little-endian) follows with the seconds left to wait.
    TryAgainLater = 10,
};

enum class LoginMethod : uint8_t { Session = 1, Password = 2 };

inline constexpr std::array<char, 4> greetingMagic { 'Q', 'R', 'T', 'D' };
inline constexpr uint32_t greetingSize = 8;
inline constexpr uint32_t mottoFieldSize = 32;

// The motto as a ping's fixed field carries it: whole when it fits; else its whole words that
// fit with "..." after them, so a server list never shows half a word (a first word longer than
// the field is cut between characters instead).
std::string fitMottoField(const std::string& motto);

// The magic, a version and a kind or status byte.
std::array<char, greetingSize> makeGreeting(Version version, uint8_t last);

// What a granted login hands to the world thread.
struct AuthResult {
    bool success = false;
    GreetingStatus status = GreetingStatus::LoginFailed;
    std::string userName;
    UserDB::SessionID sessionId;
    UserPermissions permissions;

    static AuthResult makeSuccess(std::string userName, UserDB::SessionID id, UserPermissions permissions);
};

// The client side of a login: writes the request that follows a Login greeting.
class Authenticator {
public:
    virtual ~Authenticator() = default;
    // False when a write fails, or when the credentials do not fit the request's length byte
    // (nothing is written then).
    virtual bool sendGreetingPayload(int socket) = 0;
    virtual std::string getUserName() = 0;
};

class PasswordAuthenticator : public Authenticator {
public:
    PasswordAuthenticator(std::string userName, std::string password);
    ~PasswordAuthenticator() override;
    bool sendGreetingPayload(int socket) override;
    std::string getUserName() override { return userName; }

private:
    std::string userName;
    std::string password;
};

class SessionAuthenticator : public Authenticator {
public:
    SessionAuthenticator(std::string userName, UserDB::SessionID id);
    bool sendGreetingPayload(int socket) override;
    std::string getUserName() override { return userName; }

private:
    std::string userName;
    UserDB::SessionID sessionId;
};

// Counts the handshakes that run, in all and per address, so that one address cannot take the
// slots everybody else needs. Any thread may call it.
class HandshakeSlots {
public:
    // Takes a slot unless total run already, or perAddress from this address.
    bool tryTake(const std::string& address, int total, int perAddress);
    void give(const std::string& address);
    int running() const { return all.load(); }
    int runningFrom(const std::string& address) const;

private:
    mutable std::mutex mutex;
    std::unordered_map<std::string, int> byAddress;
    std::atomic<int> all { 0 };
};

// What the server's handshake threads share: the accounts, the motto, where granted logins go,
// and the limits that keep slow, numerous or guessing peers from holding threads and hashes.
struct HandshakeContext {
    static constexpr std::chrono::milliseconds defaultDeadline { 30000 };
    static constexpr std::chrono::milliseconds defaultGreetingDeadline { 5000 };
    static constexpr int defaultMaxConcurrent = 64;
    static constexpr int defaultMaxPerAddress = 4;

    // A constructor rather than an aggregate, so make_shared builds it with every compiler.
    explicit HandshakeContext(UserDB& users)
        : users(users)
    {
    }

    UserDB& users;
    // Asked at each ping, so a changed setting shows at once.
    std::function<std::string()> motto;
    // Takes the socket of a granted login; the server posts it to its world thread.
    std::function<void(int socket, AuthResult result)> onLoginGranted;
    std::chrono::milliseconds perWait = SocketWait::defaultPerWait;
    // The whole handshake must end within this, however steadily the peer drips.
    std::chrono::milliseconds deadline = defaultDeadline;
    // A client sends its 8-byte greeting as soon as it has connected: a socket that has not within
    // this is closed, so that idle connections give their slots back soon.
    std::chrono::milliseconds greetingDeadline = defaultGreetingDeadline;
    int maxConcurrent = defaultMaxConcurrent;
    // A few at once per address (peerAddressKey): the other slots stay for everybody else.
    int maxPerAddress = defaultMaxPerAddress;
    // Seconds since the epoch, against which session expiry is checked.
    std::function<int64_t()> clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
    HandshakeSlots slots;
    // Failed password logins, by account name from one address (accountBackoffKey) and by
    // address: a guesser waits ever longer, while failures from elsewhere never hold back the
    // account's owner.
    LoginBackoff accountBackoff;
    LoginBackoff addressBackoff;
};

// The key under which an account's failed password logins from one address are counted.
std::string accountBackoffKey(const std::string& name, const std::string& address);

// The text a client shows for a TryAgainLater reply.
std::string tryAgainLaterText(uint32_t seconds);

// The server side of one handshake. Closes the socket in every case except a granted login.
void clientThread(int socket, HandshakeContext& context);
// The same for a socket whose greeting has already been read.
void clientThread(int socket, const std::array<char, greetingSize>& greeting, HandshakeContext& context);

// The login branch of clientThread. True when the socket was handed on.
bool respondToLogin(int socket, Version clientVersion, HandshakeContext& context, const SocketWait& wait);

// Prepares an accepted socket and runs its handshake on a detached thread, unless
// context.maxConcurrent are already running, or context.maxPerAddress from the socket's address:
// then the socket is closed at once and false returned. With a greeting, the socket's greeting
// has already been read (the server's GreetingWaiter reads it).
bool startHandshake(int socket, const std::shared_ptr<HandshakeContext>& context,
    const std::optional<std::array<char, greetingSize>>& greeting = std::nullopt);

} // namespace quarrytide
