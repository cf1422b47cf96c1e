// The shipped server under what a crowd or a hostile client does: a new player's first place, a
// client at the default view distance asking for its whole box, a chat flood, many idle
// connections and many that send only a greeting, and a kicked client that stays silent; and the
// priorities its threads run at. One server serves every case in turn.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <glm/common.hpp>
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "foundation/Format.h"
#include "foundation/ThreadScheduling.h"
#include "net/ChatAllowance.h"
#include "net/LoopbackCrowd.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "support/ProcessThreads.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::MessageType;
using test::TestClient;

namespace serverLimitsTest {
// Waits that only guard against a hang.
constexpr std::chrono::minutes patience { 10 };

glm::dvec3 loginPosition(const TestClient& client)
{
    glm::dvec3 position { 0.0 };
    deserialize(client.login.playerState.data(), client.login.playerState.size(), position);
    return position;
}

glm::ivec3 chunkOrigin(glm::ivec3 block) { return glm::ivec3(glm::floor(glm::dvec3(block) / 16.0)) * 16; }

std::vector<uint8_t> inflateChunk(const Frame& frame)
{
    std::vector<uint8_t> inflated(sizeof(Protocol::ChunkDataPayload) + 1);
    uLongf length = inflated.size();
    if (uncompress(inflated.data(), &length, frame.payload.data(), frame.payload.size()) != Z_OK)
        return {};
    inflated.resize(length);
    return inflated;
}

// The block id at a world position from a chunk's payload.
uint32_t blockIdIn(const std::vector<uint8_t>& chunk, glm::ivec3 block)
{
    const glm::ivec3 local = block - chunkOrigin(block);
    uint32_t id = 0;
    std::memcpy(&id, chunk.data() + 12 + 4 * (local.x * 256 + local.y * 16 + local.z), 4);
    return id;
}

std::vector<uint8_t> fetchChunk(TestClient& client, glm::ivec3 origin)
{
    client.send(MessageType::ChunkRequest, serialize(origin.x, origin.y, origin.z));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<Frame> frame = client.readFrameOfType(MessageType::ChunkData, patience);
        if (!frame)
            return {};
        std::vector<uint8_t> chunk = inflateChunk(*frame);
        if (chunk.size() == sizeof(Protocol::ChunkDataPayload)
            && std::vector<uint8_t>(chunk.begin(), chunk.begin() + 12) == serialize(origin.x, origin.y, origin.z))
            return chunk;
    }
    return {};
}

void sendChat(TestClient& client, const std::string& text)
{
    std::vector<uint8_t> message = serialize(uint32_t(10));
    message.insert(message.end(), text.begin(), text.end());
    client.sendEntityMessage(client.login.playerId, message);
}

// The text of a Chat frame, after its three colour bytes.
std::string chatText(const Frame& frame)
{
    return frame.payload.size() < 3 ? std::string() : std::string(frame.payload.begin() + 3, frame.payload.end());
}

// The names a KeepAlive answer lists.
std::vector<std::string> keepAliveNames(const Frame& frame)
{
    uint32_t time = 0;
    uint32_t count = 0;
    size_t used = deserialize(frame.payload.data(), frame.payload.size(), time, count);
    std::vector<std::string> names;
    for (uint32_t index = 0; index < count && used > 0; ++index) {
        std::string name;
        const size_t step = deserialize(frame.payload.data() + used, frame.payload.size() - used, name);
        if (step == 0)
            break;
        used += step;
        names.push_back(name);
    }
    return names;
}

// A connection from the loopback address 127.0.0.<host> that sends nothing; -1 when it fails.
int idleConnection(int port, int host)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(host));
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0
        || connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(ServerLimits, NewPlayersStandOnTheGroundAndNoClientCrowdsOutAnother)
{
    TempDir dir;
    test::createFlatServerWorld(dir / "server/world.quarrytide");
    std::string address;
    // The default view distances, after the test server's small ones.
    const std::unique_ptr<LaunchedProgram> server
        = test::startServerWithAlice(dir, address, "horizontalViewDistance=16\nverticalViewDistance=16\n");
    ASSERT_FALSE(address.empty());
    const int port = std::stoi(address.substr(address.rfind(':') + 1));

    // The world runs on the main thread, and the worker pool's threads stand below it, as the OS
    // holds them: on a busy host the world's tick gets its core first.
    const std::vector<test::ProcessThread> threads = test::threadsOf(server->getPid());
    const auto mainThread = std::find_if(threads.begin(), threads.end(),
        [&](const test::ProcessThread& thread) { return thread.id == server->getPid(); });
    ASSERT_NE(mainThread, threads.end());
    int workers = 0;
    for (const test::ProcessThread& thread : threads) {
        if (!thread.name.starts_with("worker-"))
            continue;
        ++workers;
        EXPECT_EQ(thread.nice, std::min(mainThread->nice + backgroundNiceSteps, 19)) << thread.name;
    }
    EXPECT_GT(workers, 0);
    TestClient registration;
    const auto [registered, reply] = registration.registerAccount(address, "bob", "bobpass");
    ASSERT_EQ(registered, GreetingStatus::AccountCreated) << reply << "\n" << server->getOutput();

    // Many idle connections from many addresses, then a ping and a login behind them: the
    // connections wait without holding a handshake, and the newcomers are served.
    std::vector<int> idle;
    for (int host = 2; host < 2 + 200; ++host) {
        const int fd = idleConnection(port, host);
        ASSERT_GE(fd, 0) << "127.0.0." << host;
        idle.push_back(fd);
    }
    // And as many addresses as there are handshake slots, each holding one connection that sends
    // only a login's greeting and opening it again whenever the server closes it: none of them
    // holds a handshake, and the pings and the logins from another address are answered.
    {
        test::LoopbackCrowd crowd(
            port, { test::LoopbackCrowd::Sends::GreetingOnly, HandshakeContext::defaultMaxConcurrent, 1, 1 });
        ASSERT_TRUE(crowd.waitUntilOpened(patience));
        for (int attempt = 0; attempt < 5; ++attempt) {
            SCOPED_TRACE(formatString("attempt $+", attempt));
            TestClient ping;
            ASSERT_TRUE(ping.connect(address));
            ping.sendGreeting(GreetingKind::Ping);
            std::array<char, greetingSize> pong {};
            ASSERT_TRUE(readSocket(ping.socket, pong.data(), greetingSize, SocketWait { patience }));
            EXPECT_EQ(pong[7], char(GreetingStatus::PingOk));
        }
        // Registrations and logins, whose requests follow their greetings, are answered too.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string name = formatString("guest$+", attempt);
            TestClient registering;
            EXPECT_EQ(registering.registerAccount(address, name, "guestpass").first, GreetingStatus::AccountCreated)
                << name;
            TestClient guest;
            EXPECT_EQ(guest.logIn(address, name, "guestpass"), GreetingStatus::LoginAccepted) << name;
        }
    }
    // Alice logs in only now: a client that reads nothing for as long as the crowd takes on a busy
    // host may be cut off as one that stopped reading.
    TestClient alice;
    ASSERT_EQ(alice.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted) << server->getOutput();
    TestClient bob;
    ASSERT_EQ(bob.logIn(address, "bob", "bobpass"), GreetingStatus::LoginAccepted);
    for (const int fd : idle)
        close(fd);

    // A new player stands on the highest solid block of the column (0, 0): solid below its feet,
    // air where it stands.
    const glm::dvec3 start = loginPosition(bob);
    EXPECT_EQ(start.x, 0.5);
    EXPECT_EQ(start.y, 0.5);
    const glm::ivec3 feet { 0, 0, static_cast<int>(std::floor(start.z)) };
    EXPECT_EQ(start.z, double(feet.z));
    const uint32_t air = static_cast<uint32_t>(
        std::find(bob.login.blockNames.begin(), bob.login.blockNames.end(), "main:air") - bob.login.blockNames.begin());
    const std::vector<uint8_t> below = fetchChunk(bob, chunkOrigin(feet - glm::ivec3(0, 0, 1)));
    const std::vector<uint8_t> at = fetchChunk(bob, chunkOrigin(feet));
    ASSERT_EQ(below.size(), sizeof(Protocol::ChunkDataPayload));
    ASSERT_EQ(at.size(), sizeof(Protocol::ChunkDataPayload));
    EXPECT_NE(blockIdIn(below, feet - glm::ivec3(0, 0, 1)), air) << "z = " << start.z;
    EXPECT_EQ(blockIdIn(at, feet), air) << "z = " << start.z;

    // Bob asks for his whole view box (33 chunks on each axis) at once, as a client at the default
    // view distance does; he stays connected until every chunk has come, while alice is served.
    const glm::ivec3 centre = chunkOrigin(feet) / 16;
    std::set<std::tuple<int, int, int>> wanted;
    for (int x = -16; x <= 16; ++x)
        for (int y = -16; y <= 16; ++y)
            for (int z = -16; z <= 16; ++z) {
                const glm::ivec3 origin = (centre + glm::ivec3(x, y, z)) * 16;
                wanted.insert({ origin.x, origin.y, origin.z });
                bob.send(MessageType::ChunkRequest, serialize(origin.x, origin.y, origin.z));
            }
    ASSERT_EQ(wanted.size(), size_t(33 * 33 * 33));
    const auto boxDeadline = std::chrono::steady_clock::now() + patience;
    size_t keepAlivesAnswered = 0;
    // Both send their KeepAlive as a client does, every 1.5 s: on a busy host the box takes longer
    // than the server's read wait, and a silent client would be let go.
    auto lastKeepAlive = std::chrono::steady_clock::now();
    while (!wanted.empty() && std::chrono::steady_clock::now() < boxDeadline) {
        if (std::chrono::steady_clock::now() - lastKeepAlive > std::chrono::milliseconds(1500)) {
            bob.send(MessageType::KeepAlive);
            alice.send(MessageType::KeepAlive);
            lastKeepAlive = std::chrono::steady_clock::now();
        }
        const std::optional<Frame> frame = bob.readFrame(patience);
        ASSERT_TRUE(frame) << wanted.size() << " chunks still missing; the server dropped bob or stopped";
        if (frame->type != uint32_t(MessageType::ChunkData))
            continue;
        const std::vector<uint8_t> chunk = inflateChunk(*frame);
        ASSERT_EQ(chunk.size(), sizeof(Protocol::ChunkDataPayload));
        int32_t base[3];
        std::memcpy(base, chunk.data(), sizeof base);
        wanted.erase({ base[0], base[1], base[2] });
        if (wanted.size() % 4096 == 0) {
            alice.send(MessageType::KeepAlive);
            keepAlivesAnswered += alice.readFrameOfType(MessageType::KeepAlive, patience) ? 1 : 0;
        }
    }
    EXPECT_TRUE(wanted.empty()) << wanted.size() << " chunks never came";
    EXPECT_GT(keepAlivesAnswered, 0u) << server->getOutput();
    EXPECT_EQ(server->getOutput().find("the peer is not reading"), std::string::npos) << server->getOutput();

    // A chat flood: a line far over the length limit is refused with a reply, and a burst of
    // lines past the rate is dropped with one; alice sees only what passed, each line short.
    sendChat(bob, std::string(1000000, 'x'));
    constexpr int floodLines = 200;
    for (int line = 0; line < floodLines; ++line)
        sendChat(bob, formatString("flood $+", line));
    std::set<std::string> replies;
    for (int frames = 0; frames < 1000 && replies.size() < 2; ++frames) {
        const std::optional<Frame> frame = bob.readFrameOfType(MessageType::Chat, patience);
        ASSERT_TRUE(frame);
        const std::string text = chatText(*frame);
        if (text == ChatAllowance::tooLongText || text == ChatAllowance::tooFastText)
            replies.insert(text);
    }
    EXPECT_EQ(replies.size(), 2u);
    // Once bob has been told, alice's own line comes after whatever of the flood passed.
    sendChat(alice, "after the flood");
    int seenByAlice = 0;
    for (;;) {
        const std::optional<Frame> frame = alice.readFrameOfType(MessageType::Chat, patience);
        ASSERT_TRUE(frame) << "alice's own line never came back";
        const std::string text = chatText(*frame);
        EXPECT_LE(text.size(), ChatAllowance::maxCharacters + 8) << text.substr(0, 80);
        if (text == "<alice> after the flood")
            break;
        if (text.starts_with("<bob> flood "))
            ++seenByAlice;
    }
    EXPECT_GT(seenByAlice, 0);
    EXPECT_LT(seenByAlice, floodLines);

    // Kicked, bob says nothing more: the connection ends once the kick is out, and he leaves the
    // list of players.
    sendChat(alice, "/kick bob Enough.");
    const std::optional<Frame> kick = bob.readFrameOfType(MessageType::KickedFromServer, patience);
    ASSERT_TRUE(kick);
    EXPECT_EQ(test::frameText(*kick), "Enough.");
    EXPECT_TRUE(bob.waitForClose(patience));
    bool gone = false;
    const auto kickDeadline = std::chrono::steady_clock::now() + patience;
    while (!gone && std::chrono::steady_clock::now() < kickDeadline) {
        alice.send(MessageType::KeepAlive);
        const std::optional<Frame> answer = alice.readFrameOfType(MessageType::KeepAlive, patience);
        ASSERT_TRUE(answer);
        const std::vector<std::string> names = keepAliveNames(*answer);
        gone = std::find(names.begin(), names.end(), "bob") == names.end();
    }
    EXPECT_TRUE(gone);
}

} // namespace serverLimitsTest

} // namespace quarrytide
