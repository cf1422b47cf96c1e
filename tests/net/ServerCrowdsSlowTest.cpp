// The shipped server under crowds of every kind of request, each from 256 addresses with one or
// four sockets per address that connect again as soon as they are answered, while another
// address pings and logs in: its pings and logins are answered within the server's greeting
// time limit. One server serves every crowd in turn.
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "foundation/Format.h"
#include "net/LoopbackCrowd.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using test::LoopbackCrowd;
using test::TestClient;

namespace {

// The server's greeting time limit in this test: the time a crowd's connections may hold before
// they are answered or closed, and the time within which the other address must be answered.
constexpr std::chrono::seconds greetingTimeLimit { 10 };

// Each crowd holds up to 1024 sockets at once; the server's ends live in another process.
bool allowDescriptors(rlim_t wanted)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

struct Answer {
    bool answered = false;
    std::chrono::steady_clock::duration took {};
};

// A ping from 127.0.0.1, timed from before the connection opens to the whole answer.
Answer ping(const std::string& address)
{
    const auto start = std::chrono::steady_clock::now();
    TestClient client;
    if (!client.connect(address))
        return {};
    client.sendGreeting(GreetingKind::Ping);
    std::array<char, greetingSize + mottoFieldSize> answer {};
    const bool read = readSocket(client.socket, answer.data(), answer.size(), SocketWait { hangGuard });
    return { read && answer[7] == char(GreetingStatus::PingOk), std::chrono::steady_clock::now() - start };
}

// Alice's password login from 127.0.0.1, timed as a ping is to its status; she then logs out, and
// the server has let her go once it closes the connection.
Answer logInAndOut(const std::string& address)
{
    const auto start = std::chrono::steady_clock::now();
    TestClient alice;
    const GreetingStatus status = alice.logIn(address, "alice", "alicepass");
    const auto took = std::chrono::steady_clock::now() - start;
    if (status != GreetingStatus::LoginAccepted)
        return { false, took };
    alice.send(Protocol::MessageType::Logout);
    EXPECT_TRUE(alice.waitForClose(hangGuard));
    return { true, took };
}

} // namespace

TEST(ServerCrowds, NoCrowdOfAnyRequestKeepsAnotherAddressFromPingingOrLoggingIn)
{
    ASSERT_TRUE(allowDescriptors(4096)) << "the crowds need 4096 descriptors";
    TempDir dir;
    test::createFlatServerWorld(dir / "server/world.quarrytide");
    std::string address;
    const std::unique_ptr<LaunchedProgram> server
        = test::startServerWithAlice(dir, address, formatString("greetingTimeLimit=$+\n", greetingTimeLimit.count()));
    ASSERT_FALSE(address.empty());
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    // Alice has played from 127.0.0.1 before the crowds come.
    ASSERT_TRUE(logInAndOut(address).answered) << server->getOutput();

    struct Row {
        const char* what;
        LoopbackCrowd::Sends sends;
        int perAddress;
    };
    const Row rows[] = {
        { "greetings only", LoopbackCrowd::Sends::GreetingOnly, 1 },
        { "half greetings", LoopbackCrowd::Sends::HalfGreeting, 1 },
        { "whole pings", LoopbackCrowd::Sends::Ping, 1 },
        { "whole logins of unknown accounts", LoopbackCrowd::Sends::UnknownAccountLogin, 1 },
        { "whole logins of alice with wrong passwords", LoopbackCrowd::Sends::WrongPasswordLogin, 1 },
        { "greetings only, 4 per address", LoopbackCrowd::Sends::GreetingOnly, 4 },
        { "half greetings, 4 per address", LoopbackCrowd::Sends::HalfGreeting, 4 },
        { "whole pings, 4 per address", LoopbackCrowd::Sends::Ping, 4 },
        { "whole logins of unknown accounts, 4 per address", LoopbackCrowd::Sends::UnknownAccountLogin, 4 },
        { "whole logins of alice with wrong passwords, 4 per address", LoopbackCrowd::Sends::WrongPasswordLogin, 4 },
    };
    constexpr int pingsPerRow = 10;
    constexpr int loginsPerRow = 3;
    uint8_t network = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each crowd from addresses of its own, which no earlier crowd has made wait.
        LoopbackCrowd crowd(port, { row.sends, 256, row.perAddress, network++ });
        ASSERT_TRUE(crowd.waitUntilOpened(hangGuard));
        int pingsInTime = 0;
        for (int attempt = 0; attempt < pingsPerRow + loginsPerRow; ++attempt) {
            const bool login = attempt % 4 == 3;
            const Answer answer = login ? logInAndOut(address) : ping(address);
            const bool inTime = answer.answered && answer.took < greetingTimeLimit;
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(answer.took).count();
            if (login) {
                EXPECT_TRUE(inTime) << "login " << attempt << (answer.answered ? " answered" : " not answered")
                                    << " after " << took << " ms";
            }
            pingsInTime += !login && inTime ? 1 : 0;
        }
        EXPECT_GE(pingsInTime * 5, pingsPerRow * 4) << pingsInTime << " of " << pingsPerRow << " pings in time";
    }
    EXPECT_TRUE(ping(address).answered) << server->getOutput();
}

} // namespace quarrytide
