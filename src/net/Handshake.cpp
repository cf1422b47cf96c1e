#include "net/Handshake.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/OwnedThreads.h"
#include "foundation/ThreadScheduling.h"
#include "storage/Serialization.h"

namespace quarrytide {

std::string fitMottoField(const std::string& motto)
{
    if (motto.size() <= mottoFieldSize)
        return motto;
    const std::string ellipsis = "...";
    const size_t room = mottoFieldSize - ellipsis.size();
    size_t cut = motto.rfind(' ', room);
    while (cut != std::string::npos && cut > 0 && motto[cut - 1] == ' ')
        --cut;
    if (cut == std::string::npos || cut == 0) {
        cut = room;
        while (cut > 0 && (static_cast<unsigned char>(motto[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
    }
    return motto.substr(0, cut) + ellipsis;
}

namespace {

// Texts from the peer end at their first 0 byte, if any.
void cutAtZero(std::string& text)
{
    if (const size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
}

// The request's bytes as a handshake reads them: first those that came before it started (the
// greeting waiter's), then the socket's. The received copy is wiped as the request's own
// buffers are, since it holds the password.
class RequestReader {
public:
    RequestReader(int socket, std::string received)
        : socket(socket)
        , received(std::move(received))
    {
    }
    ~RequestReader() { wipeSecret(received); }
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    bool read(char* out, uint32_t size, const SocketWait& wait)
    {
        const size_t taken = std::min<size_t>(size, received.size() - offset);
        std::copy_n(received.data() + offset, taken, out);
        offset += taken;
        return taken == size || readSocket(socket, out + taken, static_cast<uint32_t>(size - taken), wait);
    }

private:
    const int socket;
    std::string received;
    size_t offset = 0;
};

bool readText(RequestReader& reader, std::string& text, uint32_t length, const SocketWait& wait)
{
    text.assign(length, '\0');
    if (!reader.read(text.data(), length, wait))
        return false;
    cutAtZero(text);
    return true;
}

bool writeBytes(int socket, const void* data, size_t size)
{
    return writeSocket(socket, static_cast<const char*>(data), static_cast<uint32_t>(size));
}

bool writeReply(int socket, GreetingStatus status, const SocketWait& wait)
{
    const auto reply = makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(status));
    return writeSocket(socket, reply.data(), greetingSize, wait);
}

void answerPing(int socket, HandshakeContext& context, const SocketWait& wait)
{
    std::array<char, mottoFieldSize> field {};
    const std::string motto = fitMottoField(context.motto ? context.motto() : std::string());
    std::copy_n(motto.begin(), std::min<size_t>(motto.size(), field.size()), field.begin());
    if (writeReply(socket, GreetingStatus::PingOk, wait))
        writeSocket(socket, field.data(), mottoFieldSize, wait);
}

// What a login sends after its greeting: the method, the payload's length and the payload, read
// whole before anything is checked.
struct LoginRequest {
    ~LoginRequest() { wipeSecret(payload); }

    uint8_t method = 0;
    uint8_t length = 0;
    std::string payload;
    // False when the head announced a method or length that fails at once, or the payload did
    // not come: the login is refused without a look at the accounts.
    bool payloadRead = false;
};

// A session payload holds the 16-byte id and a name; a password payload the name's length byte.
bool isReadableLogin(uint8_t method, uint8_t length)
{
    if (method == static_cast<uint8_t>(LoginMethod::Session))
        return length > UserDB::SessionID {}.bytes.size();
    return method == static_cast<uint8_t>(LoginMethod::Password) && length > 0;
}

// False when not even the head came: the connection then ends without a reply.
bool readLoginRequest(RequestReader& reader, const SocketWait& wait, LoginRequest& request)
{
    uint8_t head[2];
    if (!reader.read(reinterpret_cast<char*>(head), 2, wait))
        return false;
    request.method = head[0];
    request.length = head[1];
    if (isReadableLogin(request.method, request.length)) {
        request.payload.assign(request.length, '\0');
        request.payloadRead = reader.read(request.payload.data(), request.length, wait);
    }
    return true;
}

// The registration's name and password; false when they did not come.
bool readRegistration(RequestReader& reader, const SocketWait& wait, std::string& name, std::string& password)
{
    uint8_t lengths[2];
    return reader.read(reinterpret_cast<char*>(lengths), 2, wait) && readText(reader, name, lengths[0], wait)
        && readText(reader, password, lengths[1], wait);
}

bool isOurMagic(const std::array<char, greetingSize>& greeting)
{
    return std::equal(greetingMagic.begin(), greetingMagic.end(), greeting.begin());
}

// Whether the greeting is this server's own: its magic and this build's version.
bool isOwnGreeting(const std::array<char, greetingSize>& greeting)
{
    const Version version { static_cast<uint8_t>(greeting[4]), static_cast<uint8_t>(greeting[5]),
        static_cast<uint8_t>(greeting[6]) };
    return isOurMagic(greeting) && version == Version::ofThisBuild;
}

GreetingStatus checkSession(const LoginRequest& request, HandshakeContext& context, AuthResult& result)
{
    UserDB::SessionID presented;
    const size_t idSize = presented.bytes.size();
    std::copy_n(request.payload.begin(), idSize, presented.bytes.begin());
    std::string name = request.payload.substr(idSize);
    cutAtZero(name);
    UserDB::User user;
    const bool found = context.users.getUserInfo(name, user);
    if (found && !UserDB::isKnownState(user.state))
        Log::error(formatString(
            "The session login of account '$+' is refused: its record is damaged (unknown account state $+).", name,
            int(user.state)));
    if (!found || user.state != UserState::InSession || user.sessionExpiry < context.clock()
        || !(user.sessionId == presented))
        return GreetingStatus::SessionInvalid;
    result = AuthResult::makeSuccess(name, presented, user.permissions);
    return GreetingStatus::LoginAccepted;
}

void recordFailedLogin(HandshakeContext& context, const std::string& name, const std::string& address)
{
    const auto now = LoginBackoff::Clock::now();
    const auto accountWait = context.accountBackoff.recordFailure(accountBackoffKey(name, address), now);
    const auto addressWait = context.addressBackoff.recordFailure(address, now);
    if (accountWait.count() > 0)
        Log::warn(formatString("Repeated failed logins of account '$+' from $+: its next login from there is "
                               "checked after $+ s.",
            escapeOutsideText(name), address, (accountWait.count() + 999) / 1000));
    if (addressWait.count() > 0)
        Log::warn(formatString("Repeated failed logins from $+: its next login is checked after $+ s.", address,
            (addressWait.count() + 999) / 1000));
}

// The account name of a password login's payload (whose length is at least 1); nullopt when the
// name takes the whole length and leaves no room for the password's own byte count.
std::optional<std::string> passwordLoginName(std::string_view payload, uint8_t length)
{
    const uint8_t nameLength = static_cast<uint8_t>(payload[0]);
    if (length < nameLength + 1)
        return std::nullopt;
    std::string name(payload.substr(1, nameLength));
    cutAtZero(name);
    return name;
}

// How long the account's password logins from the address, and the address's, must still wait.
std::chrono::milliseconds backoffWait(const HandshakeContext& context, const std::string& name,
    const std::string& address, LoginBackoff::Clock::time_point now)
{
    return std::max(context.accountBackoff.waitFor(accountBackoffKey(name, address), now),
        context.addressBackoff.waitFor(address, now));
}

// Checks the password request; the name, the password and the record of a login the database
// accepted (banned and pending ones included), or the reason for a LoginRefused.
GreetingStatus checkPassword(const LoginRequest& request, int socket, const std::string& address,
    HandshakeContext& context, AuthResult& result, std::string& password, UserDB::User& user,
    std::chrono::milliseconds& backoff, std::string& refusal)
{
    const std::optional<std::string> named = passwordLoginName(request.payload, request.length);
    if (!named)
        return GreetingStatus::LoginFailed;
    const std::string& name = *named;
    password = request.payload.substr(1 + static_cast<uint8_t>(request.payload[0]));
    cutAtZero(password);
    // While the account or the address waits after failed logins, no password is checked: a
    // guesser gets no answer and costs no hash.
    backoff = backoffWait(context, name, address, LoginBackoff::Clock::now());
    if (backoff.count() > 0)
        return GreetingStatus::TryAgainLater;
    // A peer that has gone by the time the hash's turn comes costs no hash; nothing is counted
    // against the account or the address, and there is nobody to answer.
    const Result<bool> started
        = context.users.startSession(name, password, user, [socket] { return !peerHasGone(socket); });
    if (!started && started.error() == UserDB::abandonedText)
        return GreetingStatus::LoginFailed;
    if (!started) {
        Log::error(formatString("The login of account '$+' failed: $+", escapeOutsideText(name), started.error()));
        refusal = formatString("The server could not log you in: $+", started.error());
        return GreetingStatus::LoginRefused;
    }
    if (!*started) {
        recordFailedLogin(context, name, address);
        return GreetingStatus::WrongCredentials;
    }
    context.accountBackoff.recordSuccess(accountBackoffKey(name, address));
    if (user.state == UserState::PendingApproval)
        return GreetingStatus::AwaitingApproval;
    if (user.state == UserState::Banned)
        return GreetingStatus::Banned;
    result = AuthResult::makeSuccess(name, user.sessionId, user.permissions);
    return GreetingStatus::LoginAccepted;
}

} // namespace

std::string accountBackoffKey(const std::string& name, const std::string& address)
{
    // The name ends at its first 0 byte (readText), so the separator cannot be forged.
    return name + '\0' + address;
}

std::string tryAgainLaterText(uint32_t seconds)
{
    return formatString("Too many failed logins. Please wait $+ seconds before trying again.", seconds);
}

std::optional<size_t> requestLengthAfter(const std::array<char, greetingSize>& greeting, std::string_view received)
{
    // Another version is refused before its request, whose form may differ (serveGreeting).
    if (!isOwnGreeting(greeting))
        return 0;
    const uint8_t kind = static_cast<uint8_t>(greeting[7]);
    const bool login = kind == static_cast<uint8_t>(GreetingKind::Login);
    if (!login && kind != static_cast<uint8_t>(GreetingKind::Register))
        return 0;
    if (received.size() < 2)
        return std::nullopt;
    const uint8_t first = static_cast<uint8_t>(received[0]);
    const uint8_t second = static_cast<uint8_t>(received[1]);
    if (login)
        return isReadableLogin(first, second) ? 2 + size_t(second) : 2;
    return 2 + size_t(first) + size_t(second);
}

OpeningNeeds openingNeeds(const std::array<char, greetingSize>& greeting, std::string_view request)
{
    const uint8_t kind = static_cast<uint8_t>(greeting[7]);
    if (!isOwnGreeting(greeting) || kind == static_cast<uint8_t>(GreetingKind::Ping))
        return OpeningNeeds::Answer;
    if (kind == static_cast<uint8_t>(GreetingKind::Register))
        return OpeningNeeds::HashingHandshake;
    if (kind != static_cast<uint8_t>(GreetingKind::Login))
        return OpeningNeeds::Answer;
    const bool byPassword = request.size() >= 2 && static_cast<uint8_t>(request[0]) == uint8_t(LoginMethod::Password)
        && isReadableLogin(static_cast<uint8_t>(request[0]), static_cast<uint8_t>(request[1]));
    return byPassword ? OpeningNeeds::HashingHandshake : OpeningNeeds::Handshake;
}

void answerWithoutHandshake(
    int socket, const std::array<char, greetingSize>& greeting, HandshakeContext& context, const SocketWait& wait)
{
    if (!isOurMagic(greeting))
        return;
    const uint8_t kind = static_cast<uint8_t>(greeting[7]);
    if (kind == static_cast<uint8_t>(GreetingKind::Ping)) {
        answerPing(socket, context, wait);
        return;
    }
    const bool request
        = kind == static_cast<uint8_t>(GreetingKind::Login) || kind == static_cast<uint8_t>(GreetingKind::Register);
    // Another version is refused before its request, whose form may differ.
    if (request && !isOwnGreeting(greeting))
        writeReply(socket, GreetingStatus::VersionMismatch, wait);
}

std::chrono::milliseconds loginWaitOf(const ConnectionOpening& opening, const std::string& address,
    const HandshakeContext& context, LoginBackoff::Clock::time_point now)
{
    if (openingNeeds(opening.greeting, opening.request) != OpeningNeeds::HashingHandshake
        || static_cast<uint8_t>(opening.greeting[7]) != static_cast<uint8_t>(GreetingKind::Login)
        || opening.request.size() < 3)
        return std::chrono::milliseconds(0);
    const std::string_view payload = std::string_view(opening.request).substr(2);
    const std::optional<std::string> name = passwordLoginName(payload, static_cast<uint8_t>(opening.request[1]));
    return name ? backoffWait(context, *name, address, now) : std::chrono::milliseconds(0);
}

bool writeTryAgainLater(int socket, std::chrono::milliseconds wait, const SocketWait& socketWait)
{
    const std::vector<uint8_t> seconds = serialize(static_cast<uint32_t>((wait.count() + 999) / 1000));
    return writeReply(socket, GreetingStatus::TryAgainLater, socketWait)
        && writeSocket(
            socket, reinterpret_cast<const char*>(seconds.data()), static_cast<uint32_t>(seconds.size()), socketWait);
}

int addressStanding(const HandshakeContext& context, const std::string& address, LoginBackoff::Clock::time_point now)
{
    if (const int failures = context.addressBackoff.failuresOf(address, now); failures > 0)
        return 1 + failures;
    return context.recentLogins.contains(address, now) ? 0 : 1;
}

void wipeSecret(std::string& secret)
{
    // Through a volatile pointer, so the compiler cannot drop the stores to a dying string.
    volatile char* bytes = secret.data();
    for (size_t index = 0; index < secret.size(); ++index)
        bytes[index] = 0;
    secret.clear();
}

std::array<char, greetingSize> makeGreeting(Version version, uint8_t last)
{
    return { greetingMagic[0], greetingMagic[1], greetingMagic[2], greetingMagic[3], static_cast<char>(version.major),
        static_cast<char>(version.minor), static_cast<char>(version.patch), static_cast<char>(last) };
}

bool writeLoginRefusal(int socket, const std::string& reason, const SocketWait& wait)
{
    const std::string text = reason.substr(0, 255);
    std::string answer(1, static_cast<char>(text.size()));
    answer += text;
    return writeReply(socket, GreetingStatus::LoginRefused, wait)
        && writeSocket(socket, answer.data(), static_cast<uint32_t>(answer.size()), wait);
}

AuthResult AuthResult::makeSuccess(std::string userName, UserDB::SessionID id, UserPermissions permissions)
{
    AuthResult result;
    result.success = true;
    result.status = GreetingStatus::LoginAccepted;
    result.userName = std::move(userName);
    result.sessionId = id;
    result.permissions = permissions;
    return result;
}

PasswordAuthenticator::PasswordAuthenticator(std::string userName, std::string password)
    : userName(std::move(userName))
    , password(std::move(password))
{
}

PasswordAuthenticator::~PasswordAuthenticator() { wipeSecret(password); }

bool PasswordAuthenticator::sendGreetingPayload(int socket)
{
    const size_t length = userName.size() + password.size() + 1;
    if (length > 255)
        return false;
    const uint8_t head[3] { static_cast<uint8_t>(LoginMethod::Password), static_cast<uint8_t>(length),
        static_cast<uint8_t>(userName.size()) };
    return writeBytes(socket, head, 2) && writeBytes(socket, head + 2, 1)
        && writeBytes(socket, userName.data(), userName.size()) && writeBytes(socket, password.data(), password.size());
}

SessionAuthenticator::SessionAuthenticator(std::string userName, UserDB::SessionID id)
    : userName(std::move(userName))
    , sessionId(id)
{
}

bool SessionAuthenticator::sendGreetingPayload(int socket)
{
    const size_t length = userName.size() + sessionId.bytes.size();
    if (length > 255)
        return false;
    const uint8_t head[2] { static_cast<uint8_t>(LoginMethod::Session), static_cast<uint8_t>(length) };
    return writeBytes(socket, head, 2) && writeBytes(socket, sessionId.bytes.data(), sessionId.bytes.size())
        && writeBytes(socket, userName.data(), userName.size());
}

namespace {
void answerRegistration(
    int socket, HandshakeContext& context, const std::string& name, const std::string& password, const SocketWait& wait)
{
    const auto [created, message] = context.users.createUser(name, password, false);
    if (created)
        Log::info(formatString("Created account for '$+': $+", escapeOutsideText(name), message));
    else
        Log::error(formatString("Refused account for '$+': $+", escapeOutsideText(name), message));
    std::string answer(1, static_cast<char>(message.size() & 0xff));
    answer += message;
    if (writeReply(socket, created ? GreetingStatus::AccountCreated : GreetingStatus::AccountRefused, wait))
        writeSocket(socket, answer.data(), static_cast<uint32_t>(answer.size()), wait);
}

// True when the socket was handed on.
bool answerLogin(int socket, const LoginRequest& request, HandshakeContext& context, const SocketWait& wait)
{
    AuthResult result;
    std::string password;
    UserDB::User user;
    GreetingStatus status = GreetingStatus::LoginFailed;
    std::chrono::milliseconds backoff { 0 };
    std::string refusal;
    const bool byPassword = request.method == static_cast<uint8_t>(LoginMethod::Password);
    const std::string address = peerAddressKey(socket);
    if (request.payloadRead && !byPassword)
        status = checkSession(request, context, result);
    else if (request.payloadRead)
        status = checkPassword(request, socket, address, context, result, password, user, backoff, refusal);
    if (status == GreetingStatus::LoginAccepted && !context.onLoginGranted)
        crash("Sanity check failed: a handshake context without a receiver for granted logins");
    if (status == GreetingStatus::LoginRefused) {
        wipeSecret(password);
        writeLoginRefusal(socket, refusal, wait);
        return false;
    }
    if (status != GreetingStatus::LoginAccepted) {
        wipeSecret(password);
        if (status == GreetingStatus::TryAgainLater)
            writeTryAgainLater(socket, backoff, wait);
        else
            writeReply(socket, status, wait);
        return false;
    }
    const std::string name = result.userName;
    context.recentLogins.record(address, RecentLogins::Clock::now());
    context.onLoginGranted(socket, std::move(result));
    // Only after the login has gone on, so the player does not wait for the stronger hash.
    if (byPassword && context.users.needsRehash(user))
        context.users.upgradePasswordHash(name, password, user.passwordHash);
    wipeSecret(password);
    return true;
}

// The limits of one handshake, from its start: the greeting's, the request's (everything the peer
// sends), and the whole handshake's, which the answer must meet.
struct HandshakeWaits {
    SocketWait greeting;
    SocketWait request;
    SocketWait reply;

    explicit HandshakeWaits(const HandshakeContext& context)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto whole = context.deadline;
        const auto request = std::min(context.requestDeadline, whole);
        // The process's end stops the waits of the handshakes still running (their threads are
        // the process's background threads).
        const int stop = backgroundThreads().getStopDescriptor();
        greeting = { context.perWait, start + std::min(context.greetingDeadline, request), stop };
        this->request = { context.perWait, start + request, stop };
        reply = { context.perWait, start + whole, stop };
    }
};

// Reads the request that the greeting announces, whole, then answers it. True when a granted
// login handed the socket on. Until the request has been read the slots may cut the handshake
// (its socket is shut down, so a read fails at once), and then nothing is answered.
bool serveGreeting(int socket, const std::array<char, greetingSize>& greeting, RequestReader& reader,
    HandshakeContext& context, HandshakeSlots::Ticket ticket, const HandshakeWaits& waits)
{
    const bool ours = isOurMagic(greeting);
    const bool sameVersion = isOwnGreeting(greeting);
    const uint8_t kind = static_cast<uint8_t>(greeting[7]);
    LoginRequest login;
    std::string name;
    std::string password;
    bool requestRead = true;
    // Another version is refused before its request, whose form may differ.
    if (sameVersion && kind == static_cast<uint8_t>(GreetingKind::Login))
        requestRead = readLoginRequest(reader, waits.request, login);
    else if (sameVersion && kind == static_cast<uint8_t>(GreetingKind::Register))
        requestRead = readRegistration(reader, waits.request, name, password);
    if (!context.slots.finishRequest(ticket) || !requestRead || !ours) {
        wipeSecret(password);
        return false;
    }
    if (kind == static_cast<uint8_t>(GreetingKind::Ping) || !sameVersion) {
        answerWithoutHandshake(socket, greeting, context, waits.reply);
        return false;
    }
    switch (kind) {
    case static_cast<uint8_t>(GreetingKind::Login):
        return answerLogin(socket, login, context, waits.reply);
    case static_cast<uint8_t>(GreetingKind::Register):
        answerRegistration(socket, context, name, password, waits.reply);
        wipeSecret(password);
        return false;
    default:
        return false;
    }
}

// One handshake's thread: reads the greeting and the request unless the greeting waiter already
// has, serves them, gives the slot back and closes the socket unless a granted login handed it
// on. The slot goes back before the socket closes, so that a cut never reaches a descriptor that
// has been reused.
void runHandshake(
    int socket, std::optional<ConnectionOpening> opening, HandshakeContext& context, HandshakeSlots::Ticket ticket)
{
    const HandshakeWaits waits(context);
    std::array<char, greetingSize> greeting {};
    bool handedOn = false;
    RequestReader reader(socket, opening ? std::move(opening->request) : std::string());
    if (opening)
        greeting = opening->greeting;
    if (opening || readSocket(socket, greeting.data(), greetingSize, waits.greeting))
        handedOn = serveGreeting(socket, greeting, reader, context, ticket, waits);
    context.slots.give(ticket);
    if (!handedOn)
        close(socket);
}
} // namespace

std::optional<HandshakeSlots::Ticket> HandshakeSlots::tryTake(
    const std::string& address, int socket, const Limits& limits, Work work)
{
    std::lock_guard guard(mutex);
    const int held = heldBy(address);
    if (held >= limits.perAddress)
        return std::nullopt;
    const bool hashing = work == Work::Hashing;
    if (hashing && hashes >= limits.hashing)
        return std::nullopt;
    if (all.load() >= limits.total && !cutForNewcomer())
        return std::nullopt;
    const Ticket ticket = nextTicket++;
    entries.emplace(ticket, Entry { address, socket, work == Work::Reading, false, hashing });
    ++byAddress[address];
    ++all;
    hashes += hashing ? 1 : 0;
    return ticket;
}

// The oldest handshake still reading gives up its slot, whatever its address holds: a handshake
// that has not sent its request by the time every slot has changed hands is the one least likely
// to be a real client, which sends its request right after its greeting. So any number of
// addresses holding their slots with half-open handshakes cannot keep a newcomer out, and a
// handshake that is answering is never cut.
bool HandshakeSlots::cutForNewcomer()
{
    const auto oldestReading
        = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.second.reading; });
    if (oldestReading == entries.end())
        return false;
    Entry& victim = oldestReading->second;
    shutdown(victim.socket, SHUT_RDWR);
    victim.reading = false;
    victim.cut = true;
    release(victim.address);
    ++cuts;
    return true;
}

bool HandshakeSlots::finishRequest(Ticket ticket)
{
    std::lock_guard guard(mutex);
    const auto found = entries.find(ticket);
    if (found == entries.end())
        crash("Sanity check failed: a handshake slot that was not taken");
    found->second.reading = false;
    return !found->second.cut;
}

void HandshakeSlots::give(Ticket ticket)
{
    std::lock_guard guard(mutex);
    const auto found = entries.find(ticket);
    if (found == entries.end())
        crash("Sanity check failed: a handshake slot given back that was not taken");
    if (!found->second.cut)
        release(found->second.address);
    hashes -= found->second.hashing ? 1 : 0;
    entries.erase(found);
    if (wakeDescriptor >= 0) {
        const uint64_t one = 1;
        (void)!write(wakeDescriptor, &one, sizeof one);
    }
}

void HandshakeSlots::setWakeDescriptor(int descriptor)
{
    std::lock_guard guard(mutex);
    wakeDescriptor = descriptor;
}

int HandshakeSlots::runningHashes() const
{
    std::lock_guard guard(mutex);
    return hashes;
}

void HandshakeSlots::release(const std::string& address)
{
    const auto found = byAddress.find(address);
    if (found == byAddress.end() || found->second <= 0)
        crash("Sanity check failed: a handshake slot given back that was not taken");
    if (--found->second == 0)
        byAddress.erase(found);
    --all;
}

int HandshakeSlots::heldBy(const std::string& address) const
{
    const auto found = byAddress.find(address);
    return found == byAddress.end() ? 0 : found->second;
}

int HandshakeSlots::runningFrom(const std::string& address) const
{
    std::lock_guard guard(mutex);
    return heldBy(address);
}

int HandshakeSlots::getCuts() const
{
    std::lock_guard guard(mutex);
    return cuts;
}

namespace {
// Runs the handshake on a thread of its own under the slot taken for it.
void runUnderSlot(int socket, const std::shared_ptr<HandshakeContext>& context,
    std::optional<ConnectionOpening> opening, HandshakeSlots::Ticket ticket)
{
    prepareAcceptedSocket(socket, context->perWait);
    // A handshake still uses the user database and the server's command queue after it has handed
    // a login on: its thread is one of the process's background threads, joined at the process's
    // end before they go.
    const std::string failed
        = backgroundThreads().start([socket, context, opening = std::move(opening), ticket]() mutable {
              // A password hash takes a core for a long while: the world thread's ticks come first.
              nameThisThread("handshake");
              lowerThisThreadPriority();
              runHandshake(socket, std::move(opening), *context, ticket);
          });
    if (failed.empty())
        return;
    Log::error(formatString("Failed to start a handshake's thread: $+", failed));
    context->slots.give(ticket);
    close(socket);
}
} // namespace

bool tryStartHandshake(int socket, const std::shared_ptr<HandshakeContext>& context, ConnectionOpening& opening)
{
    const bool hashes = openingNeeds(opening.greeting, opening.request) == OpeningNeeds::HashingHandshake;
    // A whole opening has its request read already: no newcomer may cut this handshake.
    const std::optional<HandshakeSlots::Ticket> ticket = context->slots.tryTake(peerAddressKey(socket), socket,
        context->limits(), hashes ? HandshakeSlots::Work::Hashing : HandshakeSlots::Work::Answering);
    if (!ticket)
        return false;
    runUnderSlot(socket, context, std::move(opening), *ticket);
    return true;
}

bool startHandshake(
    int socket, const std::shared_ptr<HandshakeContext>& context, std::optional<ConnectionOpening> opening)
{
    if (opening) {
        if (tryStartHandshake(socket, context, *opening))
            return true;
        wipeSecret(opening->request);
        close(socket);
        return false;
    }
    const std::optional<HandshakeSlots::Ticket> ticket
        = context->slots.tryTake(peerAddressKey(socket), socket, context->limits(), HandshakeSlots::Work::Reading);
    if (!ticket) {
        close(socket);
        return false;
    }
    runUnderSlot(socket, context, std::nullopt, *ticket);
    return true;
}

bool serveHandshake(int socket, HandshakeContext& context)
{
    const std::optional<HandshakeSlots::Ticket> ticket
        = context.slots.tryTake(peerAddressKey(socket), socket, context.limits(), HandshakeSlots::Work::Reading);
    if (!ticket) {
        close(socket);
        return false;
    }
    runHandshake(socket, std::nullopt, context, *ticket);
    return true;
}

} // namespace quarrytide
