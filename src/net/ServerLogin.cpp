/*
 * Runs the client's side of two exchanges with a server, a login and an account request, each over
 * a fresh connection that blocks until it has an outcome. Both connect, send a greeting and a
 * request, read an 8-byte reply even if sending failed, and then branch on its status byte, which
 * decides whether more bytes follow. A broken send counts as a disconnect unless the reply shows
 * the server had already refused. The socket is held by a local owner that closes it on return; a
 * completed login takes it out first and hands it to the caller. Granted session ids and new
 * accounts go into the saved-login table.
 */
#include "net/ServerLogin.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "foundation/Format.h"
#include "foundation/UniqueDescriptor.h"
#include "foundation/Version.h"
#include "net/Handshake.h"
#include "net/LoginData.h"
#include "net/ServerSession.h"

namespace quarrytide {

namespace {
const char* const serverDisconnectedText = "Server disconnected.";

bool writeClientGreeting(int socket, GreetingKind kind, const SocketWait& wait)
{
    const auto greeting = makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(kind));
    return writeSocket(socket, greeting.data(), greetingSize, wait);
}

// The server's 8-byte reply, or the text that ends the exchange.
struct ServerReply {
    // Empty when the reply began with the expected magic; status and version mean something only
    // then.
    std::string error;
    // Whether all 8 bytes came, whatever they say.
    bool arrived = false;
    uint8_t status = 0;
    Version version;
};

ServerReply readServerReply(int socket, const SocketWait& wait)
{
    std::array<char, greetingSize> bytes {};
    if (!readSocket(socket, bytes.data(), greetingSize, wait))
        return { serverDisconnectedText, false, 0, {} };
    if (!std::equal(greetingMagic.begin(), greetingMagic.end(), bytes.begin()))
        return { "Invalid server greeting.", true, 0, {} };
    // Bytes 4 to 6 carry the server's version as major, minor and patch, and byte 7 the status.
    // The status stays a raw byte, since the server may send a value the enum does not name.
    return { "", true, static_cast<uint8_t>(bytes[7]),
        Version { static_cast<uint8_t>(bytes[4]), static_cast<uint8_t>(bytes[5]), static_cast<uint8_t>(bytes[6]) } };
}

// A server refuses a greeting it cannot serve (another version, another protocol) before it reads
// the request that follows, and closes: the last writes of the request may then fail although
// the refusal has already come. Such a refusal is the outcome, not the failed write; an answer
// that grants the request cannot have come early.
bool answeredEarly(const ServerReply& reply)
{
    if (!reply.arrived)
        return false;
    // A full reply with the wrong magic counts as an answer too, so the caller reports the invalid
    // greeting and not a disconnect.
    if (!reply.error.empty())
        return true;
    const auto status = static_cast<GreetingStatus>(reply.status);
    return status != GreetingStatus::LoginAccepted && status != GreetingStatus::AccountCreated
        && status != GreetingStatus::AccountRefused;
}

std::string incompatibleText(Version serverVersion)
{
    return formatString(
        "Incompatible server.\nYour version: $+\nServer version: $+", Version::ofThisBuild, serverVersion);
}

std::string unrecognizedText(uint8_t status) { return formatString("Unrecognized greeting code: $+", int(status)); }

// The text of a refused login.
std::string loginRefusal(const ServerReply& reply)
{
    // SessionInvalid, TryAgainLater and LoginRefused do not get here: logInToServer handles them
    // earlier, because they need another outcome kind or further bytes from the socket.
    switch (static_cast<GreetingStatus>(reply.status)) {
    case GreetingStatus::LoginFailed:
        return "Login failed.";
    case GreetingStatus::VersionMismatch:
        return incompatibleText(reply.version);
    case GreetingStatus::WrongCredentials:
        return "Wrong username or password.";
    case GreetingStatus::Banned:
        return "You are banned from this server.";
    case GreetingStatus::AwaitingApproval:
        return "Your account is awaiting approval from an admin.";
    default:
        return unrecognizedText(reply.status);
    }
}

// The text after AccountCreated, AccountRefused and LoginRefused: a length byte and the bytes,
// ending at a 0 byte if one comes first. Empty when the connection broke first.
std::optional<std::string> readReplyText(int socket, const SocketWait& wait)
{
    // A one-byte length is at most 255, so the read cannot run past the 255-byte buffer.
    uint8_t length = 0;
    std::string message(255, '\0');
    if (!readSocket(socket, reinterpret_cast<char*>(&length), 1, wait)
        || !readSocket(socket, message.data(), length, wait))
        return std::nullopt;
    // Without a 0 byte the search stops at the announced length. With length 5 and the bytes "ab",
    // 0, "cd", the text becomes "ab".
    message.resize(std::find(message.begin(), message.begin() + length, '\0') - message.begin());
    return message;
}

// Callers give up their connection data here; the user name in it survives, so the login form can
// show it again.
LoginOutcome loginFailure(std::string message, RemoteWorld::ConnectionData connection)
{
    connection.socket = -1;
    return { LoginOutcome::Kind::Failed, std::move(message), std::move(connection) };
}
} // namespace

LoginOutcome logInToServer(
    const std::string& address, Authenticator& authenticator, std::chrono::milliseconds perWait, int stop)
{
    RemoteWorld::ConnectionData connection;
    // Set before connecting, so that failed outcomes carry the name as well.
    connection.userName = authenticator.getUserName();
    const Result<int> connected = connectSocket(address, perWait, stop);
    if (!connected)
        return loginFailure(connected.error(), std::move(connection));
    UniqueDescriptor socket(*connected);
    const SocketWait wait { .perWait = perWait, .stop = stop };
    // The first failed write skips the rest of the request, but the reply is still read below, as
    // a refusal may already be waiting.
    const bool sent = writeClientGreeting(socket.get(), GreetingKind::Login, wait)
        && authenticator.sendGreetingPayload(socket.get());
    const ServerReply reply = readServerReply(socket.get(), wait);
    if (!sent && !answeredEarly(reply))
        return loginFailure(serverDisconnectedText, std::move(connection));
    if (!reply.error.empty())
        return loginFailure(reply.error, std::move(connection));
    if (reply.status == static_cast<uint8_t>(GreetingStatus::SessionInvalid))
        return { LoginOutcome::Kind::SessionExpired, sessionExpiredText, std::move(connection) };
    // This status is followed by four bytes, the seconds to wait, read straight into the integer
    // and so in this machine's byte order.
    if (reply.status == static_cast<uint8_t>(GreetingStatus::TryAgainLater)) {
        uint32_t seconds = 0;
        if (!readSocket(socket.get(), reinterpret_cast<char*>(&seconds), sizeof seconds, wait))
            return loginFailure(serverDisconnectedText, std::move(connection));
        return loginFailure(tryAgainLaterText(seconds), std::move(connection));
    }
    if (reply.status == static_cast<uint8_t>(GreetingStatus::LoginRefused)) {
        std::optional<std::string> reason = readReplyText(socket.get(), wait);
        return loginFailure(reason ? std::move(*reason) : serverDisconnectedText, std::move(connection));
    }
    if (reply.status != static_cast<uint8_t>(GreetingStatus::LoginAccepted))
        return loginFailure(loginRefusal(reply), std::move(connection));

    // The callback refers to the name inside connection, so connection must not be moved from
    // until readLoginData has returned.
    const std::string& userName = connection.userName;
    const auto saveSession = [&](const UserDB::SessionID& id) { setServerSession(address, userName, id); };
    const Result<void> read
        = readLoginData(socket.get(), connection.login, Protocol::serverFrameLimit, wait, saveSession);
    if (!read)
        return loginFailure(read.error(), std::move(connection));
    // Ownership passes to the outcome here. Without the release, the local owner would close the
    // descriptor on return and the caller would get a dead socket.
    connection.socket = socket.release();
    return { LoginOutcome::Kind::LoggedIn, "", std::move(connection) };
}

std::string registerOnServer(const std::string& address, const std::string& userName, const std::string& password,
    std::chrono::milliseconds perWait, int stop)
{
    // The request announces each length in one byte: a longer text would be cut on the server and
    // its tail read as the next field.
    if (userName.size() > 255 || password.size() > 255)
        return "The user name and the password may be at most 255 bytes long.";
    const Result<int> connected = connectSocket(address, perWait, stop);
    if (!connected)
        return connected.error();
    UniqueDescriptor socket(*connected);
    const SocketWait wait { .perWait = perWait, .stop = stop };
    // The size check above makes these casts lossless: a length of 200 still travels as the single
    // byte 200.
    const std::array<char, 2> lengths { static_cast<char>(userName.size()), static_cast<char>(password.size()) };
    // The name and password go out without terminators, so the server can split them only by the
    // two lengths sent first.
    const bool sent = writeClientGreeting(socket.get(), GreetingKind::Register, wait)
        && writeSocket(socket.get(), lengths.data(), 2, wait)
        && writeSocket(socket.get(), userName.data(), static_cast<uint32_t>(userName.size()), wait)
        && writeSocket(socket.get(), password.data(), static_cast<uint32_t>(password.size()), wait);
    const ServerReply reply = readServerReply(socket.get(), wait);
    if (!sent && !answeredEarly(reply))
        return serverDisconnectedText;
    if (!reply.error.empty())
        return reply.error;
    const auto status = static_cast<GreetingStatus>(reply.status);
    if (status == GreetingStatus::VersionMismatch)
        return incompatibleText(reply.version);
    // Past this check the status is one of the two that a text follows; for another status,
    // readReplyText would wait for bytes that need not come.
    if (status != GreetingStatus::AccountCreated && status != GreetingStatus::AccountRefused)
        return unrecognizedText(reply.status);
    const std::optional<std::string> message = readReplyText(socket.get(), wait);
    if (!message)
        return serverDisconnectedText;
    // A refused account leaves the table alone. The empty id records the server as known with no
    // login to reuse, and replaces an id already stored for this address and name.
    if (status == GreetingStatus::AccountCreated)
        setServerSession(address, userName, UserDB::SessionID {});
    return *message;
}

} // namespace quarrytide
