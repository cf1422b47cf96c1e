// The multi-player screens without a window: the server list, the login and registration forms
// and the two waiting screens, laid out by the recording painter and driven with SDL events at
// their laid-out widgets, against servers on loopback that answer as the test chooses.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "net/Handshake.h"
#include "net/LoopbackSockets.h"
#include "net/ScriptedServer.h"
#include "net/ServerSession.h"
#include "render/RecordingGuiPainter.h"
#include "screens/ConnectingDisplay.h"
#include "screens/LoginDisplay.h"
#include "screens/MessageDisplay.h"
#include "screens/MultiplayerDriver.h"
#include "screens/ScreenDriver.h"
#include "screens/ServerSelection.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/TempDir.h"
#include "support/TimedLatch.h"
#include "support/UiFixtures.h"
#include "ui/Label.h"
#include "ui/TextField.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Kind = RecordingGuiPainter::Kind;

namespace {

// A server on loopback that answers every connection by the greeting's kind: a ping with its
// version and motto once the ping gate is open, a login with the login status, a registration with
// the registration status and message. It keeps the login requests it read.
class AnsweringServer {
public:
    std::atomic<bool> pingGateOpen { true };
    // Pings read so far.
    std::atomic<int> pings { 0 };
    std::atomic<uint8_t> loginStatus { 5 };
    uint8_t registrationStatus = 8;
    std::string registrationMessage = "Account created and automatically approved. You can now log in.";
    Version version = Version::ofThisBuild;
    std::string motto = "Welcome";

    AnsweringServer()
        : thread([this] { serve(); })
    {
    }
    ~AnsweringServer()
    {
        stopping = true;
        thread.join();
    }

    std::string address() const { return listener.connectText(); }
    std::vector<std::vector<uint8_t>> loginRequests()
    {
        std::lock_guard lock(mutex);
        return requests;
    }

private:
    void serve()
    {
        while (!stopping) {
            const int socket = listener.acceptOne(50ms);
            if (socket < 0)
                continue;
            setSocketBlocking(socket, true);
            answer(socket);
            ::close(socket);
        }
    }
    void answer(int socket)
    {
        const auto greeting = test::readGreeting(socket);
        switch (greeting[7]) {
        case 0: {
            ++pings;
            while (!pingGateOpen && !stopping)
                std::this_thread::sleep_for(5ms);
            test::writeReply(socket, 0, version);
            std::vector<uint8_t> field(mottoFieldSize, 0);
            std::copy(motto.begin(), motto.end(), field.begin());
            test::writeBytes(socket, field);
            break;
        }
        case 1: {
            std::vector<uint8_t> request = test::readLoginRequest(socket);
            {
                std::lock_guard lock(mutex);
                requests.push_back(std::move(request));
            }
            test::writeReply(socket, loginStatus);
            break;
        }
        case 2: {
            uint8_t lengths[2] {};
            const SocketWait wait { 5000ms };
            readSocket(socket, reinterpret_cast<char*>(lengths), 2, wait);
            std::string credentials(lengths[0] + lengths[1], '\0');
            readSocket(socket, credentials.data(), static_cast<uint32_t>(credentials.size()), wait);
            test::writeReply(socket, registrationStatus);
            std::vector<uint8_t> message { static_cast<uint8_t>(registrationMessage.size()) };
            message.insert(message.end(), registrationMessage.begin(), registrationMessage.end());
            test::writeBytes(socket, message);
            break;
        }
        }
    }

    test::Listener listener { "127.0.0.1" };
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> requests;
    std::thread thread;
};

class MultiplayerScreens : public MultiplayerScreenTest { };

} // namespace

TEST_F(MultiplayerScreens, TheLoginFormLogsInOnlyWithAllThreeFieldsAndARefusedLoginSavesNothing)
{
    AnsweringServer server;
    // Each way of submitting: the button and Return in each of the three fields.
    for (int submit = 0; submit < 4; ++submit) {
        setServerSession("elsewhere:1", "carol", test::idOf(7));
        Display::navPush<LoginDisplay>();
        auto* const form = currentAs<LoginDisplay>();
        std::vector<TextField*> three = fields();
        ASSERT_EQ(three.size(), 3u);
        for (TextField* field : three)
            EXPECT_EQ(field->getText(), "");
        EXPECT_EQ(labels()[0], "Login");
        EXPECT_EQ(labels()[1], "") << "an empty message label under the title";

        // Two of three filled: neither the button nor Return does anything.
        type(three[0], server.address());
        type(three[1], "alice");
        clickText("Log in");
        pressReturn();
        EXPECT_EQ(currentAs<LoginDisplay>(), form);
        EXPECT_FALSE(form->canLogIn());
        EXPECT_EQ(getServerSessions().front().userName, "carol");

        type(three[2], "secret");
        EXPECT_TRUE(form->canLogIn());
        if (submit == 0) {
            clickText("Log in");
        } else {
            clickAt(three[submit - 1]->getAbsPos() + glm::ivec2(2, 2));
            pressReturn();
        }
        ASSERT_NE(currentAs<ConnectingDisplay>(), nullptr) << "submit " << submit;

        // The server refuses: nothing is saved, and the road leads back to the screen beneath.
        EXPECT_EQ(messageShown(), "Wrong username or password.");
        ASSERT_EQ(getServerSessions().size(), 1u);
        EXPECT_EQ(getServerSessions().front().userName, "carol");
        EXPECT_EQ(Display::navStack.size(), 2u);
        Display::navPop();
    }
    // The request carried the password: method 2, then name and password.
    const auto requests = server.loginRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0][0], 2);
    EXPECT_EQ(std::string(requests[0].end() - 6, requests[0].end()), "secret");
}

// Each field stops at the longest text a request carries: the address at a host name's longest
// with a port, the name where a session login still carries it beside the id, the password
// where a password login carries it beside the shortest name.
TEST_F(MultiplayerScreens, EachFieldOfTheFormsStopsAtTheLongestTextARequestCarries)
{
    const struct {
        size_t field;
        size_t longest;
    } limits[] = { { 0, 259 }, { 1, 223 }, { 2, 253 }, { 3, 253 } };
    for (const bool registration : { false, true }) {
        SCOPED_TRACE(registration ? "registration" : "login");
        if (registration)
            Display::navPush<RegisterDisplay>();
        else
            Display::navPush<LoginDisplay>();
        const std::vector<TextField*> shown = fields();
        for (const auto& limit : limits) {
            if (limit.field >= shown.size())
                continue;
            type(shown[limit.field], std::string(300, 'x'));
            EXPECT_EQ(shown[limit.field]->getText(), std::string(limit.longest, 'x')) << "field " << limit.field;
            EXPECT_TRUE(shown[limit.field]->wasCut());
        }
        Display::navPop();
    }
}

// A name and a password that fit their fields but not a login request together keep the form,
// with what was typed, and say why; so does a name given from elsewhere that is too long.
TEST_F(MultiplayerScreens, CredentialsTooLongForTheRequestKeepTheFormsOpenAndSayWhy)
{
    const std::string together = "The user name and the password may be at most 254 bytes long together.";
    Display::navPush<LoginDisplay>("", "127.0.0.1:1", std::string(200, 'n'));
    auto* const form = currentAs<LoginDisplay>();
    std::vector<TextField*> three = fields();
    type(three[2], std::string(55, 'p'));
    clickText("Log in");
    ASSERT_EQ(currentAs<LoginDisplay>(), form) << "no connection is tried";
    EXPECT_EQ(form->getMessage(), together);
    EXPECT_EQ(labels()[1], together);
    EXPECT_EQ(form->getUserName(), std::string(200, 'n'));
    EXPECT_EQ(three[2]->getText(), std::string(55, 'p')) << "the password is kept";
    EXPECT_TRUE(getServerSessions().empty());
    Display::navPop();

    // 200 + 54 fits.
    AnsweringServer server;
    Display::navPush<LoginDisplay>("", server.address(), std::string(200, 'n'));
    three = fields();
    type(three[2], std::string(54, 'p'));
    clickText("Log in");
    ASSERT_NE(currentAs<ConnectingDisplay>(), nullptr);
    EXPECT_EQ(messageShown(), "Wrong username or password.");
    Display::navPop();

    // An account registered with them could not log in either.
    const struct {
        std::string name;
        std::string password;
        std::string message;
    } registrations[] = {
        { std::string(224, 'n'), "pw", "The user name may be at most 223 bytes long." },
        { std::string(200, 'n'), std::string(55, 'p'), together },
    };
    for (const auto& c : registrations) {
        Display::navPush<RegisterDisplay>("", "127.0.0.1:1", c.name);
        std::vector<TextField*> four = fields();
        type(four[2], c.password);
        type(four[3], c.password);
        clickText("Register");
        ASSERT_NE(currentAs<RegisterDisplay>(), nullptr);
        EXPECT_EQ(currentAs<RegisterDisplay>()->getMessage(), c.message);
        EXPECT_EQ(four[2]->getText(), c.password);
        Display::navPop();
    }
}

// The first empty field has the keyboard focus, so the player types where the form still asks:
// the password of a login reopened for a known name.
TEST_F(MultiplayerScreens, TheFormsOpenWithTheFirstEmptyFieldFocused)
{
    const struct {
        bool registration;
        std::string address;
        std::string name;
        size_t focused;
    } cases[] = {
        { false, "", "", 0 },
        { false, "a:1", "", 1 },
        { false, "a:1", "alice", 2 },
        { true, "", "", 0 },
        { true, "a:1", "bob", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.registration ? "registration" : "login") + " with '" + c.address + "' and '" + c.name + "'");
        if (c.registration)
            Display::navPush<RegisterDisplay>("", c.address, c.name);
        else
            Display::navPush<LoginDisplay>(passwordNeededText, c.address, c.name);
        const std::vector<TextField*> shown = fields();
        ASSERT_GT(shown.size(), c.focused);
        EXPECT_EQ(Widget::focused, shown[c.focused]);
        SDL_Event typed {};
        typed.type = SDL_TEXTINPUT;
        std::strncpy(typed.text.text, "t", sizeof(typed.text.text) - 1);
        send(typed);
        EXPECT_EQ(shown[c.focused]->getText(), "t") << "typing goes there without a click";
        Display::navPop();
    }
}

TEST_F(MultiplayerScreens, RegistrationChecksThePasswordsAndSavesOnlyACreatedAccount)
{
    struct Case {
        const char* what;
        std::string address, name, password, again;
        std::string message;
    };
    const Case cases[] = {
        { "different passwords", "a:1", "bob", "one", "two", "Passwords did not match!" },
        { "an empty re-type", "a:1", "bob", "one", "", "Passwords did not match!" },
        { "no address", "", "bob", "one", "one", "" },
        { "no name", "a:1", "", "one", "one", "" },
        { "no password", "a:1", "bob", "", "", "" },
    };
    for (const Case& c : cases) {
        Display::navPush<RegisterDisplay>();
        auto* const form = currentAs<RegisterDisplay>();
        std::vector<TextField*> four = fields();
        ASSERT_EQ(four.size(), 4u);
        const std::string* values[] = { &c.address, &c.name, &c.password, &c.again };
        for (int i = 0; i < 4; ++i)
            if (!values[i]->empty())
                type(four[i], *values[i]);
        clickText("Register");
        ASSERT_EQ(currentAs<RegisterDisplay>(), form) << c.what;
        EXPECT_EQ(form->getMessage(), c.message) << c.what;
        if (!c.message.empty()) {
            EXPECT_TRUE(textDraw(c.message)) << c.what << ": the status line shows it";
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(four[i]->getText(), *values[i]) << c.what << ": the fields keep their text";
        Display::navPop();
    }

    // Status 8 saves the server without a session; 9 saves nothing.
    AnsweringServer server;
    for (const uint8_t status : { 9, 8 }) {
        server.registrationStatus = status;
        server.registrationMessage = status == 8 ? "Account created." : "Registration is closed.";
        Display::navPush<RegisterDisplay>("", server.address(), "bob");
        std::vector<TextField*> four = fields();
        type(four[2], "pw");
        type(four[3], "pw");
        four[3]->onKeyDown(SDLK_RETURN);
        ASSERT_NE(currentAs<RegisteringDisplay>(), nullptr);
        EXPECT_EQ(textsOnly(), std::vector<std::string> { "Registering..." });
        EXPECT_EQ(messageShown(), server.registrationMessage);
        Display::navPop();
        if (status == 9) {
            EXPECT_TRUE(getServerSessions().empty());
        }
    }
    ASSERT_EQ(getServerSessions().size(), 1u);
    EXPECT_EQ(getServerSessions()[0].address, server.address());
    EXPECT_EQ(getServerSessions()[0].userName, "bob");
    EXPECT_EQ(getServerSessions()[0].sessionId.bytes, UserDB::SessionID {}.bytes);
}

TEST_F(MultiplayerScreens, TheConnectingScreenShowsEachRefusalAndAnExpiredSessionReopensTheLoginForm)
{
    struct Case {
        const char* what;
        std::function<void(int)> script;
        std::string message;
    };
    const auto replying = [](std::array<char, 4> magic, uint8_t status) {
        return [magic, status](int socket) {
            test::readGreeting(socket);
            test::readLoginRequest(socket);
            auto reply = makeGreeting(Version { 0, 0, 13 }, status);
            std::copy(magic.begin(), magic.end(), reply.begin());
            writeSocket(socket, reply.data(), greetingSize);
        };
    };
    const Case cases[] = {
        { "status 0", replying(greetingMagic, 0), "Unrecognized greeting code: 0" },
        { "another protocol", replying({ 'H', 'T', 'T', 'P' }, 2), "Invalid server greeting." },
        { "another version", replying(greetingMagic, 3),
            "Incompatible server.\nYour version: 0.0.14\nServer version: 0.0.13" },
        { "banned", replying(greetingMagic, 6), "You are banned from this server." },
        { "closed at once", [](int) {}, "Server disconnected." },
    };
    for (const Case& c : cases) {
        test::ScriptedServer server(c.script);
        CaptureStdout output;
        Display::navPush<ConnectingDisplay>(std::make_shared<PasswordAuthenticator>("alice", "pw"), server.address());
        EXPECT_EQ(textsOnly(), std::vector<std::string> { "Connecting..." }) << c.what;
        EXPECT_EQ(texts()[0].colour, glm::vec4(1, 1, 1, 1));
        EXPECT_EQ(messageShown(), c.message) << c.what;
        EXPECT_EQ(output.finish(), "") << c.what << ": nothing is logged";
        Display::navPop();
    }

    // No server at all.
    Display::navPush<ConnectingDisplay>(std::make_shared<PasswordAuthenticator>("alice", "pw"), "127.0.0.1:1");
    EXPECT_EQ(messageShown(), "Connection failed.");
    Display::navPop();

    // Status 4: the login form, with the text, the address and the name, and no password.
    test::ScriptedServer expired(replying(greetingMagic, 4));
    Display::navPush<ConnectingDisplay>(
        std::make_shared<SessionAuthenticator>("alice", test::idOf(3)), expired.address());
    ASSERT_TRUE(updateUntil([] { return currentAs<LoginDisplay>() != nullptr; }));
    auto* const form = currentAs<LoginDisplay>();
    EXPECT_EQ(labels()[1], "Session expired. Please enter your password.");
    EXPECT_EQ(form->getAddress(), expired.address());
    EXPECT_EQ(form->getUserName(), "alice");
    EXPECT_TRUE(form->isPasswordEmpty());
    EXPECT_EQ(Display::navStack.size(), 2u) << "in place of the connecting screen";
}

TEST_F(MultiplayerScreens, QuittingWhileTheConnectingThreadWaitsIsSafe)
{
    // The server answers only after the screen is gone: the thread posts into the queue it shares,
    // and the granted-looking reply it gets is dropped with it.
    std::atomic<bool> screenGone { false };
    auto server = std::make_unique<test::ScriptedServer>([&](int socket) {
        test::readGreeting(socket);
        test::readLoginRequest(socket);
        while (!screenGone)
            std::this_thread::sleep_for(2ms);
        test::writeReply(socket, 5);
    });
    auto authenticator = std::make_shared<PasswordAuthenticator>("alice", "pw");
    // The thread holds the authenticator until it has posted its outcome and ended.
    const std::weak_ptr<Authenticator> threadRunning = authenticator;
    Display::navPush<ConnectingDisplay>(std::move(authenticator), server->address());
    std::weak_ptr<Display> screen = Display::getCurrent();
    Display::navPop();
    EXPECT_TRUE(screen.expired());
    screenGone = true;
    server.reset();
    // Under the sanitizers a use of the dead screen by the thread would show.
    EXPECT_TRUE(waitUntil([&] { return threadRunning.expired(); }));
}

TEST_F(MultiplayerScreens, TheServerListShowsEachPingAndFollowsTheSavedSessions)
{
    AnsweringServer current;
    current.pingGateOpen = false;
    current.motto = "Current server";
    AnsweringServer older;
    older.version = Version { 0, 0, 13 };
    older.motto = "Old server";
    setServerSession("127.0.0.1:1", "dave", test::idOf(1));
    setServerSession(older.address(), "bob", test::idOf(2));
    setServerSession(current.address(), "alice", test::idOf(3));

    Display::navPush<ServerSelection>();
    auto* const list = currentAs<ServerSelection>();
    frame();
    // While the first ping waits: "Pinging..." faded under the white label.
    const auto rowOf = [&](const std::string& label) {
        std::vector<std::pair<std::string, glm::vec4>> row;
        const auto all = texts();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].text == label)
                for (size_t j = i; j < all.size() && j < i + 3; ++j)
                    row.emplace_back(all[j].text, all[j].colour);
        return row;
    };
    const std::string alice = "alice@" + current.address();
    ASSERT_GE(rowOf(alice).size(), 2u);
    EXPECT_EQ(rowOf(alice)[0].second, glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(rowOf(alice)[1], std::make_pair(std::string("Pinging..."), Color::faded));
    const glm::ivec2 whilePinging = list->getWidget()->getMinSize();

    current.pingGateOpen = true;
    const std::string bob = "bob@" + older.address();
    const std::string dave = "dave@127.0.0.1:1";
    ASSERT_TRUE(updateUntil([&] {
        return rowOf(alice).size() >= 2 && rowOf(alice)[1].first == "Current server" && rowOf(bob).size() >= 3
            && rowOf(bob)[1].first == "0.0.13" && rowOf(dave).size() >= 2 && rowOf(dave)[1].first != "Pinging...";
    })) << ::testing::PrintToString(textsOnly());
    EXPECT_EQ(rowOf(alice)[1].second, Color::faded);
    EXPECT_EQ(rowOf(bob)[1].second, Color::warning) << "the other version before the motto";
    EXPECT_EQ(rowOf(bob)[2], std::make_pair(std::string("Old server"), Color::faded));
    EXPECT_EQ(rowOf(dave)[1], std::make_pair(std::string("Connection failed."), Color::error));
    EXPECT_EQ(list->getWidget()->getMinSize(), whilePinging) << "the answers leave the list as it was";

    // A double click logs in with the row's saved session over the list: the id saved last for
    // the pair, also when a login changed it after the row was made (alice stays first, so her row
    // is kept).
    setServerSession(current.address(), "alice", test::idOf(9));
    list->update();
    frame();
    clickText(alice);
    clickText(alice);
    ASSERT_NE(currentAs<ConnectingDisplay>(), nullptr);
    EXPECT_EQ(messageShown(), "Wrong username or password.");
    const auto requests = current.loginRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][0], 1) << "a session login";
    EXPECT_EQ(std::vector<uint8_t>(requests[0].begin() + 2, requests[0].begin() + 34), std::vector<uint8_t>(32, 9));
    Display::navPop();
    EXPECT_EQ(Display::getCurrent().get(), list);

    // A session saved meanwhile shows at the next update.
    setServerSession("127.0.0.1:2", "erin", test::idOf(4));
    EXPECT_EQ(list->getShownSessions().size(), 3u);
    list->update();
    ASSERT_EQ(list->getShownSessions().size(), 4u);
    EXPECT_TRUE(textDraw("erin@127.0.0.1:2"));
}

TEST_F(MultiplayerScreens, RowsPingAgainWhenTheListIsShownAndEveryFiveSecondsWhileOnTop)
{
    SteppedTicksPlatform clock;
    IWidgetPlatform::install(&clock);
    struct Reinstall {
        TestWidgetPlatform& platform;
        ~Reinstall() { IWidgetPlatform::install(&platform); }
    } reinstall { platform };
    auto server = std::make_unique<AnsweringServer>();
    server->motto = "First";
    const std::string row = "alice@" + server->address();
    setServerSession(server->address(), "alice", test::idOf(3));
    Display::navPush<ServerSelection>();
    auto* const list = currentAs<ServerSelection>();
    // The status line under the row's label, and its colour.
    const auto status = [&] {
        const auto all = texts();
        for (size_t i = 0; i + 1 < all.size(); ++i)
            if (all[i].text == row)
                return std::make_pair(all[i + 1].text, all[i + 1].colour);
        return std::make_pair(std::string("(no row)"), glm::vec4(0));
    };
    const auto shows = [&](const std::string& text) {
        return updateUntil([&] { return status().first == text; }) ? text : status().first;
    };
    EXPECT_EQ(shows("First"), "First");

    // Shown again after a screen above it: a new ping, whose answer replaces the old one.
    server->motto = "Second";
    Display::navPush<LoginDisplay>();
    Display::navPop();
    EXPECT_EQ(shows("Second"), "Second");
    EXPECT_EQ(server->pings, 2);

    // On top: nothing new before five seconds have passed.
    server->motto = "Third";
    server->pingGateOpen = false;
    clock.ticks += ServerSelection::pingIntervalMs - 1;
    list->update();
    frame();
    EXPECT_EQ(server->pings, 2);
    // Then a new ping; while it runs the last answer stays in place of "Pinging...".
    clock.ticks += 1;
    list->update();
    ASSERT_TRUE(updateUntil([&] {
        frame();
        return server->pings == 3;
    }));
    EXPECT_EQ(status().first, "Second");
    server->pingGateOpen = true;
    EXPECT_EQ(shows("Third"), "Third");

    // A server that stopped loses its motto at the next round.
    server.reset();
    clock.ticks += ServerSelection::pingIntervalMs;
    list->update();
    EXPECT_EQ(shows("Connection failed."), "Connection failed.");
    EXPECT_EQ(status().second, Color::error);
}

TEST_F(MultiplayerScreens, ARowWithoutASessionOpensThePasswordFormWithoutAskingTheServer)
{
    AnsweringServer server;
    setServerSession(server.address(), "bob", UserDB::SessionID {});
    Display::navPush<ServerSelection>();
    frame();
    const std::string row = "bob@" + server.address();
    clickText(row);
    clickText(row);
    auto* const form = currentAs<LoginDisplay>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(labels()[1], "Please enter your password.");
    EXPECT_EQ(form->getAddress(), server.address());
    EXPECT_EQ(form->getUserName(), "bob");
    EXPECT_TRUE(form->isPasswordEmpty());
    EXPECT_TRUE(server.loginRequests().empty());
    EXPECT_EQ(Display::navStack.size(), 3u) << "over the list, which Cancel shows again";
}

TEST_F(MultiplayerScreens, TheListsButtonsOpenTheFormsAndAnUnknownPingStateStopsTheProgram)
{
    Display::navPush<ServerSelection>();
    auto* const list = currentAs<ServerSelection>();
    EXPECT_TRUE(list->getShownSessions().empty());
    frame();
    clickText("Log in");
    ASSERT_NE(currentAs<LoginDisplay>(), nullptr);
    clickText("Cancel");
    EXPECT_EQ(currentAs<ServerSelection>(), list);
    clickText("Register");
    ASSERT_NE(currentAs<RegisterDisplay>(), nullptr);
    clickText("Cancel");
    EXPECT_EQ(currentAs<ServerSelection>(), list);

    // Made before the fork: the child only reads it.
    const Pinger pinger("127.0.0.1:1", 10ms);
    const ChildCrash crashed
        = runInChildExpectingCrash([&] { delete SessionRow::makeStatusLine(static_cast<Pinger::State>(3), pinger); });
    EXPECT_TRUE(crashed.aborted);
    EXPECT_NE(crashed.log.find("Unexpected state value."), std::string::npos) << crashed.log;
}

} // namespace quarrytide
