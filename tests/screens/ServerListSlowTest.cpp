// The server list against the shipped server program on loopback: what the list saves in
// "servers.dat" and what its rows say follow what the server did. Only a login the server granted
// becomes a row; an account just registered opens the password form when its row is chosen; a
// server that stopped loses its motto the next time the list is shown.
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientWindow.h"
#include "net/RemoteWorld.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
#include "screens/ConnectingDisplay.h"
#include "screens/LoginDisplay.h"
#include "screens/MessageDisplay.h"
#include "screens/MultiplayerDriver.h"
#include "screens/ServerSelection.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {

class ServerList : public MultiplayerScreenTest {
protected:
    void SetUp() override
    {
        static const bool registered = [] {
            registerGameCatalogue();
            return true;
        }();
        (void)registered;
        MultiplayerScreenTest::SetUp();
        // The world the login grants is only held: the screens are what is looked at here.
        ConnectingDisplay::showWorld = [this](std::shared_ptr<World> world, std::shared_ptr<Player>) {
            grantedWorld = std::move(world);
            Display::setCurrent<MessageDisplay>("(in the world)");
        };
    }
    void TearDown() override
    {
        ConnectingDisplay::showWorld = nullptr;
        if (grantedWorld)
            grantedWorld->close();
        grantedWorld.reset();
        MultiplayerScreenTest::TearDown();
    }

    // Fills the current form's fields in order, then clicks its button.
    void submit(const std::vector<std::string>& values, const std::string& button)
    {
        const std::vector<TextField*> all = fields();
        ASSERT_GE(all.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            if (!values[i].empty())
                type(all[i], values[i]);
        clickText(button);
    }
    // The text under the row's label once it reads expected, or the last one read.
    std::string rowStatus(const std::string& row, const std::string& expected)
    {
        std::string status = "(no row)";
        updateUntil([&] {
            for (const auto& [label, next] : adjacentTexts())
                if (label == row)
                    status = next;
            return status == expected;
        });
        return status;
    }
    std::vector<std::pair<std::string, std::string>> adjacentTexts()
    {
        const auto all = texts();
        std::vector<std::pair<std::string, std::string>> pairs;
        for (size_t i = 0; i + 1 < all.size(); ++i)
            pairs.emplace_back(all[i].text, all[i + 1].text);
        return pairs;
    }

    std::shared_ptr<World> grantedWorld;
};

} // namespace

TEST_F(ServerList, OnlyAGrantedLoginIsSavedAndARowFollowsItsServer)
{
    TempDir serverDir;
    test::createFlatServerWorld(serverDir / "server/world.quarrytide");
    std::string address;
    std::unique_ptr<LaunchedProgram> server
        = test::startServerWithAlice(serverDir, address, "motto=Flat and friendly\n");
    ASSERT_FALSE(address.empty());

    Display::navPush<ServerSelection>();
    auto* const list = currentAs<ServerSelection>();
    frame();

    // A mistyped address and a wrong password: each says why, and neither leaves a row or a file.
    const struct {
        std::string address, password, message;
    } refused[] = {
        { "127.0.0.1:1", "alicepass", "Connection failed." },
        { address, "wrong", "Wrong username or password." },
    };
    for (const auto& attempt : refused) {
        clickText("Log in");
        ASSERT_NE(currentAs<LoginDisplay>(), nullptr);
        submit({ attempt.address, "alice", attempt.password }, "Log in");
        EXPECT_EQ(messageShown(), attempt.message);
        clickText("OK");
        ASSERT_EQ(currentAs<ServerSelection>(), list);
        list->update();
        EXPECT_TRUE(list->getShownSessions().empty()) << attempt.message;
        EXPECT_FALSE(std::filesystem::exists("servers.dat")) << attempt.message;
    }

    // A new account is a row without a session, which pings its server.
    clickText("Register");
    submit({ address, "bob", "bobpass", "bobpass" }, "Register");
    EXPECT_EQ(messageShown(), "Account created and automatically approved. You can now log in.");
    clickText("OK");
    const std::string row = "bob@" + address;
    EXPECT_EQ(rowStatus(row, "Flat and friendly"), "Flat and friendly");

    // Its double click asks for the password, not for an expired session's.
    clickText(row);
    clickText(row);
    ASSERT_NE(currentAs<LoginDisplay>(), nullptr);
    EXPECT_EQ(labels()[1], "Please enter your password.");
    EXPECT_EQ(currentAs<LoginDisplay>()->getUserName(), "bob");
    submit({ "", "", "bobpass" }, "Log in");
    ASSERT_TRUE(updateUntil([&] { return grantedWorld != nullptr || currentAs<MessageDisplay>(); }));
    ASSERT_NE(grantedWorld, nullptr) << messageShown();

    // The granted session is on disk: a client started now finds it.
    {
        CaptureStdout quiet;
        initServerSessionTable();
    }
    const std::vector<ServerSession> saved = getServerSessions();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].getLabel(), row);
    EXPECT_FALSE(saved[0].sessionId == UserDB::SessionID {}) << "the session the server granted";

    grantedWorld->close();
    grantedWorld.reset();
    Display::navPop();
    ASSERT_EQ(currentAs<ServerSelection>(), list);

    // The server stops; the list shown again says so in place of the motto.
    server->sendSignal(SIGTERM);
    server->waitForExit(std::chrono::minutes(2));
    Display::navPush<LoginDisplay>();
    Display::navPop();
    EXPECT_EQ(rowStatus(row, "Connection failed."), "Connection failed.");
}

} // namespace quarrytide
