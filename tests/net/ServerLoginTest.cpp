// The client's login and registration exchanges against scripted servers on loopback, with the
// saved-login table in a temporary working directory.
#include "net/ServerLogin.h"

#include <sys/socket.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "net/Handshake.h"
#include "net/LoginData.h"
#include "net/ScriptedServer.h"
#include "net/ServerSession.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using test::idOf;
using test::ScriptedServer;

namespace {

// The scripted server sends this text and the test expects it back unchanged, which shows that the
// client displays the server's own words.
const std::string registered = "Account created. An admin will now have to approve it before you can log in.";

// Builds equal values on each call, so a server script can send one copy while the test compares
// against another.
LoginData sampleLoginData()
{
    LoginData data;
    data.sessionId = idOf(0x5a);
    data.playerId = 77;
    data.playerState = { 1, 2, 3 };
    data.blockNames = { "main:air", "main:stone" };
    data.timeOfDay = 4321;
    data.beltViews = { 0, 0, 0, 0 };
    return data;
}

std::vector<uint8_t> encoded(const LoginData& data)
{
    std::vector<uint8_t> bytes;
    encodeLoginData(data, bytes);
    return bytes;
}

// The saved-login table starts empty in a working directory of the test's own.
struct ServerLoginTest : ::testing::Test {
    // Declared before inDir, whose initializer reads dir.path(). Members are destroyed in reverse
    // order, so inDir goes while the directory object still exists.
    TempDir dir;
    ScopedWorkingDirectory inDir { dir.path() };

    // Runs once the members are built, so the table is read from the new directory. The table is
    // reached through free functions and outlives a test; without this load, entries of an earlier
    // test would still be in it.
    void SetUp() override
    {
        CaptureStdout quiet;
        initServerSessionTable();
    }
    // The table as "servers.dat" holds it, loaded anew.
    std::vector<ServerSession> savedOnDisk()
    {
        // Loading replaces the table in memory, so an entry that was never written to the file is
        // missing from the result. Callers also use this as a way to reset the table.
        CaptureStdout quiet;
        initServerSessionTable();
        return getServerSessions();
    }
};

// The limit holds for each wait, not for the login as a whole. The authenticator is a local, so it
// lives just until logInToServer returns.
LoginOutcome logIn(const std::string& address, std::chrono::milliseconds perWait = 5000ms)
{
    PasswordAuthenticator authenticator("alice", "secret");
    return logInToServer(address, authenticator, perWait);
}

} // namespace

TEST_F(ServerLoginTest, EveryRefusalOfALoginHasItsText)
{
    struct Case {
        uint8_t status;
        std::string text;
    };
    // Statuses 2 and 4 are absent because they do not end in a plain failure: 2 grants the login
    // and 4 reports an expired session, and each has its own test. Status 8 is an answer to a
    // registration, so a login must not recognize it.
    const Case cases[] = {
        { 0, "Unrecognized greeting code: 0" },
        { 1, "Login failed." },
        { 3, "Incompatible server.\nYour version: 0.0.14\nServer version: 0.0.13" },
        { 5, "Wrong username or password." },
        { 6, "You are banned from this server." },
        { 7, "Your account is awaiting approval from an admin." },
        { 8, "Unrecognized greeting code: 8" },
        { 200, "Unrecognized greeting code: 200" },
    };
    for (const Case& c : cases) {
        // The script fills both buffers through references, so they are declared before the server
        // and outlive it.
        std::array<char, greetingSize> greeting {};
        std::vector<uint8_t> request;
        ScriptedServer server([&](int socket) {
            greeting = test::readGreeting(socket);
            request = test::readLoginRequest(socket);
            // The version goes out with each status, but only the text for status 3 may show it.
            test::writeReply(socket, c.status, Version { 0, 0, 13 });
        });
        const LoginOutcome outcome = logIn(server.address());
        EXPECT_EQ(outcome.kind, LoginOutcome::Kind::Failed) << int(c.status);
        EXPECT_EQ(outcome.message, c.text);
        // A refused login hands no descriptor to the caller, so there is nothing to close here.
        EXPECT_EQ(outcome.connection.socket, -1);
        EXPECT_EQ(greeting, makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(GreetingKind::Login)));
        // 14 bytes: 2 + 1 ahead of the texts, then 5 for "alice" and 6 for "secret". Changing the
        // credentials in logIn changes this sum.
        EXPECT_EQ(request.size(), 2u + 1 + 5 + 6) << int(c.status);
    }
    // None of the refusals may leave an entry behind, not even in memory.
    EXPECT_TRUE(getServerSessions().empty());
}

TEST_F(ServerLoginTest, AServerThatRefusesTheVersionBeforeReadingTheRequestIsUnderstood)
{
    // The server closes with the request unread, which resets the connection: the client's last
    // writes may fail after the refusal has arrived. Repeated, so that both orders occur.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ScriptedServer login([](int socket) {
            test::readGreeting(socket);
            test::writeReply(socket, 3, Version { 0, 0, 13 });
        });
        EXPECT_EQ(logIn(login.address()).message, "Incompatible server.\nYour version: 0.0.14\nServer version: 0.0.13")
            << attempt;
        ScriptedServer registration([](int socket) {
            test::readGreeting(socket);
            // Newer than the client's 0.0.14, where the login above met an older 0.0.13: a
            // difference in either direction is refused with the same wording.
            test::writeReply(socket, 3, Version { 0, 0, 15 });
        });
        // The password stays under the limit of 255 bytes, so the request really is sent, and it
        // leaves over 200 bytes unread at the server.
        EXPECT_EQ(registerOnServer(registration.address(), "carol", std::string(200, 'p'), 5000ms),
            "Incompatible server.\nYour version: 0.0.14\nServer version: 0.0.15")
            << attempt;
        ScriptedServer foreign([](int socket) {
            test::readGreeting(socket);
            // Eight bytes, as many as the client's own greeting has, so the reply is judged by its
            // content instead of ending as "Server disconnected."
            test::writeBytes(socket, { 'H', 'T', 'T', 'P', '/', '1', '.', '1' });
        });
        EXPECT_EQ(logIn(foreign.address()).message, "Invalid server greeting.") << attempt;
    }
}

TEST_F(ServerLoginTest, AnExpiredSessionSendsTheUserBackToThePassword)
{
    ScriptedServer server([](int socket) {
        test::readGreeting(socket);
        test::readLoginRequest(socket);
        test::writeReply(socket, 4);
    });
    // The script never compares the session ID, so any value does; the reply of 4 alone decides
    // the outcome.
    SessionAuthenticator authenticator("alice", idOf(9));
    const LoginOutcome outcome = logInToServer(server.address(), authenticator, 5000ms);
    EXPECT_EQ(outcome.kind, LoginOutcome::Kind::SessionExpired);
    EXPECT_EQ(outcome.message, "Session expired. Please enter your password.");
    // The name survives the failure, so the caller can ask for the password of the same user.
    EXPECT_EQ(outcome.connection.userName, "alice");
}

TEST_F(ServerLoginTest, ServersThatBreakOffOrSpeakAnotherProtocolAreNamed)
{
    struct Case {
        const char* what;
        ScriptedServer::Script script;
        std::string text;
        // The client's wait for each read: the silent server is given up after one; for the
        // others it only guards against a hang, so that a slow host changes no verdict.
        std::chrono::milliseconds perWait;
    };
    // The silent script keeps its side open for up to 5000 ms while the client waits only 100 ms,
    // so that login ends by the client's timeout and not by a close. Both endings give the same
    // text.
    const Case cases[] = {
        { "closed before the reply", [](int socket) { test::readGreeting(socket); }, "Server disconnected.", 5000ms },
        { "silent", [](int socket) { test::peerClosed(socket, 5000ms); }, "Server disconnected.", 100ms },
        { "another protocol",
            [](int socket) {
                test::readGreeting(socket);
                test::writeBytes(socket, { 'H', 'T', 'T', 'P', '/', '1', '.', '1' });
            },
            "Invalid server greeting.", 5000ms },
    };
    for (const Case& c : cases) {
        ScriptedServer server(c.script);
        const LoginOutcome outcome = logIn(server.address(), c.perWait);
        EXPECT_EQ(outcome.kind, LoginOutcome::Kind::Failed) << c.what;
        EXPECT_EQ(outcome.message, c.text) << c.what;
    }

    // Binding a listener yields a port that was free a moment ago. The listener is gone at the end
    // of the block, so the connection attempt finds nobody there; the port number is kept outside
    // the block for that attempt.
    uint16_t port = 0;
    {
        const test::Listener closed("127.0.0.1");
        port = closed.getPort();
    }
    EXPECT_EQ(logIn("127.0.0.1:" + std::to_string(port)).message, "Connection failed.");
}

TEST_F(ServerLoginTest, AGrantedLoginHandsOverTheOpenSocketAndSavesTheSession)
{
    ScriptedServer server([](int socket) {
        test::readGreeting(socket);
        test::readLoginRequest(socket);
        test::writeReply(socket, 2);
        test::writeBytes(socket, encoded(sampleLoginData()));
        // These bytes follow the login data directly. A client that read past the end of the login
        // data would swallow them, and the read further down would not find them.
        test::writeBytes(socket, { 'o', 'k' });
        // Holds the connection open until the client closes it; if the script returned here, the
        // socket could already be at its end when the test checks it.
        test::peerClosed(socket, 5000ms);
    });
    LoginOutcome outcome = logIn(server.address());
    ASSERT_EQ(outcome.kind, LoginOutcome::Kind::LoggedIn) << outcome.message;
    // On success the socket belongs to the caller, which is why the test closes it itself.
    const RemoteWorld::ConnectionData& connection = outcome.connection;
    EXPECT_EQ(connection.userName, "alice");
    const LoginData expected = sampleLoginData();
    EXPECT_EQ(connection.login.sessionId, expected.sessionId);
    EXPECT_EQ(connection.login.playerId, expected.playerId);
    EXPECT_EQ(connection.login.playerState, expected.playerState);
    EXPECT_EQ(connection.login.blockNames, expected.blockNames);
    EXPECT_EQ(connection.login.timeOfDay, expected.timeOfDay);
    EXPECT_EQ(connection.login.beltViews, expected.beltViews);

    // The socket is still open and reads on from where the login data ended.
    ASSERT_GE(connection.socket, 0);
    std::array<char, 2> next {};
    EXPECT_TRUE(readSocket(connection.socket, next.data(), 2, SocketWait { 5000ms }));
    EXPECT_EQ(std::string(next.data(), 2), "ok");
    ::close(connection.socket);

    const auto saved = savedOnDisk();
    ASSERT_EQ(saved.size(), 1u);
    // The label joins the user name and the full address, port included, so the same user on two
    // servers gets two entries.
    EXPECT_EQ(saved[0].getLabel(), "alice@" + server.address());
    EXPECT_EQ(saved[0].sessionId, expected.sessionId);
}

TEST_F(ServerLoginTest, TheSessionIsSavedEvenWhenTheRestOfTheLoginDataNeverComes)
{
    const std::vector<uint8_t> all = encoded(sampleLoginData());
    // The cuts run from 32 bytes, which must already be enough for the session ID to be saved, to
    // a single byte short of the whole. The login fails each time, yet the session has to be kept.
    for (const size_t sent : { size_t(32), size_t(45), all.size() - 1 }) {
        ScriptedServer server([&](int socket) {
            test::readGreeting(socket);
            test::readLoginRequest(socket);
            test::writeReply(socket, 2);
            test::writeBytes(socket, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(sent)));
            // The rest never comes: the server ends its side, so that the client's verdict does
            // not hang on how soon a read wait runs out on a slow host.
            ::shutdown(socket, SHUT_WR);
            test::peerClosed(socket, 5000ms);
        });
        const LoginOutcome outcome = logIn(server.address());
        EXPECT_EQ(outcome.kind, LoginOutcome::Kind::Failed) << sent;
        EXPECT_EQ(outcome.message, "Server disconnected.") << sent;
        // Looks in the table in memory first; savedOnDisk below then replaces it with what the
        // file holds.
        EXPECT_EQ(getLastKnownSessionID(server.address(), "alice"), sampleLoginData().sessionId) << sent;
        const auto saved = savedOnDisk();
        ASSERT_EQ(saved.size(), 1u) << sent;
        EXPECT_EQ(saved[0].sessionId, sampleLoginData().sessionId) << sent;
        // Deleting the file and loading again empties the table for the next round. Otherwise the
        // entry of this round would still be there, and the check for exactly one entry could fail
        // or be met by the old one.
        std::filesystem::remove(dir / "servers.dat");
        savedOnDisk();
    }
}

namespace {
// A registration server that reads the whole request and answers with the status and message.
struct RegistrationScript {
    uint8_t status;
    // Sent as it stands after the reply, so a case can give a whole message, a broken one or
    // nothing.
    std::vector<uint8_t> after;
    // Filled by the script with the greeting, the two length bytes and the texts, in the order
    // they arrive.
    std::vector<uint8_t> request;

    ScriptedServer::Script script()
    {
        // The script captures this, so the object must stay in place and outlive the server that
        // runs it. Both uses declare it before the server.
        return [this](int socket) {
            const auto greeting = test::readGreeting(socket);
            request.assign(greeting.begin(), greeting.end());
            std::array<uint8_t, 2> lengths {};
            readSocket(socket, reinterpret_cast<char*>(lengths.data()), 2, SocketWait { 5000ms });
            request.insert(request.end(), lengths.begin(), lengths.end());
            // The two bytes are added as int, so the sum can reach 510 without wrapping. For
            // "carol" and "pw" it is 5 + 2 = 7.
            std::vector<uint8_t> texts(lengths[0] + lengths[1]);
            readSocket(socket, reinterpret_cast<char*>(texts.data()), static_cast<uint32_t>(texts.size()),
                SocketWait { 5000ms });
            request.insert(request.end(), texts.begin(), texts.end());
            test::writeReply(socket, status, Version { 0, 0, 13 });
            test::writeBytes(socket, after);
        };
    }
};

// Puts one length byte before the text, so the text may have at most 255 bytes; a longer one would
// be announced with a wrapped length.
std::vector<uint8_t> messageBytes(const std::string& text)
{
    std::vector<uint8_t> bytes { static_cast<uint8_t>(text.size()) };
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}
} // namespace

TEST_F(ServerLoginTest, RegistrationShowsTheServersAnswerAndSavesACreatedAccount)
{
    RegistrationScript created { 8, messageBytes(registered), {} };
    {
        ScriptedServer server(created.script());
        EXPECT_EQ(registerOnServer(server.address(), "carol", "pw"), registered);
        const auto saved = savedOnDisk();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].getLabel(), "carol@" + server.address());
        // The reply to a registration carries a message but no session, so the entry is saved with
        // a default session ID until a login brings one.
        EXPECT_EQ(saved[0].sessionId, UserDB::SessionID {});
    }
    // The greeting takes the first eight bytes, with version 0, 0, 14 and kind 2. Then come both
    // lengths, 5 and 2, and only after them the two texts, with nothing between them.
    std::vector<uint8_t> request { 'Q', 'R', 'T', 'D', 0, 0, 14, 2, 5, 2, 'c', 'a', 'r', 'o', 'l', 'p', 'w' };
    EXPECT_EQ(created.request, request);

    // Index 0 holds the length 7 and the letters start at 1, so index 4 is the "u" of "Refused".
    // With a 0 there, the text shown must stop after "Ref" although the length still says 7.
    std::vector<uint8_t> cut = messageBytes("Refused");
    cut[4] = 0;
    struct Case {
        const char* what;
        uint8_t status;
        std::vector<uint8_t> after;
        std::string text;
    };
    // Status 2 grants a login but means nothing to a registration. The message that never comes
    // announces 20 bytes and delivers one.
    const Case cases[] = {
        { "refused", 9, messageBytes("Registration is closed."), "Registration is closed." },
        { "cut at a 0 byte", 9, cut, "Ref" },
        { "another version", 3, {}, "Incompatible server.\nYour version: 0.0.14\nServer version: 0.0.13" },
        { "a login status", 2, {}, "Unrecognized greeting code: 2" },
        { "the message never comes", 9, { 20, 'x' }, "Server disconnected." },
        { "the length never comes", 8, {}, "Server disconnected." },
    };
    for (const Case& c : cases) {
        RegistrationScript script { c.status, c.after, {} };
        ScriptedServer server(script.script());
        // The server closes once its script ends, so the wait for each read only guards against a
        // hang.
        EXPECT_EQ(registerOnServer(server.address(), "dave", "pw", 5000ms), c.text) << c.what;
    }
    // Only carol's entry remains. Dave's last case was answered with 8, the status of a created
    // account, but its message never came, so the status alone does not save an account.
    EXPECT_EQ(savedOnDisk().size(), 1u);
}

TEST_F(ServerLoginTest, RegistrationRefusesTextsItsLengthBytesCannotAnnounce)
{
    // 256 is the first length that one byte cannot hold. The length is refused before any
    // connection result can show: nothing is set up to listen at this address, yet the text is not
    // "Connection failed."
    EXPECT_EQ(registerOnServer("127.0.0.1:1", std::string(256, 'n'), "pw"),
        "The user name and the password may be at most 255 bytes long.");
    // Cut to one byte, 300 would be announced as 44, so the password needs the same check as the
    // name.
    EXPECT_EQ(registerOnServer("127.0.0.1:1", "name", std::string(300, 'p')),
        "The user name and the password may be at most 255 bytes long.");
}

} // namespace quarrytide
