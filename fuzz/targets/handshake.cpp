// Both ends of the handshake that opens every connection, each reading the other's bytes off a
// real socket. The server's end reads a greeting and what follows it: a ping, a password or
// session login, or a registration request. The client's end reads the server's answers: to a
// login by password or by saved session (the reply, the session id and the login data after it),
// to a registration, and to a ping (status, version and motto).
//
// The first input byte picks the end: 0 the server's, 1 a password login, 2 a session login, 3 a
// registration and 4 a ping on the client's; the rest is the peer's stream. A client connects to
// a listener on 127.0.0.1 whose one connection writes the stream and then ends.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "FuzzSupport.h"
#include "foundation/Log.h"
#include "net/Handshake.h"
#include "net/LoginData.h"
#include "net/ServerLogin.h"
#include "net/ServerSession.h"
#include "net/Socket.h"
#include "net/UserDB.h"
#include "storage/AtomicDataStore.h"

using namespace quarrytide;

namespace {
using namespace std::chrono_literals;

enum End : uint8_t { ServerEnd = 0, PasswordLogin = 1, SessionLogin = 2, Registration = 3, Ping = 4, EndCount = 5 };

// Every wait of either end; the streams are whole before anyone reads, so only a bug waits.
constexpr std::chrono::milliseconds perWait = 2000ms;

struct Accounts {
    Accounts()
    {
        // The client's saved logins go to "servers.dat" in the working directory.
        if (chdir(fuzz::scratchDirectory().c_str()) != 0)
            crash("Failed to enter the fuzz scratch directory");
        initServerSessionTable();
        const std::string usersPath = (fuzz::scratchDirectory() / "users.db").string();
        if (!AtomicDataStore::create(usersPath))
            crash("Failed to create the fuzz accounts");
        users = std::make_unique<UserDB>(usersPath, PasswordHash::Cost { 4, 8, 1 });
        if (const Result<void> opened = users->open(); !opened)
            crash("The fuzz accounts did not open: " + opened.error());
        // Requests are taken, so that a registration reaches the account it asks for.
        users->setRegistrationPolicy({ true, false });
        users->createUser("fuzz", "password", true);
        users->createUser("pending", "password", false);
        const Result<int> listened = listenSocket("127.0.0.1:0");
        if (!listened)
            crash("The fuzz listener did not open: " + listened.error());
        listening = *listened;
        address = "127.0.0.1:" + std::to_string(localPort(listening));
    }

    std::unique_ptr<UserDB> users;
    int listening = -1;
    std::string address;
};

Accounts& accounts()
{
    static Accounts* const shared = new Accounts;
    return *shared;
}

// A fresh context per input, so that one input's failed logins do not hold up the next.
std::unique_ptr<HandshakeContext> makeContext()
{
    auto context = std::make_unique<HandshakeContext>(*accounts().users);
    context->motto = [] { return std::string("fuzz motto"); };
    context->onLoginGranted = [](int socket, AuthResult) { close(socket); };
    context->perWait = perWait;
    context->greetingDeadline = perWait;
    context->deadline = perWait * 2;
    return context;
}

// Reads everything the socket yields until its peer ends or a wait passes.
fuzz::Bytes readAll(int socket)
{
    fuzz::Bytes bytes;
    std::array<uint8_t, 4096> buffer;
    while (true) {
        pollfd ready { socket, POLLIN, 0 };
        if (poll(&ready, 1, static_cast<int>(perWait.count())) <= 0)
            return bytes;
        const ssize_t got = recv(socket, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return bytes;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
}

// What the server's end answers to the request: the bytes it writes back.
fuzz::Bytes serverAnswer(const fuzz::Bytes& request)
{
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        crash("Failed to make a socket pair");
    // The request is whole, and the connection stays open both ways as a client's does: a login
    // whose peer has stopped sending is given up before its hash.
    if (!request.empty() && write(sockets[1], request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        crash("Failed to write a handshake request");
    const std::unique_ptr<HandshakeContext> context = makeContext();
    serveHandshake(sockets[0], *context);
    fuzz::Bytes answer = readAll(sockets[1]);
    close(sockets[1]);
    return answer;
}

// What a client writes for the greeting and the authenticator's request.
template <typename Write> fuzz::Bytes clientRequest(const Write& write)
{
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        crash("Failed to make a socket pair");
    write(sockets[0]);
    close(sockets[0]);
    fuzz::Bytes request = readAll(sockets[1]);
    close(sockets[1]);
    return request;
}

fuzz::Bytes greeting(GreetingKind kind)
{
    const std::array<char, greetingSize> bytes = makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(kind));
    return { bytes.begin(), bytes.end() };
}

fuzz::Bytes withEnd(End end, fuzz::Bytes stream)
{
    stream.insert(stream.begin(), end);
    return stream;
}

// The listener's one connection: writes the stream, ends its side, and waits for the client to end
// its own before closing, so that nothing the client wrote turns the close into a reset.
void serveOnce(const uint8_t* data, size_t size)
{
    SocketWait wait;
    wait.perWait = perWait;
    const int socket = acceptSocket(accounts().listening, wait);
    if (socket < 0)
        return;
    writeSocket(socket, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), wait);
    shutdown(socket, SHUT_WR);
    readAll(socket);
    close(socket);
}

void runClient(End end, const uint8_t* data, size_t size)
{
    std::thread server(serveOnce, data, size);
    const std::string& address = accounts().address;
    if (end == PasswordLogin || end == SessionLogin) {
        std::unique_ptr<Authenticator> authenticator;
        if (end == PasswordLogin)
            authenticator = std::make_unique<PasswordAuthenticator>("fuzz", "password");
        else
            authenticator = std::make_unique<SessionAuthenticator>("fuzz", UserDB::SessionID {});
        const LoginOutcome outcome = logInToServer(address, *authenticator, perWait);
        if (outcome.kind == LoginOutcome::Kind::LoggedIn)
            close(outcome.connection.socket);
    } else if (end == Registration) {
        registerOnServer(address, "newcomer", "password", perWait);
    } else {
        Pinger pinger(address, perWait);
        while (pinger.getState() == Pinger::State::Pending)
            std::this_thread::sleep_for(1ms);
    }
    server.join();
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    registerGameKinds();
    std::vector<Bytes> seeds;
    const Bytes ping = greeting(GreetingKind::Ping);
    const Bytes password = clientRequest([](int socket) {
        const Bytes hello = greeting(GreetingKind::Login);
        if (write(socket, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size()))
            crash("Failed to write a login greeting");
        PasswordAuthenticator("fuzz", "password").sendGreetingPayload(socket);
    });
    const Bytes session = clientRequest([](int socket) {
        const Bytes hello = greeting(GreetingKind::Login);
        if (write(socket, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size()))
            crash("Failed to write a login greeting");
        SessionAuthenticator("fuzz", UserDB::SessionID {}).sendGreetingPayload(socket);
    });
    Bytes registration = greeting(GreetingKind::Register);
    const std::string newcomer = "newcomer";
    const std::string secret = "password";
    registration.push_back(static_cast<uint8_t>(newcomer.size()));
    registration.push_back(static_cast<uint8_t>(secret.size()));
    registration.insert(registration.end(), newcomer.begin(), newcomer.end());
    registration.insert(registration.end(), secret.begin(), secret.end());

    for (const Bytes& request : { ping, password, session, registration })
        seeds.push_back(withEnd(ServerEnd, request));

    // The client's ends read what the server's end really answers.
    LoginData login;
    login.playerId = 1;
    login.blockNames = { "main:air" };
    Bytes loginData;
    if (!encodeLoginData(login, loginData))
        crash("The login data seed did not encode");
    Bytes granted = serverAnswer(password);
    granted.insert(granted.end(), loginData.begin(), loginData.end());
    seeds.push_back(withEnd(PasswordLogin, granted));
    seeds.push_back(withEnd(SessionLogin, serverAnswer(session)));
    seeds.push_back(withEnd(Registration, serverAnswer(registration)));
    seeds.push_back(withEnd(Ping, serverAnswer(ping)));

    // Damage: the login's name length, the registration's password length, the motto's end.
    appendDamaged(seeds, seeds[1], { 1 + 8, 1 + 9 });
    appendDamaged(seeds, seeds[3], { 1 + 8, 1 + 9 });
    appendDamaged(seeds, seeds[7], { 1 + 8 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::registerGameKinds();
    if (size == 0 || data[0] >= EndCount)
        return 0;
    const End end = static_cast<End>(data[0]);
    if (end != ServerEnd) {
        runClient(end, data + 1, size - 1);
        return 0;
    }
    const int stream = fuzz::socketWithStream(data + 1, size - 1);
    const std::unique_ptr<HandshakeContext> context = makeContext();
    serveHandshake(stream, *context);
    return 0;
}
