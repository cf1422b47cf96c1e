#include "net/Handshake.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Log.h"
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

// Overwrites a secret before its memory goes back.
void wipe(std::string& secret)
{
    volatile char* bytes = secret.data();
    for (size_t index = 0; index < secret.size(); ++index)
        bytes[index] = 0;
    secret.clear();
}

// Texts from the peer end at their first 0 byte, if any.
void cutAtZero(std::string& text)
{
    if (const size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
}

bool readText(int socket, std::string& text, uint32_t length, const SocketWait& wait)
{
    text.assign(length, '\0');
    if (!readSocket(socket, text.data(), length, wait))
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

void answerRegistration(int socket, Version clientVersion, HandshakeContext& context, const SocketWait& wait)
{
    if (!(clientVersion == Version::ofThisBuild)) {
        writeReply(socket, GreetingStatus::VersionMismatch, wait);
        return;
    }
    uint8_t lengths[2];
    std::string name;
    std::string password;
    if (!readSocket(socket, reinterpret_cast<char*>(lengths), 2, wait) || !readText(socket, name, lengths[0], wait)
        || !readText(socket, password, lengths[1], wait)) {
        wipe(password);
        return;
    }
    const auto [created, message] = context.users.createUser(name, password, false);
    wipe(password);
    if (created)
        Log::info(formatString("Created account for '$+': $+", escapeOutsideText(name), message));
    else
        Log::error(formatString("Refused account for '$+': $+", escapeOutsideText(name), message));
    std::string answer(1, static_cast<char>(message.size() & 0xff));
    answer += message;
    if (writeReply(socket, created ? GreetingStatus::AccountCreated : GreetingStatus::AccountRefused, wait))
        writeSocket(socket, answer.data(), static_cast<uint32_t>(answer.size()), wait);
}

GreetingStatus checkSession(
    int socket, uint8_t length, HandshakeContext& context, const SocketWait& wait, AuthResult& result)
{
    UserDB::SessionID presented;
    if (length <= presented.bytes.size())
        return GreetingStatus::LoginFailed;
    std::string name;
    if (!readSocket(socket, reinterpret_cast<char*>(presented.bytes.data()),
            static_cast<uint32_t>(presented.bytes.size()), wait)
        || !readText(socket, name, length - static_cast<uint32_t>(presented.bytes.size()), wait))
        return GreetingStatus::LoginFailed;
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

// Reads the password request; the name, the password and the record of a login the database
// accepted (banned and pending ones included).
GreetingStatus checkPassword(int socket, uint8_t length, HandshakeContext& context, const SocketWait& wait,
    AuthResult& result, std::string& password, UserDB::User& user, std::chrono::milliseconds& backoff)
{
    uint8_t nameLength = 0;
    if (length == 0 || !readSocket(socket, reinterpret_cast<char*>(&nameLength), 1, wait))
        return GreetingStatus::LoginFailed;
    // A name that takes the whole length leaves no room for the password's own byte count.
    if (length < nameLength + 1)
        return GreetingStatus::LoginFailed;
    std::string name;
    if (!readText(socket, name, nameLength, wait) || !readText(socket, password, length - nameLength - 1u, wait))
        return GreetingStatus::LoginFailed;
    // While the account or the address waits after failed logins, no password is checked: a
    // guesser gets no answer and costs no hash.
    const std::string address = peerAddressKey(socket);
    const auto now = LoginBackoff::Clock::now();
    backoff = std::max(context.accountBackoff.waitFor(accountBackoffKey(name, address), now),
        context.addressBackoff.waitFor(address, now));
    if (backoff.count() > 0)
        return GreetingStatus::TryAgainLater;
    if (!context.users.startSession(name, password, user)) {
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

std::array<char, greetingSize> makeGreeting(Version version, uint8_t last)
{
    return { greetingMagic[0], greetingMagic[1], greetingMagic[2], greetingMagic[3], static_cast<char>(version.major),
        static_cast<char>(version.minor), static_cast<char>(version.patch), static_cast<char>(last) };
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

PasswordAuthenticator::~PasswordAuthenticator() { wipe(password); }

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

bool respondToLogin(int socket, Version clientVersion, HandshakeContext& context, const SocketWait& wait)
{
    if (!(clientVersion == Version::ofThisBuild)) {
        writeReply(socket, GreetingStatus::VersionMismatch, wait);
        return false;
    }
    uint8_t request[2];
    if (!readSocket(socket, reinterpret_cast<char*>(request), 2, wait))
        return false;
    AuthResult result;
    std::string password;
    UserDB::User user;
    GreetingStatus status = GreetingStatus::LoginFailed;
    std::chrono::milliseconds backoff { 0 };
    const bool byPassword = request[0] == static_cast<uint8_t>(LoginMethod::Password);
    if (request[0] == static_cast<uint8_t>(LoginMethod::Session))
        status = checkSession(socket, request[1], context, wait, result);
    else if (byPassword)
        status = checkPassword(socket, request[1], context, wait, result, password, user, backoff);
    if (status == GreetingStatus::LoginAccepted && !context.onLoginGranted)
        crash("Sanity check failed: a handshake context without a receiver for granted logins");
    if (status != GreetingStatus::LoginAccepted) {
        wipe(password);
        if (writeReply(socket, status, wait) && status == GreetingStatus::TryAgainLater) {
            const std::vector<uint8_t> seconds = serialize(static_cast<uint32_t>((backoff.count() + 999) / 1000));
            writeBytes(socket, seconds.data(), seconds.size());
        }
        return false;
    }
    const std::string name = result.userName;
    context.onLoginGranted(socket, std::move(result));
    // Only after the login has gone on, so the player does not wait for the stronger hash.
    if (byPassword && context.users.needsRehash(user))
        context.users.upgradePasswordHash(name, password, user.passwordHash);
    wipe(password);
    return true;
}

namespace {
// Answers the greeting; the socket is closed unless a granted login handed it on.
void answerGreeting(
    int socket, const std::array<char, greetingSize>& greeting, HandshakeContext& context, const SocketWait& wait)
{
    bool handedOn = false;
    if (std::equal(greetingMagic.begin(), greetingMagic.end(), greeting.begin())) {
        const Version clientVersion { static_cast<uint8_t>(greeting[4]), static_cast<uint8_t>(greeting[5]),
            static_cast<uint8_t>(greeting[6]) };
        switch (static_cast<uint8_t>(greeting[7])) {
        case static_cast<uint8_t>(GreetingKind::Ping):
            answerPing(socket, context, wait);
            break;
        case static_cast<uint8_t>(GreetingKind::Login):
            handedOn = respondToLogin(socket, clientVersion, context, wait);
            break;
        case static_cast<uint8_t>(GreetingKind::Register):
            answerRegistration(socket, clientVersion, context, wait);
            break;
        default:
            break;
        }
    }
    if (!handedOn)
        close(socket);
}
} // namespace

void clientThread(int socket, HandshakeContext& context)
{
    const auto start = std::chrono::steady_clock::now();
    const SocketWait wait { context.perWait, start + context.deadline };
    const SocketWait greetingWait { context.perWait, start + std::min(context.greetingDeadline, context.deadline) };
    std::array<char, greetingSize> greeting {};
    if (!readSocket(socket, greeting.data(), greetingSize, greetingWait)) {
        close(socket);
        return;
    }
    answerGreeting(socket, greeting, context, wait);
}

void clientThread(int socket, const std::array<char, greetingSize>& greeting, HandshakeContext& context)
{
    const SocketWait wait { context.perWait, std::chrono::steady_clock::now() + context.deadline };
    answerGreeting(socket, greeting, context, wait);
}

bool HandshakeSlots::tryTake(const std::string& address, int total, int perAddress)
{
    std::lock_guard guard(mutex);
    int& fromAddress = byAddress[address];
    if (all.load() >= total || fromAddress >= perAddress) {
        if (fromAddress == 0)
            byAddress.erase(address);
        return false;
    }
    ++fromAddress;
    ++all;
    return true;
}

void HandshakeSlots::give(const std::string& address)
{
    std::lock_guard guard(mutex);
    const auto found = byAddress.find(address);
    if (found == byAddress.end() || found->second <= 0)
        crash("Sanity check failed: a handshake slot given back that was not taken");
    if (--found->second == 0)
        byAddress.erase(found);
    --all;
}

int HandshakeSlots::runningFrom(const std::string& address) const
{
    std::lock_guard guard(mutex);
    const auto found = byAddress.find(address);
    return found == byAddress.end() ? 0 : found->second;
}

bool startHandshake(int socket, const std::shared_ptr<HandshakeContext>& context,
    const std::optional<std::array<char, greetingSize>>& greeting)
{
    const std::string address = peerAddressKey(socket);
    if (!context->slots.tryTake(address, context->maxConcurrent, context->maxPerAddress)) {
        close(socket);
        return false;
    }
    prepareAcceptedSocket(socket, context->perWait);
    std::thread([socket, context, address, greeting] {
        if (greeting)
            clientThread(socket, *greeting, *context);
        else
            clientThread(socket, *context);
        context->slots.give(address);
    }).detach();
    return true;
}

} // namespace quarrytide
