#include "net/Handshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/GreetingWaiter.h"
#include "net/LoginData.h"
#include "net/LoopbackSockets.h"
#include "net/TestHashCost.h"
#include "storage/AtomicDataStore.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "support/TimedLatch.h"

namespace quarrytide {

using namespace std::chrono_literals;
using test::Listener;

namespace {

// A server's handshake side on loopback, with a world-thread stand-in that answers a granted login
// with status 2 and login data, as the dedicated server does.
struct HandshakeFixture : ::testing::Test {
    TempDir dir;
    std::string path = (dir / "users.db").string();
    std::unique_ptr<UserDB> db;
    Listener listener { "127.0.0.1" };
    std::shared_ptr<HandshakeContext> context;
    std::mutex grantedMutex;
    std::vector<AuthResult> granted;
    std::vector<int> clients;

    void SetUp() override
    {
        ASSERT_TRUE(AtomicDataStore::create(path));
        openDatabase(testCost);
    }
    // A database on the file at the given cost, and a context serving it.
    void openDatabase(PasswordHash::Cost cost)
    {
        db.reset();
        db = std::make_unique<UserDB>(path, cost);
        ASSERT_EQ(errorText(db->open()), "");
        db->setRegistrationPolicy({ true, true });
        context = std::make_shared<HandshakeContext>(*db);
        context->motto = [] { return std::string("Quarry motto"); };
        context->perWait = 5000ms;
        context->onLoginGranted = [this](int socket, AuthResult result) {
            LoginData data;
            data.sessionId = result.sessionId;
            data.playerId = 77;
            data.playerState = { 1, 2, 3 };
            data.blockNames = { "main:air", "main:stone" };
            data.timeOfDay = 1200;
            data.beltViews = { 0, 0, 0, 0 };
            const auto reply = makeGreeting(Version::ofThisBuild, uint8_t(GreetingStatus::LoginAccepted));
            std::vector<uint8_t> bytes(reply.begin(), reply.end());
            encodeLoginData(data, bytes);
            {
                std::lock_guard lock(grantedMutex);
                granted.push_back(std::move(result));
            }
            writeSocket(socket, reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
            close(socket);
        };
    }
    void TearDown() override
    {
        for (int client : clients)
            close(client);
        EXPECT_TRUE(waitUntil([&] { return context->slots.running() == 0; }));
    }

    // A client connection through the given listener whose server end runs a handshake; the
    // caller closes it.
    int connectThrough(const Listener& through)
    {
        const Result<int> connected = connectSocket(through.connectText(), 5000ms);
        EXPECT_TRUE(connected) << errorText(connected);
        const int client = connected ? *connected : -1;
        const int server = through.acceptOne();
        EXPECT_GE(server, 0);
        startHandshake(server, context);
        return client;
    }
    // The same from 127.0.0.1, closed at the end of the test.
    int connectClient(const Listener* through = nullptr)
    {
        const int client = connectThrough(through ? *through : listener);
        clients.push_back(client);
        return client;
    }
    int greet(GreetingKind kind, Version version = Version::ofThisBuild, const Listener* through = nullptr)
    {
        const int client = connectClient(through);
        const auto greeting = makeGreeting(version, uint8_t(kind));
        EXPECT_TRUE(writeSocket(client, greeting.data(), greetingSize));
        return client;
    }
    void send(int client, const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE(
            writeSocket(client, reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size())));
    }
    // The status byte of the server's reply, after checking its magic and version; -1 when none.
    static int readStatus(int client)
    {
        std::array<char, greetingSize> reply {};
        if (!readSocket(client, reply.data(), greetingSize, SocketWait { 5000ms }))
            return -1;
        const auto expected = makeGreeting(Version::ofThisBuild, 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 7, reply.begin()));
        return static_cast<uint8_t>(reply[7]);
    }
    // The status of a password login request; the connection is read to its end.
    int passwordLogin(const std::string& name, const std::string& password, const Listener* through = nullptr)
    {
        const int client = greet(GreetingKind::Login, Version::ofThisBuild, through);
        PasswordAuthenticator authenticator(name, password);
        EXPECT_TRUE(authenticator.sendGreetingPayload(client));
        const int status = readStatus(client);
        lastWaitSeconds.reset();
        uint32_t seconds = 0;
        if (status == int(GreetingStatus::TryAgainLater)
            && readSocket(client, reinterpret_cast<char*>(&seconds), sizeof seconds, SocketWait { 5000ms }))
            lastWaitSeconds = seconds;
        return status;
    }
    // The wait a TryAgainLater reply of the last password login named.
    std::optional<uint32_t> lastWaitSeconds;
    int sessionLogin(const std::string& name, const UserDB::SessionID& id, const Listener* through = nullptr)
    {
        const int client = greet(GreetingKind::Login, Version::ofThisBuild, through);
        SessionAuthenticator authenticator(name, id);
        EXPECT_TRUE(authenticator.sendGreetingPayload(client));
        return readStatus(client);
    }
    UserDB::SessionID sessionOf(const std::string& name)
    {
        UserDB::User user;
        EXPECT_TRUE(db->getUserInfo(name, user));
        return user.sessionId;
    }
};

std::vector<uint8_t> bytesOf(std::initializer_list<uint8_t> bytes) { return bytes; }
} // namespace

TEST_F(HandshakeFixture, ForeignGreetingsAreClosedWithoutAByte)
{
    const int unknownKind = greet(GreetingKind(3));
    EXPECT_TRUE(test::readUntilClosed(unknownKind).empty());
    const int client = connectClient();
    send(client, bytesOf({ 'X', 'R', 'T', 'D', 0, 0, 14, 0 }));
    EXPECT_TRUE(test::readUntilClosed(client).empty());
}

TEST_F(HandshakeFixture, PingsGetTheMottoWhateverTheirVersion)
{
    struct Case {
        std::string motto;
        std::string field;
    };
    const Case cases[] = {
        { "Quarry motto", std::string("Quarry motto") + std::string(20, '\0') },
        { std::string(32, 'm'), std::string(32, 'm') },
        // Longer than the field: the whole words that fit, then an ellipsis.
        { "Dig deep into the quarry and ride the tide", "Dig deep into the quarry and..." + std::string(1, '\0') },
        { "Dig deep into the quarry and    ride", "Dig deep into the quarry and..." + std::string(1, '\0') },
        // One word longer than the field: cut between characters, never inside one.
        { std::string(40, 'm'), std::string(29, 'm') + "..." },
        { std::string(28, 'x') + "\xC3\xBCyyyy", std::string(28, 'x') + "..." + std::string(1, '\0') },
        { "", std::string(32, '\0') },
    };
    for (const Case& entry : cases) {
        context->motto = [&] { return entry.motto; };
        const int client = greet(GreetingKind::Ping, Version { 9, 9, 9 });
        EXPECT_EQ(readStatus(client), int(GreetingStatus::PingOk));
        const auto rest = test::readUntilClosed(client);
        EXPECT_EQ(std::string(rest.begin(), rest.end()), entry.field);
    }
}

TEST_F(HandshakeFixture, OtherVersionsMayNotLogInOrRegister)
{
    EXPECT_EQ(readStatus(greet(GreetingKind::Login, Version { 0, 0, 13 })), int(GreetingStatus::VersionMismatch));
    EXPECT_EQ(readStatus(greet(GreetingKind::Register, Version { 0, 1, 14 })), int(GreetingStatus::VersionMismatch));
}

TEST_F(HandshakeFixture, RegistrationsAnswerWithTheDatabasesMessageAndAreLogged)
{
    Log::init((dir / "server.log").string());
    int client = greet(GreetingKind::Register);
    // The name holds a 0 byte: the account is the part before it.
    send(client, bytesOf({ 6, 2, 'n', 'e', 'w', 0, 'x', 'y', 'p', 'w' }));
    EXPECT_EQ(readStatus(client), int(GreetingStatus::AccountCreated));
    const std::string created = "Account created and automatically approved. You can now log in.";
    auto rest = test::readUntilClosed(client);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest[0], created.size());
    EXPECT_EQ(std::string(rest.begin() + 1, rest.end()), created);
    UserDB::User user;
    EXPECT_TRUE(db->getUserInfo("new", user));

    client = greet(GreetingKind::Register);
    send(client, bytesOf({ 4, 2, 'b', '\n', 'a', 'd', 'p', 'w' }));
    EXPECT_EQ(readStatus(client), int(GreetingStatus::AccountRefused));
    rest = test::readUntilClosed(client);
    const std::string refused = "This username contains illegal characters! Only digits, letters, and -_ allowed.";
    EXPECT_EQ(std::string(rest.begin() + 1, rest.end()), refused);

    Log::flush();
    const std::string log = readWholeFile(dir / "server.log");
    Log::init("");
    EXPECT_NE(log.find("[INFO] Created account for 'new': " + created + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] Refused account for 'b\\x0aad': " + refused + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw"), std::string::npos) << "no password in the log";
}

// The longest registration a request can announce makes no account that no login could carry.
TEST_F(HandshakeFixture, ARegistrationNoLoginCouldCarryIsRefusedWithItsReason)
{
    const std::string name(255, 'n');
    std::vector<uint8_t> request { 255, 255 };
    request.insert(request.end(), name.begin(), name.end());
    request.insert(request.end(), 255, 'p');
    const int client = greet(GreetingKind::Register);
    send(client, request);
    EXPECT_EQ(readStatus(client), int(GreetingStatus::AccountRefused));
    const auto rest = test::readUntilClosed(client);
    EXPECT_EQ(std::string(rest.begin() + 1, rest.end()), "The user name may be at most 223 bytes long.");
    UserDB::User user;
    EXPECT_FALSE(db->getUserInfo(name, user));
}

TEST_F(HandshakeFixture, SessionLoginsAreCheckedAgainstTheStoredSession)
{
    ASSERT_TRUE(db->createUser("sam", "pw", false).first);
    UserDB::User user;
    ASSERT_TRUE(*db->startSession("sam", "pw", user));

    // The expiry is still good in its own second, and not one second later.
    context->clock = [&] { return user.sessionExpiry; };
    EXPECT_EQ(sessionLogin("sam", user.sessionId), int(GreetingStatus::LoginAccepted));
    context->clock = [&] { return user.sessionExpiry + 1; };
    EXPECT_EQ(sessionLogin("sam", user.sessionId), int(GreetingStatus::SessionInvalid));
    context->clock = [&] { return user.sessionExpiry - 100; };
    UserDB::SessionID other = user.sessionId;
    other.bytes[31] ^= 0x80;
    EXPECT_EQ(sessionLogin("sam", other), int(GreetingStatus::SessionInvalid));
    EXPECT_EQ(sessionLogin("nobody", user.sessionId), int(GreetingStatus::SessionInvalid));
    EXPECT_EQ(sessionLogin("", user.sessionId), int(GreetingStatus::LoginFailed)) << "L = 32";

    std::lock_guard lock(grantedMutex);
    ASSERT_EQ(granted.size(), 1u);
    EXPECT_EQ(granted[0].userName, "sam");
    EXPECT_TRUE(granted[0].sessionId == user.sessionId);
}

TEST_F(HandshakeFixture, PasswordLoginsReportTheAccountState)
{
    ASSERT_TRUE(db->createUser("vic", "right", false).first);
    ASSERT_TRUE(db->grantPermission("vic", UserPermission::Kick));
    EXPECT_EQ(passwordLogin("vic", "wrong"), int(GreetingStatus::WrongCredentials));
    EXPECT_EQ(passwordLogin("nobody", "right"), int(GreetingStatus::WrongCredentials));
    EXPECT_EQ(errorText(db->banUser("vic")), "");
    EXPECT_EQ(passwordLogin("vic", "wrong"), int(GreetingStatus::WrongCredentials));
    EXPECT_EQ(passwordLogin("vic", "right"), int(GreetingStatus::Banned));
    db->setRegistrationPolicy({ true, false });
    ASSERT_TRUE(db->createUser("pat", "pw", false).first);
    EXPECT_EQ(passwordLogin("pat", "pw"), int(GreetingStatus::AwaitingApproval));

    EXPECT_EQ(errorText(db->unbanUser("vic")), "");
    const int client = greet(GreetingKind::Login);
    ASSERT_TRUE(PasswordAuthenticator("vic", "right").sendGreetingPayload(client));
    ASSERT_EQ(readStatus(client), int(GreetingStatus::LoginAccepted));
    LoginData data;
    ASSERT_EQ(errorText(readLoginData(client, data, 1 << 20, SocketWait { 5000ms })), "");
    EXPECT_TRUE(data.sessionId == sessionOf("vic"));
    EXPECT_EQ(data.playerId, 77u);
    EXPECT_EQ(data.playerState, (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(data.blockNames, (std::vector<std::string> { "main:air", "main:stone" }));
    EXPECT_EQ(data.timeOfDay, 1200);
    EXPECT_EQ(data.beltViews.size(), 4u);
    std::lock_guard lock(grantedMutex);
    ASSERT_EQ(granted.size(), 1u);
    EXPECT_EQ(granted[0].permissions.getBits(), uint64_t(1) << 7);
}

TEST_F(HandshakeFixture, MalformedLoginRequestsFail)
{
    ASSERT_TRUE(db->createUser("mal", "pw", false).first);
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
    };
    const Case cases[] = {
        { "password of length 0", { 2, 0 } },
        { "name longer than the whole request", { 2, 3, 3, 'm', 'a', 'l' } },
        { "unknown method", { 7, 1, 0 } },
        { "session without a name", { 1, 32 } },
    };
    for (const Case& entry : cases) {
        const int client = greet(GreetingKind::Login);
        std::vector<uint8_t> request = entry.request;
        if (entry.request[0] == 1)
            request.resize(request.size() + 32, 0);
        send(client, request);
        EXPECT_EQ(readStatus(client), int(GreetingStatus::LoginFailed)) << entry.what;
    }
}

TEST_F(HandshakeFixture, AuthenticatorsRefuseCredentialsTooLongForTheLengthByte)
{
    // A peer that only accepts: no handshake reads and closes the socket while the payload goes out.
    const Result<int> connected = connectSocket(listener.connectText(), 5000ms);
    ASSERT_TRUE(connected) << errorText(connected);
    const int client = connected ? *connected : -1;
    clients.push_back(client);
    const int server = listener.acceptOne();
    ASSERT_GE(server, 0);
    clients.push_back(server);
    EXPECT_FALSE(PasswordAuthenticator(std::string(200, 'n'), std::string(55, 'p')).sendGreetingPayload(client));
    EXPECT_FALSE(SessionAuthenticator(std::string(224, 'n'), {}).sendGreetingPayload(client));
    EXPECT_TRUE(PasswordAuthenticator(std::string(200, 'n'), std::string(54, 'p')).sendGreetingPayload(client));
}

TEST_F(HandshakeFixture, AGoodLoginOnAWeakerRecordIsRehashedAfterItIsHandedOn)
{
    ASSERT_TRUE(db->createUser("wes", "pw", false).first);
    const PasswordHash::Cost stronger { 5, 8, 1 };
    openDatabase(stronger);
    EXPECT_EQ(passwordLogin("wes", "pw"), int(GreetingStatus::LoginAccepted));
    ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 0; }));
    UserDB::User user;
    ASSERT_TRUE(db->getUserInfo("wes", user));
    EXPECT_EQ(user.passwordHash.getCost(), stronger);
    EXPECT_EQ(passwordLogin("wes", "pw"), int(GreetingStatus::LoginAccepted));
}

TEST_F(HandshakeFixture, LoginsLeaveNeitherPasswordNorSessionInTheLog)
{
    Log::init((dir / "server.log").string());
    const std::string password = "Hunter2Secret";
    ASSERT_TRUE(db->createUser("lou", password, false).first);
    EXPECT_EQ(passwordLogin("lou", password), int(GreetingStatus::LoginAccepted));
    const UserDB::SessionID id = sessionOf("lou");
    EXPECT_EQ(sessionLogin("lou", id), int(GreetingStatus::LoginAccepted));
    EXPECT_EQ(passwordLogin("lou", "wrong" + password), int(GreetingStatus::WrongCredentials));
    Log::flush();
    const std::string log = readWholeFile(dir / "server.log");
    Log::init("");
    EXPECT_EQ(log.find(password), std::string::npos);
    std::string hex;
    for (uint8_t byte : id.bytes)
        hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
    EXPECT_EQ(log.find(hex.substr(0, 16)), std::string::npos);
    EXPECT_EQ(log.find(std::string(id.bytes.begin(), id.bytes.begin() + 8)), std::string::npos);
}

TEST_F(HandshakeFixture, ADrippingHandshakeEndsAtItsDeadline)
{
    // A per-wait limit as long as the hang guard: a socket closed before it ran out was closed by
    // the deadline.
    context->perWait = hangGuard;
    context->deadline = 300ms;
    const int client = connectClient();
    const auto start = std::chrono::steady_clock::now();
    const auto greeting = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Ping));
    bool closed = false;
    for (char byte : greeting) {
        // Each byte comes well inside the per-wait limit.
        if (!writeSocket(client, &byte, 1) || test::peerClosed(client, 100ms)) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed || test::peerClosed(client, hangGuard));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, hangGuard);
}

namespace {
// The handshake fixture with a second address: connections through ::1 come from another
// address than those through 127.0.0.1.
struct TwoAddressFixture : HandshakeFixture {
    Listener other { "::1" };

    void SetUp() override
    {
        HandshakeFixture::SetUp();
        if (!other.valid()) {
            GTEST_SKIP() << "::1 is not available here";
        }
    }
};
} // namespace

// Idle sockets from one address (never sending a greeting) take only that address's few slots;
// the other slots serve everybody else. Where one address holds every slot with such sockets, a
// newcomer from another address takes the slot of the oldest of them: the limit in all still holds.
TEST_F(TwoAddressFixture, IdleSocketsFromOneAddressLeaveTheSlotsToEveryoneElse)
{
    ASSERT_TRUE(db->createUser("olga", "pw", false).first);
    struct Case {
        const char* what;
        int maxPerAddress;
        int idle;
        int holding;
        // Slots the address still holds once the other address has been served.
        int holdingAfter;
    };
    const Case cases[] = {
        { "64 idle sockets from one address", HandshakeContext::defaultMaxPerAddress, 64,
            HandshakeContext::defaultMaxPerAddress, HandshakeContext::defaultMaxPerAddress },
        { "as many idle sockets as there are slots, with no limit per address", 1000,
            HandshakeContext::defaultMaxConcurrent, HandshakeContext::defaultMaxConcurrent,
            HandshakeContext::defaultMaxConcurrent - 1 },
    };
    for (const Case& entry : cases) {
        context->maxPerAddress = entry.maxPerAddress;
        std::vector<int> idle;
        for (int index = 0; index < entry.idle; ++index)
            idle.push_back(connectThrough(listener));
        EXPECT_TRUE(waitUntil([&] { return context->slots.running() == entry.holding; })) << entry.what;
        // The sockets past the slots are closed; once they are, no other is.
        const auto closedCount = [&] {
            int closed = 0;
            for (int client : idle)
                closed += test::peerClosed(client, 0ms) ? 1 : 0;
            return closed;
        };
        EXPECT_TRUE(waitUntil([&] { return closedCount() >= entry.idle - entry.holding; })) << entry.what;
        EXPECT_EQ(closedCount(), entry.idle - entry.holding) << entry.what;
        const int ping = greet(GreetingKind::Ping, Version::ofThisBuild, &other);
        EXPECT_EQ(readStatus(ping), int(GreetingStatus::PingOk)) << entry.what;
        // The ping's slot is free again once its socket is closed.
        test::readUntilClosed(ping);
        EXPECT_EQ(passwordLogin("olga", "pw", &other), int(GreetingStatus::LoginAccepted)) << entry.what;
        EXPECT_LE(context->slots.running(), HandshakeContext::defaultMaxConcurrent) << entry.what;
        EXPECT_EQ(context->slots.runningFrom("127.0.0.1"), entry.holdingAfter) << entry.what;
        if (entry.holdingAfter < entry.holding) {
            EXPECT_TRUE(test::peerClosed(idle.front(), hangGuard)) << "the oldest idle socket made room";
        }
        for (int client : idle)
            close(client);
        EXPECT_TRUE(waitUntil([&] { return context->slots.running() == 0; })) << entry.what;
    }
}

// When every slot is taken, a newcomer takes the slot of the oldest handshake still reading its
// request, whichever address holds it and however many it holds: many addresses with one
// half-open handshake each cannot keep a new one out. A handshake that has its request is never
// cut, and the newcomer's own address still has its limit.
TEST(HandshakeSlots, ANewcomerTakesTheSlotOfTheOldestHandshakeStillReading)
{
    struct Held {
        std::string address;
        // The handshake has read its request and is answering.
        bool answering = false;
        // It started with its whole request and hashes a password.
        bool hashing = false;
    };
    struct Case {
        const char* what;
        std::vector<Held> held;
        std::string newcomer;
        // The index in held of the handshake cut; -1 when none is, -2 when the newcomer is refused.
        int cut;
        HandshakeSlots::Work newcomerWork = HandshakeSlots::Work::Reading;
    };
    const HandshakeSlots::Limits limits { 4, 2, 1 };
    const Case cases[] = {
        { "one handshake from each address", { { "a" }, { "b" }, { "c" }, { "d" } }, "e", 0 },
        { "the oldest answering", { { "a", true }, { "b" }, { "c" }, { "d" } }, "e", 1 },
        { "the big holder younger than another's handshake", { { "a" }, { "b" }, { "b" }, { "c" } }, "e", 0 },
        { "from an address that holds one of them", { { "a" }, { "b" }, { "c" }, { "d" } }, "d", 0 },
        { "every one answering", { { "a", true }, { "b", true }, { "c", true }, { "d", true } }, "e", -2 },
        { "the newcomer's address at its own limit", { { "a" }, { "b" }, { "e" }, { "e" } }, "e", -2 },
        { "a free slot", { { "a" }, { "b" }, { "c" } }, "e", -1 },
        { "a hashing newcomer with every hashing slot taken", { { "a", false, true }, { "b" } }, "e", -2,
            HandshakeSlots::Work::Hashing },
        { "a hashing newcomer with its hashing slot free", { { "a" }, { "b" }, { "c" }, { "d" } }, "e", 0,
            HandshakeSlots::Work::Hashing },
        { "an answering newcomer with every hashing slot taken", { { "a", false, true }, { "b" } }, "e", -1,
            HandshakeSlots::Work::Answering },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        HandshakeSlots slots;
        std::vector<HandshakeSlots::Ticket> tickets;
        // The sockets are real, so that a cut shuts one down as it would a peer's.
        std::vector<test::SocketPair> pairs(entry.held.size() + 1);
        Listener listener("127.0.0.1");
        for (size_t index = 0; index < entry.held.size(); ++index) {
            ASSERT_TRUE(pairs[index].connect(listener));
            const Held& held = entry.held[index];
            const auto ticket = slots.tryTake(held.address, pairs[index].server, limits,
                held.hashing ? HandshakeSlots::Work::Hashing : HandshakeSlots::Work::Reading);
            ASSERT_TRUE(ticket);
            tickets.push_back(*ticket);
        }
        for (size_t index = 0; index < entry.held.size(); ++index) {
            if (entry.held[index].answering) {
                EXPECT_TRUE(slots.finishRequest(tickets[index]));
            }
        }
        ASSERT_TRUE(pairs.back().connect(listener));
        const auto newcomer = slots.tryTake(entry.newcomer, pairs.back().server, limits, entry.newcomerWork);
        EXPECT_EQ(newcomer.has_value(), entry.cut != -2);
        EXPECT_EQ(slots.getCuts(), entry.cut >= 0 ? 1 : 0);
        EXPECT_LE(slots.running(), limits.total);
        EXPECT_LE(slots.runningHashes(), limits.hashing);
        for (size_t index = 0; index < entry.held.size(); ++index) {
            const bool cut = int(index) == entry.cut;
            EXPECT_EQ(test::peerClosed(pairs[index].client, cut ? hangGuard : 0ms), cut) << "handshake " << index;
            if (!entry.held[index].answering && !entry.held[index].hashing) {
                EXPECT_EQ(slots.finishRequest(tickets[index]), !cut) << "handshake " << index;
            }
            slots.give(tickets[index]);
        }
        if (newcomer)
            slots.give(*newcomer);
        EXPECT_EQ(slots.running(), 0);
        EXPECT_EQ(slots.runningHashes(), 0);
    }
}

// Handshakes that have their greeting but never send their request hold their slots only until
// the request's limit; until then, another address is still served by taking the slot of the
// oldest of them. Its socket is closed without an answer.
TEST_F(TwoAddressFixture, GreetingOnlyHandshakesGiveWayAndGiveTheirSlotsUp)
{
    ASSERT_TRUE(db->createUser("rita", "pw", false).first);
    context->maxConcurrent = 4;
    context->requestDeadline = std::chrono::minutes(10);
    std::vector<int> halfOpen;
    for (int index = 0; index < 4; ++index)
        halfOpen.push_back(greet(index % 2 == 0 ? GreetingKind::Login : GreetingKind::Register));
    ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 4; }, 5000ms));

    const int ping = greet(GreetingKind::Ping, Version::ofThisBuild, &other);
    EXPECT_EQ(readStatus(ping), int(GreetingStatus::PingOk));
    test::readUntilClosed(ping);
    EXPECT_EQ(passwordLogin("rita", "pw", &other), int(GreetingStatus::LoginAccepted));
    EXPECT_EQ(context->slots.getCuts(), 1) << "the login found the ping's slot free again";
    EXPECT_TRUE(test::readUntilClosed(halfOpen.front()).empty()) << "the oldest was cut without an answer";
    EXPECT_FALSE(test::peerClosed(halfOpen.back(), 10ms));
    EXPECT_EQ(context->slots.runningFrom("127.0.0.1"), 3);
    // The next newcomer takes the slot of the next oldest, whatever its address holds.
    ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 3; }, 5000ms)) << "the login's slot is free";
    const int otherHalfOpen = greet(GreetingKind::Login, Version::ofThisBuild, &other);
    ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 4; }, 5000ms));
    EXPECT_EQ(readStatus(greet(GreetingKind::Ping)), int(GreetingStatus::PingOk));
    EXPECT_EQ(context->slots.getCuts(), 2);
    EXPECT_TRUE(test::readUntilClosed(halfOpen[1]).empty());
    EXPECT_FALSE(test::peerClosed(otherHalfOpen, 10ms));

    close(otherHalfOpen);
    for (int client : halfOpen)
        close(client);
    ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 0; }, 5000ms));
    context->requestDeadline = 300ms;
    const int late = greet(GreetingKind::Login);
    EXPECT_TRUE(test::readUntilClosed(late).empty()) << "a request that never comes ends the handshake unanswered";
    EXPECT_TRUE(waitUntil([&] { return context->slots.running() == 0; }, 5000ms));
}

// The greeting has a short limit of its own; the request has the request's limit from the start.
TEST_F(HandshakeFixture, TheGreetingHasAShortLimitOfItsOwn)
{
    ASSERT_TRUE(db->createUser("gus", "pw", false).first);
    context->greetingDeadline = 300ms;
    // The handshake's own limits as long as the hang guard: a socket closed before it ran out was
    // closed by the greeting's limit.
    context->perWait = hangGuard;
    context->deadline = hangGuard;
    struct Case {
        const char* what;
        bool greets;
        // The status of the login, or -1 when the socket is closed without a reply.
        int status;
    };
    const Case cases[] = {
        { "a socket that sends nothing", false, -1 },
        { "a login whose request comes after the greeting's limit", true, int(GreetingStatus::LoginAccepted) },
    };
    for (const Case& entry : cases) {
        const auto start = std::chrono::steady_clock::now();
        const int client = connectClient();
        if (entry.greets) {
            const auto greeting = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Login));
            ASSERT_TRUE(writeSocket(client, greeting.data(), greetingSize));
        }
        std::this_thread::sleep_for(600ms);
        if (entry.greets) {
            EXPECT_TRUE(PasswordAuthenticator("gus", "pw").sendGreetingPayload(client)) << entry.what;
        }
        EXPECT_EQ(readStatus(client), entry.status) << entry.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, hangGuard) << entry.what;
    }
}

// Failed password logins hold back the account from the address they came from, and that
// address: during the wait no password is checked (no hash runs) and the reply names the wait;
// the account's owner elsewhere and session logins go on.
TEST_F(TwoAddressFixture, RepeatedFailedLoginsBackOffPerAccountAndAddressAndPerAddress)
{
    const LoginBackoff::Policy policy { 2, std::chrono::minutes(10), std::chrono::minutes(10), std::chrono::minutes(30),
        100 };
    context->accountBackoff.setPolicy(policy);
    context->addressBackoff.setPolicy(policy);
    ASSERT_TRUE(db->createUser("vic", "right", false).first);
    ASSERT_TRUE(db->createUser("ada", "right", false).first);
    UserDB::User session;
    ASSERT_TRUE(*db->startSession("ada", "right", session));
    CaptureStdout capture;
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(passwordLogin("vic", "wrong"), int(GreetingStatus::WrongCredentials));
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[WARN] Repeated failed logins of account 'vic' from 127.0.0.1: its next login from there is "
                       "checked after 600 s."),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[WARN] Repeated failed logins from 127.0.0.1: its next login is checked after 600 s."),
        std::string::npos)
        << log;

    struct Case {
        const char* what;
        const char* name;
        bool fromOther;
        int status;
    };
    const Case cases[] = {
        { "the account from its address", "vic", false, int(GreetingStatus::TryAgainLater) },
        { "the account from another address", "vic", true, int(GreetingStatus::LoginAccepted) },
        { "another account from the address", "ada", false, int(GreetingStatus::TryAgainLater) },
        { "another account from another address", "ada", true, int(GreetingStatus::LoginAccepted) },
    };
    for (const Case& entry : cases) {
        const uint64_t hashes = db->getHashesStarted();
        EXPECT_EQ(passwordLogin(entry.name, "right", entry.fromOther ? &other : nullptr), entry.status) << entry.what;
        const bool checked = entry.status != int(GreetingStatus::TryAgainLater);
        EXPECT_EQ(db->getHashesStarted(), hashes + (checked ? 1 : 0)) << entry.what;
        if (!checked) {
            ASSERT_TRUE(lastWaitSeconds) << entry.what;
            EXPECT_GT(*lastWaitSeconds, 500u) << entry.what;
            EXPECT_LE(*lastWaitSeconds, 600u) << entry.what;
        }
    }
    EXPECT_EQ(sessionLogin("ada", sessionOf("ada")), int(GreetingStatus::LoginAccepted))
        << "a session needs no password";
    EXPECT_EQ(tryAgainLaterText(600), "Too many failed logins. Please wait 600 seconds before trying again.");
}

// An account state this build does not know refuses both kinds of login, each with a log line.
TEST_F(HandshakeFixture, AnUnknownAccountStateRefusesTheLoginAndIsLogged)
{
    ASSERT_TRUE(db->createUser("sue", "pw", false).first);
    UserDB::User user;
    ASSERT_TRUE(*db->startSession("sue", "pw", user));
    user.state = static_cast<UserState>(9);
    const auto encoded = user.encode();
    db.reset();
    {
        AtomicDataStore store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        ASSERT_EQ(errorText(store.update({ { "sue", std::vector<uint8_t>(encoded.begin(), encoded.end()) } }, 0)), "");
    }
    CaptureStdout capture;
    openDatabase(testCost);
    EXPECT_EQ(sessionLogin("sue", user.sessionId), int(GreetingStatus::SessionInvalid));
    EXPECT_EQ(passwordLogin("sue", "pw"), int(GreetingStatus::WrongCredentials));
    const std::string log = capture.finish();
    EXPECT_NE(
        log.find(
            "[ERROR] The session login of account 'sue' is refused: its record is damaged (unknown account state 9)."),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find("[ERROR] The login of account 'sue' is refused: its record is damaged (unknown account state 9)."),
        std::string::npos)
        << log;
}

TEST(LoginData, RefusesLengthsOverTheLimitAndUnencodableNames)
{
    Listener listener("127.0.0.1");
    test::SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    LoginData data;
    data.playerState.assign(100, 1);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodeLoginData(data, bytes));
    ASSERT_TRUE(
        writeSocket(pair.server, reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size())));
    LoginData received;
    EXPECT_EQ(errorText(readLoginData(pair.client, received, 99, SocketWait { 2000ms })),
        "The server announced 100 bytes of player state, more than the limit of 99.");
    EXPECT_TRUE(received.playerState.empty());

    LoginData unnamed;
    unnamed.blockNames = { "" };
    EXPECT_FALSE(encodeLoginData(unnamed, bytes));
    unnamed.blockNames = { std::string(256, 'b') };
    EXPECT_FALSE(encodeLoginData(unnamed, bytes));

    // A server that goes away in the middle of the data.
    test::SocketPair cut;
    ASSERT_TRUE(cut.connect(listener));
    ASSERT_TRUE(writeSocket(cut.server, reinterpret_cast<const char*>(bytes.data()), 40));
    close(cut.releaseServer());
    EXPECT_EQ(errorText(readLoginData(cut.client, received, 1 << 20, SocketWait { 2000ms })), "Server disconnected.");
}

} // namespace quarrytide

namespace quarrytide {

namespace {
// Connections whose server ends wait in a GreetingWaiter before any handshake runs.
struct GreetingWaiterFixture : TwoAddressFixture {
    int connectWaiting(GreetingWaiter& waiter, const Listener* through = nullptr)
    {
        const Listener& target = through ? *through : listener;
        const Result<int> connected = connectSocket(target.connectText(), 5000ms);
        EXPECT_TRUE(connected) << errorText(connected);
        const int client = connected ? *connected : -1;
        waiter.add(target.acceptOne());
        clients.push_back(client);
        return client;
    }
    static int pingThrough(int client)
    {
        const auto greeting = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Ping));
        EXPECT_TRUE(writeSocket(client, greeting.data(), greetingSize));
        return readStatus(client);
    }
    // A connection from 127.0.0.<host> whose server end waits in the waiter, or without one runs
    // a handshake that reads its own request; closed at the end of the test.
    int connectFrom(int host, GreetingWaiter* waiter)
    {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl((127u << 24) | uint32_t(host));
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(listener.getPort());
        EXPECT_EQ(bind(client, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0) << host;
        EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0) << host;
        const int server = listener.acceptOne();
        if (waiter)
            waiter->add(server);
        else
            startHandshake(server, context);
        clients.push_back(client);
        return client;
    }
    static void sendLogin(int client, Authenticator&& authenticator)
    {
        const auto greeting = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Login));
        EXPECT_TRUE(writeSocket(client, greeting.data(), greetingSize));
        EXPECT_TRUE(authenticator.sendGreetingPayload(client));
    }
};
} // namespace

// Idle connections hold no handshake: far more of them wait than there are handshake slots,
// the oldest from an address (or, when all are taken, of the address holding the most) make room
// for new ones, and a greeting that comes, even byte by byte, is answered.
TEST_F(GreetingWaiterFixture, IdleConnectionsWaitWithoutAHandshakeAndTheOldestMakeRoom)
{
    context->maxConcurrent = 2;
    context->greetingDeadline = std::chrono::minutes(10);
    GreetingWaiter waiter(context, 10, 6);
    std::vector<int> fromHere;
    for (int index = 0; index < 8; ++index)
        fromHere.push_back(connectWaiting(waiter));
    EXPECT_TRUE(waitUntil([&] { return waiter.getWaiting() == 6; }));
    EXPECT_EQ(context->slots.running(), 0);
    EXPECT_TRUE(test::peerClosed(fromHere[0], 60000ms)) << "the oldest from the address went first";
    EXPECT_TRUE(test::peerClosed(fromHere[1], 60000ms));
    for (int index = 0; index < 5; ++index)
        connectWaiting(waiter, &other);
    EXPECT_TRUE(waitUntil([&] { return waiter.getWaiting() == 10; })) << "ten in all";
    EXPECT_TRUE(test::peerClosed(fromHere[2], 60000ms)) << "the oldest of the address holding the most made room";

    const int dripping = connectWaiting(waiter, &other);
    const auto greeting = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Ping));
    for (const char byte : greeting) {
        ASSERT_TRUE(writeSocket(dripping, &byte, 1));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(readStatus(dripping), int(GreetingStatus::PingOk));
    EXPECT_EQ(pingThrough(fromHere.back()), int(GreetingStatus::PingOk)) << "a waiting connection that greets";
}

// The length of the request a greeting announces, from its head: the whole of it once the head
// has come, the head alone for a login the server refuses unread, nothing for a ping, another
// version or a foreign greeting.
TEST(RequestLength, FollowsTheGreetingAndTheRequestsHead)
{
    const auto own = [](GreetingKind kind) { return makeGreeting(Version::ofThisBuild, uint8_t(kind)); };
    const Version other { uint8_t(Version::ofThisBuild.major + 1), 0, 0 };
    auto foreign = own(GreetingKind::Login);
    foreign[0] = 'X';
    const auto bytes = [](std::initializer_list<uint8_t> list) { return std::string(list.begin(), list.end()); };
    const struct {
        const char* what;
        std::array<char, greetingSize> greeting;
        std::string received;
        std::optional<size_t> length;
    } cases[] = {
        { "a ping", own(GreetingKind::Ping), "", 0 },
        { "a login of another version", makeGreeting(other, uint8_t(GreetingKind::Login)), "", 0 },
        { "a foreign greeting", foreign, "", 0 },
        { "an unknown kind", makeGreeting(Version::ofThisBuild, 9), "", 0 },
        { "a login before its head", own(GreetingKind::Login), "", std::nullopt },
        { "a login with half its head", own(GreetingKind::Login), bytes({ 2 }), std::nullopt },
        { "a password login", own(GreetingKind::Login), bytes({ 2, 12 }), 14 },
        { "a session login", own(GreetingKind::Login), bytes({ 1, 40 }), 42 },
        { "a session login too short for its id", own(GreetingKind::Login), bytes({ 1, 32 }), 2 },
        { "a login of an unknown method", own(GreetingKind::Login), bytes({ 7, 200 }), 2 },
        { "a password login of length 0", own(GreetingKind::Login), bytes({ 2, 0 }), 2 },
        { "the longest password login", own(GreetingKind::Login), bytes({ 2, 255 }), 257 },
        { "a registration before its head", own(GreetingKind::Register), bytes({ 5 }), std::nullopt },
        { "a registration", own(GreetingKind::Register), bytes({ 5, 3, 'a' }), 10 },
        { "the longest registration", own(GreetingKind::Register), bytes({ 255, 255 }), 512 },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(requestLengthAfter(entry.greeting, entry.received), entry.length) << entry.what;
}

// A greeting without its request (or with part of it) holds no handshake: far more such
// connections wait than there are handshake slots, and pings and logins from elsewhere, even one
// whose request drips in byte by byte, are answered; the half-open ones end unanswered at the
// request's limit.
TEST_F(GreetingWaiterFixture, GreetingsWithoutTheirRequestHoldNoHandshakeAndEndAtTheRequestLimit)
{
    ASSERT_TRUE(db->createUser("vera", "pw", false).first);
    context->maxConcurrent = 2;
    context->requestDeadline = std::chrono::minutes(10);
    {
        GreetingWaiter waiter(context, 100, 20);
        std::vector<int> halfOpen;
        for (int index = 0; index < 10; ++index) {
            const int client = connectWaiting(waiter);
            const auto greeting = makeGreeting(
                Version::ofThisBuild, uint8_t(index % 2 == 0 ? GreetingKind::Login : GreetingKind::Register));
            ASSERT_TRUE(writeSocket(client, greeting.data(), greetingSize));
            // Some send the head of their request, or part of the registration after it.
            if (index % 4 == 1) {
                ASSERT_TRUE(writeSocket(client,
                    "\x05\x05"
                    "ab",
                    4));
            }
            halfOpen.push_back(client);
        }
        EXPECT_TRUE(waitUntil([&] { return waiter.getWaiting() == 10; }));
        EXPECT_EQ(context->slots.running(), 0);

        EXPECT_EQ(pingThrough(connectWaiting(waiter, &other)), int(GreetingStatus::PingOk));
        const int login = connectWaiting(waiter, &other);
        const auto greeting = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Login));
        ASSERT_TRUE(writeSocket(login, greeting.data(), greetingSize));
        // A password login: method, length, the name's length, the name and the password.
        for (const char byte : std::string("\x02\x07\x04verapw")) {
            ASSERT_TRUE(writeSocket(login, &byte, 1));
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(readStatus(login), int(GreetingStatus::LoginAccepted));
        EXPECT_EQ(context->slots.getCuts(), 0) << "nothing had to make room";
        for (const int client : halfOpen)
            EXPECT_FALSE(test::peerClosed(client, 0ms));
    }

    // The context's limits are read by the waiter's thread: a shorter one takes a waiter of its own.
    ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 0; }));
    context->requestDeadline = 300ms;
    GreetingWaiter waiter(context);
    const int late = connectWaiting(waiter);
    const auto lateGreeting = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Login));
    ASSERT_TRUE(writeSocket(late, lateGreeting.data(), greetingSize));
    EXPECT_TRUE(test::readUntilClosed(late).empty()) << "a request that never comes ends unanswered";
    EXPECT_EQ(context->slots.getCuts(), 0);
}

TEST_F(GreetingWaiterFixture, AConnectionWithoutAWholeGreetingIsClosedAtItsDeadline)
{
    context->greetingDeadline = 300ms;
    GreetingWaiter waiter(context);
    const int silent = connectWaiting(waiter);
    const int partial = connectWaiting(waiter);
    ASSERT_TRUE(writeSocket(partial, "QRT", 3));
    EXPECT_TRUE(test::peerClosed(silent, 60000ms));
    EXPECT_TRUE(test::peerClosed(partial, 60000ms));
    EXPECT_TRUE(waitUntil([&] { return waiter.getWaiting() == 0; }));
    EXPECT_EQ(context->slots.running(), 0) << "no handshake ever ran";
}

// Answers that need no handshake come from the waiter itself: with no handshake slot at all, a
// ping gets the motto, a login or registration of another version VersionMismatch and a foreign
// greeting nothing, while a login of this version waits for a slot rather than being closed.
TEST_F(GreetingWaiterFixture, PingsAndOtherVersionsAreAnsweredWithoutAHandshake)
{
    context->maxConcurrent = 0;
    GreetingWaiter waiter(context);
    EXPECT_EQ(pingThrough(connectWaiting(waiter)), int(GreetingStatus::PingOk));
    struct Case {
        const char* what;
        std::array<char, greetingSize> greeting;
        int status;
    };
    auto foreign = makeGreeting(Version::ofThisBuild, uint8_t(GreetingKind::Ping));
    foreign[0] = 'X';
    const Version other { 0, 0, 13 };
    const Case cases[] = {
        { "a login of another version", makeGreeting(other, uint8_t(GreetingKind::Login)),
            int(GreetingStatus::VersionMismatch) },
        { "a registration of another version", makeGreeting(other, uint8_t(GreetingKind::Register)),
            int(GreetingStatus::VersionMismatch) },
        { "a foreign greeting", foreign, -1 },
        { "an unknown kind", makeGreeting(Version::ofThisBuild, 3), -1 },
    };
    for (const Case& entry : cases) {
        const int client = connectWaiting(waiter);
        ASSERT_TRUE(writeSocket(client, entry.greeting.data(), greetingSize));
        EXPECT_EQ(readStatus(client), entry.status) << entry.what;
    }
    const int login = connectWaiting(waiter);
    sendLogin(login, SessionAuthenticator("nobody", {}));
    ASSERT_TRUE(waitUntil([&] { return waiter.getQueued() == 1; }));
    EXPECT_FALSE(test::peerClosed(login, 100ms)) << "the login waits for a slot";
    EXPECT_EQ(context->slots.running(), 0);
}

// Whole openings that wait for a slot go in turn when one is given back: first those whose
// address has the fewest handshakes running, then addresses granted a login lately, then those
// without failed logins on record, then the first to come. The slots here are held by session
// logins whose hand-over waits until the test lets it go.
TEST_F(GreetingWaiterFixture, QueuedOpeningsGoInTurn)
{
    std::map<std::string, UserDB::SessionID> sessions;
    for (const char* name : { "holdA", "holdB", "first", "second" }) {
        ASSERT_TRUE(db->createUser(name, "pw", false).first);
        UserDB::User user;
        ASSERT_TRUE(*db->startSession(name, "pw", user));
        sessions[name] = user.sessionId;
    }
    struct Granted {
        std::mutex mutex;
        std::vector<std::string> order;
        std::map<std::string, std::shared_ptr<TimedLatch>> holds;
    };
    auto granted = std::make_shared<Granted>();
    context->onLoginGranted = [granted](int socket, AuthResult result) {
        std::shared_ptr<TimedLatch> hold;
        {
            std::lock_guard lock(granted->mutex);
            granted->order.push_back(result.userName);
            if (const auto found = granted->holds.find(result.userName); found != granted->holds.end())
                hold = found->second;
        }
        if (hold)
            hold->wait();
        close(socket);
    };
    const auto grantedCount = [&] {
        std::lock_guard lock(granted->mutex);
        return granted->order.size();
    };

    enum class Standing { Fresh, Failed, LoggedInLately };
    struct Login {
        int host;
        const char* name;
        Standing standing = Standing::Fresh;
    };
    struct Case {
        const char* what;
        int slots;
        std::vector<Login> holding;
        // In the order they come; "first" and then "second".
        std::vector<Login> queued;
        const char* released;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "an address with a handshake running waits behind one with none", 2, { { 1, "holdA" }, { 2, "holdB" } },
            { { 1, "first" }, { 3, "second" } }, "holdB", { "second", "first" } },
        { "failed logins on record wait behind none", 1, { { 1, "holdA" } },
            { { 2, "first", Standing::Failed }, { 3, "second" } }, "holdA", { "second", "first" } },
        { "a login granted lately goes first", 1, { { 1, "holdA" } },
            { { 2, "first" }, { 3, "second", Standing::LoggedInLately } }, "holdA", { "second", "first" } },
        { "otherwise the first to come", 1, { { 1, "holdA" } }, { { 2, "first" }, { 3, "second" } }, "holdA",
            { "first", "second" } },
    };
    int base = 10;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        {
            std::lock_guard lock(granted->mutex);
            granted->order.clear();
            granted->holds.clear();
            for (const Login& holding : entry.holding)
                granted->holds[holding.name] = std::make_shared<TimedLatch>();
        }
        context->maxConcurrent = entry.slots;
        GreetingWaiter waiter(context);
        for (const Login& holding : entry.holding)
            sendLogin(
                connectFrom(base + holding.host, &waiter), SessionAuthenticator(holding.name, sessions[holding.name]));
        ASSERT_TRUE(waitUntil([&] { return grantedCount() == entry.holding.size(); }));
        const auto now = LoginBackoff::Clock::now();
        for (const Login& queued : entry.queued) {
            const std::string address = formatString("127.0.0.$+", base + queued.host);
            if (queued.standing == Standing::Failed)
                context->addressBackoff.recordFailure(address, now);
            if (queued.standing == Standing::LoggedInLately)
                context->recentLogins.record(address, now);
            sendLogin(
                connectFrom(base + queued.host, &waiter), SessionAuthenticator(queued.name, sessions[queued.name]));
            // Each is queued before the next comes.
            const size_t ahead = &queued - entry.queued.data() + 1;
            ASSERT_TRUE(waitUntil([&] { return waiter.getQueued() == ahead; }));
        }
        const auto release = [&](const std::string& name) {
            std::lock_guard lock(granted->mutex);
            if (!granted->holds[name]->isDone())
                granted->holds[name]->countDown();
        };
        release(entry.released);
        ASSERT_TRUE(waitUntil([&] { return grantedCount() == entry.holding.size() + entry.queued.size(); }));
        for (const Login& holding : entry.holding)
            release(holding.name);
        ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 0; }));
        std::lock_guard lock(granted->mutex);
        EXPECT_EQ(std::vector<std::string>(granted->order.begin() + long(entry.holding.size()), granted->order.end()),
            entry.expected);
        base += 10;
    }
}

// A password login whose peer has gone by the time its turn comes costs no hash, whether it waited
// in the waiter for a hashing slot or in its handshake for the hash itself, and whether its account
// exists or not: while its peer stays, each costs exactly one hash.
TEST_F(GreetingWaiterFixture, ALoginWhosePeerHasGoneCostsNoHash)
{
    ASSERT_TRUE(db->createUser("holder", "pw", false).first);
    ASSERT_TRUE(db->createUser("vic", "right", false).first);
    // The hashes of the logins that hold the hash slots wait until the test lets them go.
    struct HashGate {
        std::mutex mutex;
        std::condition_variable opened;
        int toHold = 0;
        bool open = false;
    };
    auto gate = std::make_shared<HashGate>();
    db->setHashObserver([gate] {
        std::unique_lock lock(gate->mutex);
        if (gate->toHold-- > 0)
            gate->opened.wait_for(lock, hangGuard, [&] { return gate->open; });
    });
    context->maxHashing = 1;
    struct Case {
        const char* what;
        // Waits in the waiter for the one hashing slot, rather than in its handshake for a hash.
        bool inWaiter;
        const char* name;
        bool peerStays;
    };
    const Case cases[] = {
        { "in the waiter, a known account", true, "vic", false },
        { "in the waiter, an unknown account", true, "nobody", false },
        { "in its handshake, a known account", false, "vic", false },
        { "in its handshake, an unknown account", false, "nobody", false },
        { "in the waiter, a known account that stays", true, "vic", true },
        { "in the waiter, an unknown account that stays", true, "nobody", true },
        { "in its handshake, a known account that stays", false, "vic", true },
        { "in its handshake, an unknown account that stays", false, "nobody", true },
    };
    GreetingWaiter waiter(context);
    int host = 10;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // The waiter lets one hashing login run at once; handshakes that read their own request
        // hold both of the database's hash slots.
        const int holders = entry.inWaiter ? 1 : UserDB::maxConcurrentHashes;
        {
            std::lock_guard lock(gate->mutex);
            gate->toHold = holders;
            gate->open = false;
        }
        const uint64_t before = db->getHashesStarted();
        for (int index = 0; index < holders; ++index)
            sendLogin(connectFrom(host++, entry.inWaiter ? &waiter : nullptr), PasswordAuthenticator("holder", "pw"));
        ASSERT_TRUE(waitUntil([&] { return db->runningHashes() == holders; }));
        const int client = connectFrom(host++, entry.inWaiter ? &waiter : nullptr);
        sendLogin(client, PasswordAuthenticator(entry.name, "wrong"));
        if (entry.inWaiter) {
            ASSERT_TRUE(waitUntil([&] { return waiter.getQueued() == 1; }));
        }
        if (!entry.peerStays) {
            close(client);
            clients.erase(std::find(clients.begin(), clients.end(), client));
        }
        if (entry.inWaiter && !entry.peerStays) {
            EXPECT_TRUE(waitUntil([&] { return waiter.getWaiting() == 0; })) << "dropped while it waited";
        }
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
        if (entry.peerStays) {
            EXPECT_EQ(readStatus(client), int(GreetingStatus::WrongCredentials));
        }
        ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 0; }));
        EXPECT_EQ(db->getHashesStarted(), before + uint64_t(holders) + (entry.peerStays ? 1 : 0));
    }
}

// A password login from an address that waits after failed logins waits in the waiter, holding no
// slot, until its wait is over, and is checked then; one whose wait outlasts the request's limit is
// told to try again later at that limit, without a hash.
TEST_F(GreetingWaiterFixture, ALoginThatMustWaitIsHeldWithoutASlot)
{
    ASSERT_TRUE(db->createUser("ada", "right", false).first);
    ASSERT_TRUE(db->createUser("sam", "pw", false).first);
    UserDB::User sam;
    ASSERT_TRUE(*db->startSession("sam", "pw", sam));
    const auto policy = [](std::chrono::milliseconds wait) {
        return LoginBackoff::Policy { 0, wait, wait, std::chrono::minutes(30), 100 };
    };
    int host = 10;
    {
        // With one slot in all, a session login from elsewhere is served while the held one waits.
        context->maxConcurrent = 1;
        context->requestDeadline = std::chrono::minutes(10);
        context->addressBackoff.setPolicy(policy(std::chrono::minutes(10)));
        GreetingWaiter waiter(context);
        context->addressBackoff.recordFailure(formatString("127.0.0.$+", host), LoginBackoff::Clock::now());
        const uint64_t hashes = db->getHashesStarted();
        const int held = connectFrom(host++, &waiter);
        sendLogin(held, PasswordAuthenticator("ada", "right"));
        const int other = connectFrom(host++, &waiter);
        sendLogin(other, SessionAuthenticator("sam", sam.sessionId));
        EXPECT_EQ(readStatus(other), int(GreetingStatus::LoginAccepted));
        char byte = 0;
        EXPECT_EQ(recv(held, &byte, 1, MSG_PEEK | MSG_DONTWAIT), -1) << "the held login has no answer yet";
        close(held);
        clients.erase(std::find(clients.begin(), clients.end(), held));
        EXPECT_TRUE(waitUntil([&] { return waiter.getWaiting() == 0; })) << "a held login whose peer went is dropped";
        EXPECT_EQ(db->getHashesStarted(), hashes);
        ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 0; }));
    }
    context->maxConcurrent = HandshakeContext::defaultMaxConcurrent;
    struct Case {
        const char* what;
        std::chrono::milliseconds wait;
        std::chrono::milliseconds requestDeadline;
        int status;
    };
    const Case cases[] = {
        { "a wait within the limit", 500ms, std::chrono::minutes(10), int(GreetingStatus::LoginAccepted) },
        { "a wait beyond the limit", std::chrono::minutes(10), 500ms, int(GreetingStatus::TryAgainLater) },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        context->addressBackoff.setPolicy(policy(entry.wait));
        context->requestDeadline = entry.requestDeadline;
        GreetingWaiter waiter(context);
        const auto start = std::chrono::steady_clock::now();
        context->addressBackoff.recordFailure(formatString("127.0.0.$+", host), LoginBackoff::Clock::now());
        const uint64_t hashes = db->getHashesStarted();
        const int client = connectFrom(host++, &waiter);
        sendLogin(client, PasswordAuthenticator("ada", "right"));
        EXPECT_EQ(readStatus(client), entry.status);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::min(entry.wait, entry.requestDeadline));
        const bool checked = entry.status != int(GreetingStatus::TryAgainLater);
        EXPECT_EQ(db->getHashesStarted(), hashes + (checked ? 1 : 0));
        if (!checked) {
            uint32_t seconds = 0;
            ASSERT_TRUE(readSocket(client, reinterpret_cast<char*>(&seconds), sizeof seconds, SocketWait { 5000ms }));
            EXPECT_GT(seconds, 500u);
            EXPECT_LE(seconds, 600u);
        }
        ASSERT_TRUE(waitUntil([&] { return context->slots.running() == 0; }));
    }
}

} // namespace quarrytide
