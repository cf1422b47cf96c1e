#include "net/Socket.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net/LoopbackSockets.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"
#include "support/TimedLatch.h"

namespace quarrytide {

using namespace std::chrono_literals;
using test::Listener;
using test::SocketPair;

namespace {
// The loopback addresses the tests use; ::1 is skipped on a host without it.
class LoopbackTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        listener = std::make_unique<Listener>(GetParam());
        if (!listener->valid())
            GTEST_SKIP() << GetParam() << " is not available here";
    }
    std::unique_ptr<Listener> listener;
};
} // namespace

TEST(ParseNetAddr, SplitsHostAndPort)
{
    struct Case {
        const char* address;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        { "", "", "14201" },
        { "example.org", "example.org", "14201" },
        { "example.org:123", "example.org", "123" },
        { "example.org:", "example.org", "" },
        { "[::1]", "::1", "14201" },
        { "[::1]:9000", "::1", "9000" },
        { "127.0.0.1:80", "127.0.0.1", "80" },
        // Unbracketed IPv6 text is split at its last colon.
        { "::1", ":", "1" },
        { "[]", "", "14201" },
    };
    for (const Case& entry : cases) {
        std::string host = "stale";
        std::string port = "stale";
        parseNetAddr(entry.address, host, port);
        EXPECT_EQ(host, entry.host) << entry.address;
        EXPECT_EQ(port, entry.port) << entry.address;
    }
}

// Limits count an IPv6 peer by its /64, which one host usually holds whole, so the addresses of
// one network share a key and another network's do not; IPv4, mapped or not, counts whole.
TEST(AddressKeys, CountIPv6ByItsSlash64AndIPv4Whole)
{
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        { "192.0.2.7", "192.0.2.7" },
        { "::ffff:192.0.2.7", "192.0.2.7" },
        { "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64" },
        { "2001:db8:1:2::1", "2001:db8:1:2::/64" },
        { "2001:db8:1:3::1", "2001:db8:1:3::/64" },
        { "2001:db8:1:ff00::1", "2001:db8:1:ff00::/64" },
        { "::1", "::/64" },
        { "localhost", "" },
        { "", "" },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(addressKeyOf(entry.address), entry.key) << entry.address;
    // And from the socket, for the loopback addresses a test can connect from.
    for (const char* loopback : { "127.0.0.1", "::1" }) {
        test::Listener listener(loopback);
        if (!listener.valid())
            continue;
        test::SocketPair pair;
        ASSERT_TRUE(pair.connect(listener));
        EXPECT_EQ(peerAddressKey(pair.server), addressKeyOf(loopback)) << loopback;
    }
}

TEST(ConnectSocket, ReportsUnresolvableNamesAndClosedPorts)
{
    const Result<int> unresolved = connectSocket("no-such-host.invalid:1", 2000ms);
    EXPECT_FALSE(unresolved);
    EXPECT_EQ(errorText(unresolved), "Failed to resolve the server address.");
    // Longer than any host name with a port: refused before a name service is asked.
    const Result<int> tooLong = connectSocket(std::string(maxServerAddressBytes + 1, 'a'), 2000ms);
    EXPECT_EQ(errorText(tooLong), "The server address may be at most 259 bytes long.");

    // A port that was just free: bound, its number taken, then released.
    uint16_t port = 0;
    {
        Listener listener("127.0.0.1");
        ASSERT_TRUE(listener.valid());
        port = listener.getPort();
    }
    const Result<int> refused = connectSocket("127.0.0.1:" + std::to_string(port), 2000ms);
    EXPECT_FALSE(refused);
    EXPECT_EQ(errorText(refused), "Connection failed.");
}

TEST_P(LoopbackTest, ConnectsNonBlockingAndMovesBytesBothWays)
{
    SocketPair pair;
    ASSERT_TRUE(pair.connect(*listener));
    EXPECT_NE(fcntl(pair.client, F_GETFL) & O_NONBLOCK, 0);

    const std::string message = "hello over loopback";
    ASSERT_TRUE(writeSocket(pair.client, message.data(), static_cast<uint32_t>(message.size())));
    std::string received(message.size(), '\0');
    ASSERT_TRUE(readSocket(pair.server, received.data(), static_cast<uint32_t>(received.size())));
    EXPECT_EQ(received, message);
    ASSERT_TRUE(writeSocket(pair.server, "ok", 2));
    char answer[2];
    ASSERT_TRUE(readSocket(pair.client, answer, 2));
    EXPECT_EQ(std::string(answer, 2), "ok");
}

INSTANTIATE_TEST_SUITE_P(Loopback, LoopbackTest, ::testing::Values("127.0.0.1", "::1"));

TEST(Sockets, SwitchesBlockingModeKeepingOtherFlags)
{
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    const int before = fcntl(pair.server, F_GETFL);
    ASSERT_TRUE(setSocketBlocking(pair.server, false));
    EXPECT_EQ(fcntl(pair.server, F_GETFL), before | O_NONBLOCK);
    ASSERT_TRUE(setSocketBlocking(pair.server, true));
    EXPECT_EQ(fcntl(pair.server, F_GETFL), before & ~O_NONBLOCK);
    EXPECT_FALSE(setSocketBlocking(-1, true));
}

TEST(Sockets, ClosedPeerFailsReadsAndWritesWithoutSignal)
{
    // SIGPIPE keeps its default action here: a write that raised it would end the test program.
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    char byte = 0;
    EXPECT_TRUE(readSocket(pair.client, &byte, 0)) << "a count of 0 needs no peer";
    close(pair.releaseServer());
    EXPECT_FALSE(readSocket(pair.client, &byte, 1, SocketWait { 2000ms }));
    // The first writes may land in the socket buffer; the peer's reset fails a later one.
    const std::vector<char> block(1 << 16, 'x');
    EXPECT_TRUE(waitUntil([&] {
        return !writeSocket(pair.client, block.data(), static_cast<uint32_t>(block.size()), SocketWait { 2000ms });
    }));
}

TEST(Sockets, WaitsEndAtTheTimeOutAndAtTheDeadline)
{
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    char byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(readSocket(pair.server, &byte, 1, SocketWait { 50ms }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);

    // Each byte comes well inside the per-wait limit, but the exchange passes its deadline: the
    // read ends there, long before the per-wait limit, however slow the host.
    std::thread dripper([&] {
        for (int index = 0; index < 6; ++index) {
            std::this_thread::sleep_for(40ms);
            if (!writeSocket(pair.client, "x", 1))
                return;
        }
    });
    start = std::chrono::steady_clock::now();
    char buffer[6];
    EXPECT_FALSE(readSocket(pair.server, buffer, 6, SocketWait { hangGuard, start + 100ms }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, hangGuard);
    dripper.join();
}

// A wait that times out says so (errno ETIMEDOUT); one whose stop descriptor is readable gives up
// at once (ECANCELED), whatever its per-wait limit.
TEST(Sockets, AWaitTellsItsTimeOutFromItsStop)
{
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    char byte = 0;
    EXPECT_EQ(readSomeFromSocket(pair.server, &byte, 1, SocketWait { 20ms }), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    const int stop = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    std::thread stopper([stop] {
        const uint64_t one = 1;
        EXPECT_EQ(write(stop, &one, sizeof one), ssize_t(sizeof one));
    });
    EXPECT_FALSE(readSocket(pair.server, &byte, 1, SocketWait { .perWait = hangGuard, .stop = stop }));
    EXPECT_EQ(errno, ECANCELED);
    stopper.join();
    close(stop);
}

TEST(Sockets, WaitsWorkOnDescriptorsAboveTheSelectLimit)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 2100)
        GTEST_SKIP() << "descriptor limit too low";
    const rlimit saved = limit;
    limit.rlim_cur = 2100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    const int high = 2000;
    ASSERT_EQ(dup2(pair.server, high), high);
    ASSERT_TRUE(writeSocket(pair.client, "abc", 3));
    char buffer[3];
    EXPECT_TRUE(readSocket(high, buffer, 3, SocketWait { 2000ms }));
    EXPECT_TRUE(writeSocket(high, "de", 2, SocketWait { 2000ms }));
    close(high);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Sockets, AcceptedSocketsBlockWithASendTimeOut)
{
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    setSocketBlocking(pair.server, false);
    ASSERT_TRUE(prepareAcceptedSocket(pair.server, 1500ms));
    EXPECT_EQ(fcntl(pair.server, F_GETFL) & O_NONBLOCK, 0);
    timeval limit {};
    socklen_t length = sizeof limit;
    ASSERT_EQ(getsockopt(pair.server, SOL_SOCKET, SO_SNDTIMEO, &limit, &length), 0);
    EXPECT_EQ(limit.tv_sec, 1);
    EXPECT_EQ(limit.tv_usec, 500000);
}

} // namespace quarrytide
