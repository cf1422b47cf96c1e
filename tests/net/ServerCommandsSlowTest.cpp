// Chat commands on the shipped server program: an administrator and a new user type them through
// test clients over loopback.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "foundation/Format.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "support/HangGuard.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::MessageType;
using test::serverEnvironment;
using test::TestClient;
using test::waitForServerPort;
using test::writeServerSettings;

namespace {
using ColouredText = std::pair<std::vector<uint8_t>, std::string>;

const std::vector<uint8_t> echoBytes { 255, 255, 127 };
const std::vector<uint8_t> errorBytes { 204, 0, 0 };
const std::vector<uint8_t> successBytes { 0, 204, 0 };
const std::vector<uint8_t> helpBytes { 0, 51, 204 };
const std::vector<uint8_t> warningBytes { 204, 204, 7 };

ColouredText nextChat(TestClient& client)
{
    const std::optional<Frame> frame = client.readFrameOfType(MessageType::Chat, hangGuard);
    if (!frame || frame->payload.size() < 3)
        return { {}, "(no chat)" };
    return { { frame->payload.begin(), frame->payload.begin() + 3 }, test::frameText(*frame, 3) };
}

// A client's chat as it arrives from several sources at once (a command's replies, players joining
// and leaving): a line is taken by its text, and the lines that came before it stay to be taken.
class ChatLines {
public:
    explicit ChatLines(TestClient& client)
        : client(client)
    {
    }

    ColouredText take(const std::string& text)
    {
        for (auto line = waiting.begin(); line != waiting.end(); ++line)
            if (line->second == text) {
                const ColouredText found = *line;
                waiting.erase(line);
                return found;
            }
        for (;;) {
            ColouredText line = nextChat(client);
            if (line.second == text || line.first.empty())
                return line;
            waiting.push_back(std::move(line));
        }
    }

    // The colour of the line with this text; empty when it never came.
    std::vector<uint8_t> colourOf(const std::string& text) { return take(text).first; }

    // The first line not yet taken, in the order the client received it.
    ColouredText next()
    {
        if (waiting.empty())
            return nextChat(client);
        const ColouredText first = waiting.front();
        waiting.erase(waiting.begin());
        return first;
    }

private:
    TestClient& client;
    std::vector<ColouredText> waiting;
};

// The server's port once its world is open; 0 when it does not start.
} // namespace

TEST(ServerProgramCommands, AnAdministratorListsKicksBansAndUnbansANewUser)
{
    TempDir dir;
    ASSERT_EQ(runProgram(QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), serverEnvironment,
                  "\nalice\nalicepass\nalicepass\n")
                  .exitCode,
        0);
    writeServerSettings(dir, 0);
    LaunchedProgram server(QUARRYTIDE_SERVER_PATH, {}, dir.path(), serverEnvironment);
    const int port = waitForServerPort(server);
    ASSERT_GT(port, 0) << server.getOutput();
    const std::string address = formatString("127.0.0.1:$+", port);

    TestClient alice;
    ASSERT_EQ(alice.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted);
    EXPECT_EQ(TestClient().registerAccount(address, "bob", "bobpass").first, GreetingStatus::AccountCreated);
    TestClient bob;
    ASSERT_EQ(bob.logIn(address, "bob", "bobpass"), GreetingStatus::LoginAccepted);
    ChatLines aliceChat(alice);
    ChatLines bobChat(bob);
    EXPECT_EQ(aliceChat.colourOf("'bob' joined the game."), successBytes);

    alice.typeChat("/help");
    EXPECT_EQ(aliceChat.colourOf("/help"), echoBytes);
    EXPECT_EQ(aliceChat.colourOf("Available commands:"), helpBytes);
    std::vector<std::string> listed;
    for (int line = 0; line < 12; ++line) {
        const ColouredText usage = aliceChat.next();
        EXPECT_EQ(usage.first, helpBytes) << usage.second;
        listed.push_back(usage.second.substr(0, usage.second.find(' ', 3)));
    }
    EXPECT_EQ(listed,
        (std::vector<std::string> { "  /approve", "  /ban", "  /compdump", "  /giveme", "  /grant", "  /kick",
            "  /noclip", "  /revoke", "  /set", "  /time", "  /tp", "  /unban" }));

    bob.typeChat("/time 6");
    EXPECT_EQ(bobChat.colourOf("/time 6"), echoBytes);
    EXPECT_EQ(bobChat.colourOf("You do not have permission to use this command."), errorBytes);

    // The session hands the command its own settings file.
    alice.typeChat("/set motto \"Dig deep\"");
    EXPECT_EQ(aliceChat.colourOf("/set motto \"Dig deep\""), echoBytes);
    EXPECT_EQ(aliceChat.colourOf("Changed setting 'motto' to 'Dig deep'."), successBytes);
    // The file is written in the background, after the answer: it is looked at until it holds the
    // new motto.
    const auto written
        = [&] { return readWholeFile(dir / "quarrytide-server.conf").find("\nmotto=Dig deep\n") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (!written() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(written());

    alice.typeChat("/kick bob \"too loud\"");
    const std::optional<Frame> kicked = bob.readFrameOfType(MessageType::KickedFromServer, hangGuard);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(test::frameText(*kicked), "too loud");
    // The server ends the connection at the client's next frame.
    bob.send(MessageType::KeepAlive);
    EXPECT_TRUE(bob.waitForClose(hangGuard));
    EXPECT_EQ(aliceChat.colourOf("/kick bob \"too loud\""), echoBytes);
    EXPECT_EQ(aliceChat.colourOf("Player 'bob' was kicked from the game."), warningBytes);

    alice.typeChat("/ban bob");
    EXPECT_FALSE(aliceChat.colourOf("'bob' left the game.").empty());
    EXPECT_EQ(aliceChat.colourOf("/ban bob"), echoBytes);
    EXPECT_EQ(aliceChat.colourOf("Player 'bob' has been banned."), warningBytes);
    EXPECT_EQ(TestClient().logIn(address, "bob", "bobpass"), GreetingStatus::Banned);

    alice.typeChat("/unban bob");
    EXPECT_EQ(aliceChat.colourOf("/unban bob"), echoBytes);
    EXPECT_EQ(aliceChat.colourOf("Player 'bob' has been unbanned."), successBytes);
    TestClient returning;
    EXPECT_EQ(returning.logIn(address, "bob", "bobpass"), GreetingStatus::LoginAccepted);

    server.sendSignal(SIGINT);
    for (TestClient* client : { &alice, &returning }) {
        EXPECT_TRUE(client->readFrameOfType(MessageType::KickedFromServer, hangGuard));
        client->closeSocket();
    }
    EXPECT_EQ(server.waitForExit(hangGuard).exitCode, 0);
}

} // namespace quarrytide
