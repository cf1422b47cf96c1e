#pragma once
// The exchange that opens every connection: the client's 8-byte greeting (ping, login or
// registration), the server's 8-byte reply with a status, and what follows each. The server side
// runs on one thread per accepted socket, which reads the client's whole request before it answers;
// a granted login hands the socket on with its AuthResult.
// The client side writes its credentials through an Authenticator.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Version.h"
#include "net/LoginBackoff.h"
#include "net/RecentLogins.h"
#include "net/Socket.h"
#include "net/UserDB.h"

namespace quarrytide {

struct HandshakeContext;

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
    // The server could not serve a login it would have granted (its user database could not be
    // written, the world's data could not be sent): a length byte and that many bytes of text
    // with the reason follow.
    LoginRefused = 11,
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

// Overwrites a secret (a password, a request that holds one) before its memory goes back, and
// empties it.
void wipeSecret(std::string& secret);

// What a connection has sent before its handshake starts: the greeting and the whole request it
// announces (a login's or a registration's, none for a ping, another version or a foreign
// greeting). The server's GreetingWaiter reads both, so that a connection which never sends its
// request holds no handshake.
struct ConnectionOpening {
    std::array<char, greetingSize> greeting {};
    std::string request;
};

// How many bytes the request after this greeting has, given the first bytes of it that have
// arrived: the whole count once the request's head says it (0 for a greeting without a request),
// nullopt while the head has not all come. A head that announces a request the server refuses
// unread (a login of an unknown method) counts as the head alone.
std::optional<size_t> requestLengthAfter(const std::array<char, greetingSize>& greeting, std::string_view received);

// What a whole opening needs of the server to be answered.
enum class OpeningNeeds : uint8_t {
    // No handshake: a ping, a login or registration of another version, or a greeting this server
    // does not speak (answerWithoutHandshake).
    Answer,
    // A handshake that checks no password: a session login, or a login refused unread.
    Handshake,
    // A handshake that checks or makes a password hash: a password login or a registration.
    HashingHandshake,
};
OpeningNeeds openingNeeds(const std::array<char, greetingSize>& greeting, std::string_view request);

// Answers an opening that needs no handshake (OpeningNeeds::Answer): a ping gets the motto, a
// login or registration of another version VersionMismatch, anything else nothing. The caller
// closes the socket.
void answerWithoutHandshake(
    int socket, const std::array<char, greetingSize>& greeting, HandshakeContext& context, const SocketWait& wait);

// How long a whole password login from the address must still wait before its password may be
// checked, after failed logins of its account from there or of the address (zero for any other
// opening, and for a request refused unread).
std::chrono::milliseconds loginWaitOf(const ConnectionOpening& opening, const std::string& address,
    const HandshakeContext& context, LoginBackoff::Clock::time_point now);

// The TryAgainLater reply with the wait in whole seconds, rounded up; false when a write fails.
bool writeTryAgainLater(int socket, std::chrono::milliseconds wait, const SocketWait& socketWait = {});

// Where the address stands when handshakes wait for their turn, lower first: 0 for an address
// granted a login lately (RecentLogins) without a failed login on record, 1 for one without
// either, and 1 + the failed logins on record otherwise (LoginBackoff). So a player who has just
// played, or a newcomer, goes ahead of addresses whose logins keep failing.
int addressStanding(const HandshakeContext& context, const std::string& address, LoginBackoff::Clock::time_point now);

// Writes the LoginRefused reply with the reason, cut to 255 bytes; false when a write fails.
bool writeLoginRefusal(int socket, const std::string& reason, const SocketWait& wait = {});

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

// Counts the handshakes that run, in all, per address and among those that hash a password, so
// that one address cannot take the slots everybody else needs and the password hashes go to
// whoever's turn it is. A handshake that reads its own request (one started without the
// GreetingWaiter) is half-open while it still reads what the peer sends (greeting and request);
// when every slot is taken, a newcomer takes the slot of the oldest half-open handshake, from
// whichever address: the cut handshake's socket is shut down and it answers nothing. So
// addresses that hold their slots with half-open handshakes, however many addresses there are,
// cannot keep a new address out, while handshakes that are answering (hashing a password, say)
// are never cut.
// Any thread may call it.
class HandshakeSlots {
public:
    using Ticket = uint64_t;

    struct Limits {
        int total = 0;
        int perAddress = 0;
        // Handshakes that hash a password at once: no more than the user database hashes at once,
        // so that a handshake that has its slot never queues behind others for its hash.
        int hashing = 0;
    };

    // What the handshake does under its slot.
    enum class Work : uint8_t {
        // Reads its request first; it may be cut for a newcomer until finishRequest.
        Reading,
        // Has its whole request and answers without a password hash.
        Answering,
        // Has its whole request and checks or makes a password hash.
        Hashing,
    };

    // Takes a slot for the handshake on the socket unless limits.perAddress run already from this
    // address, limits.total run in all and none can be cut for it, or it hashes and
    // limits.hashing that hash run already.
    std::optional<Ticket> tryTake(const std::string& address, int socket, const Limits& limits, Work work);
    // The handshake has read its request: from now on it is not cut. False when it already was.
    bool finishRequest(Ticket ticket);
    // Before the socket is closed.
    void give(Ticket ticket);
    // Slots taken and not cut.
    int running() const { return all.load(); }
    int runningFrom(const std::string& address) const;
    // Slots of handshakes that hash.
    int runningHashes() const;
    // Handshakes cut for a newcomer so far.
    int getCuts() const;
    // An event descriptor (eventfd) that give writes to, so that whoever waits for a free slot
    // wakes; -1 for none. Whoever sets it clears it before closing it.
    void setWakeDescriptor(int descriptor);

private:
    struct Entry {
        std::string address;
        int socket = -1;
        bool reading = true;
        bool cut = false;
        bool hashing = false;
    };

    mutable std::mutex mutex;
    // By ticket, so oldest first.
    std::map<Ticket, Entry> entries;
    std::unordered_map<std::string, int> byAddress;
    std::atomic<int> all { 0 };
    int hashes = 0;
    Ticket nextTicket = 0;
    int cuts = 0;
    int wakeDescriptor = -1;

    // The caller holds the mutex.
    bool cutForNewcomer();
    void release(const std::string& address);
    int heldBy(const std::string& address) const;
};

// What the server's handshake threads share: the accounts, the motto, where granted logins go,
// and the limits that keep slow, numerous or guessing peers from holding threads and hashes.
struct HandshakeContext {
    static constexpr std::chrono::milliseconds defaultDeadline { 30000 };
    static constexpr std::chrono::milliseconds defaultGreetingDeadline { 5000 };
    static constexpr std::chrono::milliseconds defaultRequestDeadline { 5000 };
    static constexpr int defaultMaxConcurrent = 64;
    static constexpr int defaultMaxPerAddress = 4;
    static constexpr int defaultMaxHashing = UserDB::maxConcurrentHashes;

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
    // A client sends its request (login or registration) right after its greeting: a connection
    // whose request has not come within this of its accept (GreetingWaiter), or a handshake whose
    // request has not come within this of its start, is closed. A whole opening waits for its
    // turn (GreetingWaiter) until this after its accept too.
    std::chrono::milliseconds requestDeadline = defaultRequestDeadline;
    int maxConcurrent = defaultMaxConcurrent;
    // A few at once per address (peerAddressKey): the other slots stay for everybody else.
    int maxPerAddress = defaultMaxPerAddress;
    int maxHashing = defaultMaxHashing;
    // Seconds since the epoch, against which session expiry is checked.
    std::function<int64_t()> clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
    HandshakeSlots slots;
    // Failed password logins, by account name from one address (accountBackoffKey) and by
    // address: a guesser waits ever longer, while failures from elsewhere never hold back the
    // account's owner.
    LoginBackoff accountBackoff;
    LoginBackoff addressBackoff;
    // Addresses granted a login lately: they go first when handshakes wait (addressStanding).
    RecentLogins recentLogins;

    HandshakeSlots::Limits limits() const { return { maxConcurrent, maxPerAddress, maxHashing }; }
};

// The key under which an account's failed password logins from one address are counted.
std::string accountBackoffKey(const std::string& name, const std::string& address);

// The text a client shows for a TryAgainLater reply.
std::string tryAgainLaterText(uint32_t seconds);

// Prepares an accepted socket and runs its handshake on one of the process's background threads
// (backgroundThreads), unless
// context.maxConcurrent are already running and none can be cut for it (HandshakeSlots),
// context.maxPerAddress from the socket's address, or, for an opening that hashes a password,
// context.maxHashing that hash: then the socket is closed at once and false returned. The socket
// closes once the handshake has answered, unless a granted login handed it on; at the latest at
// context.requestDeadline when the peer has not sent its whole request by then, or at
// context.deadline. With an opening, the socket's greeting and request have already been read
// (the server's GreetingWaiter reads them), and the handshake only answers.
bool startHandshake(int socket, const std::shared_ptr<HandshakeContext>& context,
    std::optional<ConnectionOpening> opening = std::nullopt);

// Starts the handshake of a whole opening as startHandshake does, if a slot is free for it (or
// can be cut free): true then. Otherwise false, with the socket and the opening left as they
// were, so that the caller may try again once a slot has been given back.
bool tryStartHandshake(int socket, const std::shared_ptr<HandshakeContext>& context, ConnectionOpening& opening);

// Runs one handshake on the calling thread, under a slot as startHandshake does, for callers that
// own the thread (the fuzz targets). The socket is closed unless a granted login handed it on;
// false when no slot could be taken.
bool serveHandshake(int socket, HandshakeContext& context);

} // namespace quarrytide
