/*
 * Sends login replies through a local socket pair and checks what readLoginData makes of them. One
 * reply is encoded from a full LoginData and must come back equal; the others are built by hand
 * with a player state length that the following bytes don't honour. An empty error text means
 * success.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/LoginData.h"
#include "storage/Serialization.h"
#include "support/ResultText.h"

using namespace quarrytide;
using namespace std::chrono_literals;

namespace {
// Reads a login reply made of the given bytes, sent whole over a local stream that then ends.
std::string readFromBytes(const std::vector<uint8_t>& bytes, LoginData& out, uint32_t limit)
{
    int sockets[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // Nothing reads until this returns, so the whole reply must fit in the socket's buffer or the
    // write blocks forever.
    EXPECT_EQ(write(sockets[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Bytes already queued stay readable after this close, and a short reply then meets end of
    // stream instead of the 2000ms wait.
    close(sockets[1]);
    const std::string error = errorText(readLoginData(sockets[0], out, limit, SocketWait { 2000ms }));
    close(sockets[0]);
    return error;
}

// The session id and player id, then a player state that announces length bytes.
std::vector<uint8_t> replyAnnouncingPlayerState(uint32_t length)
{
    std::vector<uint8_t> bytes(32, 0xAB);
    serializeInto(bytes, uint64_t(9), length);
    return bytes;
}
} // namespace

TEST(LoginData, ReadsBackWhatWasEncoded)
{
    LoginData sent;
    sent.sessionId.bytes.fill(7);
    sent.playerId = 42;
    // Exceeds the 128 KiB (131072 bytes) allowed in the truncated case below, so the buffer must
    // grow past that.
    sent.playerState = std::vector<uint8_t>(200'000, 3);
    sent.blockNames = { "main:air", "main:stone" };
    sent.timeOfDay = 6000;
    sent.beltViews = { 0, 0, 0, 0 };
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodeLoginData(sent, bytes));

    LoginData read;
    ASSERT_EQ(readFromBytes(bytes, read, 1 << 20), "");
    EXPECT_TRUE(read.sessionId == sent.sessionId);
    EXPECT_EQ(read.playerId, 42u);
    EXPECT_EQ(read.playerState, sent.playerState);
    EXPECT_EQ(read.blockNames, sent.blockNames);
    EXPECT_EQ(read.timeOfDay, 6000);
    EXPECT_EQ(read.beltViews, sent.beltViews);
}

TEST(LoginData, ALengthAnnouncedButNotSentTakesNoMemoryForItsBytes)
{
    // 60 MiB passes the 64 MiB limit, yet only 100 bytes of it follow.
    std::vector<uint8_t> bytes = replyAnnouncingPlayerState(60u << 20);
    bytes.resize(bytes.size() + 100, 1);
    LoginData read;
    EXPECT_EQ(readFromBytes(bytes, read, 64u << 20), "Server disconnected.");
    EXPECT_LE(read.playerState.capacity(), size_t(128) << 10);
}

TEST(LoginData, ALengthAboveTheLimitIsRefusedWithTheReason)
{
    LoginData read;
    EXPECT_EQ(readFromBytes(replyAnnouncingPlayerState(2000), read, 1000),
        "The server announced 2000 bytes of player state, more than the limit of 1000.");
    EXPECT_TRUE(read.playerState.empty());
}
