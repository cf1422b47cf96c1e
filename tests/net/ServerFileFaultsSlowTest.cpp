// The shipped server program when its files fail it. While its disk is full (the store's test
// hook makes every write fail as on a full disk while a marker file exists), each request that
// writes the user database fails alone with its reason, and the server goes on; once space returns
// it saves and stops in order. A world file damaged where a save needs it stops the server with
// the reason and exit code 1, without waiting for a second signal; one that cannot be opened at
// all stops it before it opens its socket.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "foundation/Format.h"
#include "net/RemoteClients.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "storage/AtomicDataStore.h"
#include "storage/Serialization.h"
#include "support/HangGuard.h"
#include "support/RunProgram.h"
#include "support/StoreImage.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::MessageType;
using test::TestClient;

namespace {
constexpr const char* failWritesVariable = "QUARRYTIDE_TEST_HOOK_FAIL_STORE_WRITES_WHILE_EXISTS";
const std::string userDatabaseFullReason = "Failed to write the user database: No space left on device";

// The chat lines the client receives until one holds the text; empty when none came.
std::string chatHolding(TestClient& client, const std::string& text)
{
    for (;;) {
        const std::optional<Frame> frame = client.readFrameOfType(MessageType::Chat, hangGuard);
        if (!frame)
            return {};
        const std::string line = test::frameText(*frame, 3);
        if (line.find(text) != std::string::npos)
            return line;
    }
}

bool answersPing(const std::string& address)
{
    TestClient ping;
    if (!ping.connect(address))
        return false;
    ping.sendGreeting(GreetingKind::Ping);
    std::array<char, greetingSize> pong {};
    return readSocket(ping.socket, pong.data(), greetingSize, SocketWait { hangGuard })
        && pong[7] == char(GreetingStatus::PingOk);
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A flat world whose "dynamic.dat" shares its slot in the root table with another file, so that it
// lies in a sub-table of its own that the world's index does not need; that sub-table's stream is
// then damaged. Opening the world reads the index and finds it sound: the damage shows only when
// the world reads or saves "dynamic.dat".
void createWorldDamagedInASubTable(const std::filesystem::path& path)
{
    test::createFlatServerWorld(path);
    const uint32_t slot = AtomicDataStore::slotAtDepth("dynamic.dat", 0);
    ASSERT_NE(AtomicDataStore::slotAtDepth("windex.dat", 0), slot);
    std::string neighbour;
    for (int number = 0; neighbour.empty(); ++number) {
        const std::string name = formatString("neighbour/$+", number);
        if (AtomicDataStore::slotAtDepth(name, 0) == slot)
            neighbour = name;
    }
    {
        AtomicDataStore store;
        ASSERT_TRUE(store.open(path.string(), true));
        ASSERT_TRUE(store.update({ { "dynamic.dat", std::vector<uint8_t>(32, 0) }, { neighbour, { 1, 2, 3 } } }, 2));
    }
    StoreImage image = StoreImage::load(path);
    const AtomicDataStore::HashTableEntry entry = image.rootTable().entries[slot];
    ASSERT_EQ(entry.type, AtomicDataStore::HashTableEntry::typeSubTable);
    ASSERT_GT(entry.size, 8u);
    for (uint64_t offset = entry.size / 2; offset < entry.size / 2 + 3; ++offset)
        image.bytes[entry.pos + offset] ^= 0x5a;
    image.save(path);
}
// The server program over the directory, whose writes of a store fail as on a full disk while the
// marker exists, started after its initializer read the input (alice's account, and a seed when
// the directory holds no world file); its address, empty when it did not start.
std::unique_ptr<LaunchedProgram> startFullDiskServer(
    const TempDir& dir, const std::filesystem::path& marker, const std::string& initInput, std::string& address)
{
    LaunchedProgram::Environment environment = test::serverEnvironment;
    environment[failWritesVariable] = marker.string();
    const ProgramResult init = runProgram(QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), environment, initInput);
    EXPECT_EQ(init.exitCode, 0) << init.output;
    test::writeServerSettings(dir, 0);
    auto server = std::make_unique<LaunchedProgram>(
        QUARRYTIDE_SERVER_PATH, std::vector<std::string> {}, dir.path(), environment);
    const int port = test::waitForServerPort(*server);
    EXPECT_GT(port, 0) << server->getOutput();
    address = port > 0 ? formatString("127.0.0.1:$+", port) : std::string();
    return server;
}
} // namespace

TEST(ServerFileFaults, WhileTheDiskIsFullEachAccountRequestFailsAloneWithItsReason)
{
    TempDir dir;
    const std::filesystem::path marker = dir / "disk-is-full";
    std::string address;
    const std::unique_ptr<LaunchedProgram> started
        = startFullDiskServer(dir, marker, "\nalice\nalicepass\nalicepass\n", address);
    ASSERT_FALSE(address.empty());
    LaunchedProgram& server = *started;

    TestClient alice;
    ASSERT_EQ(alice.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted);
    ASSERT_EQ(TestClient().registerAccount(address, "bob", "bobpass").first, GreetingStatus::AccountCreated);

    std::ofstream(marker) << "full\n";
    {
        // The client's own calls, in a directory of their own for its server list.
        TempDir clientDir;
        const ScopedWorkingDirectory inClientDir(clientDir.path());
        EXPECT_EQ(registerOnServer(address, "carol", "carolpass"),
            "The account could not be created: " + userDatabaseFullReason);
        PasswordAuthenticator bob("bob", "bobpass");
        const LoginOutcome login = logInToServer(address, bob);
        EXPECT_EQ(login.kind, LoginOutcome::Kind::Failed);
        EXPECT_EQ(login.message, "The server could not log you in: " + userDatabaseFullReason);
    }
    alice.typeChat("/ban bob");
    EXPECT_EQ(chatHolding(alice, "Cannot ban"), "Cannot ban 'bob': " + userDatabaseFullReason);
    alice.typeChat("/grant bob Kick");
    EXPECT_EQ(chatHolding(alice, "Cannot grant"), "Cannot grant 'Kick' to 'bob': " + userDatabaseFullReason);
    EXPECT_TRUE(answersPing(address));
    EXPECT_TRUE(server.waitForOutput("[ERROR] Cannot grant 'Kick' to 'bob': " + userDatabaseFullReason, hangGuard))
        << server.getOutput();
    for (const std::string& line :
        { "[ERROR] Refused account for 'carol': The account could not be created: " + userDatabaseFullReason,
            "[ERROR] The login of account 'bob' failed: " + userDatabaseFullReason,
            "[ERROR] Cannot ban 'bob': " + userDatabaseFullReason })
        EXPECT_NE(server.getOutput().find(line), std::string::npos) << line << "\n" << server.getOutput();

    // Space returns: bob was never banned, and his login goes through now.
    std::filesystem::remove(marker);
    TestClient bob;
    EXPECT_EQ(bob.logIn(address, "bob", "bobpass"), GreetingStatus::LoginAccepted);
    server.sendSignal(SIGTERM);
    for (TestClient* client : { &alice, &bob }) {
        EXPECT_TRUE(client->readFrameOfType(MessageType::KickedFromServer, hangGuard));
        client->closeSocket();
    }
    const ProgramResult result = server.waitForExit(hangGuard);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[INFO] Shutdown complete.\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("[CRASH]"), std::string::npos) << result.output;
    EXPECT_EQ(countOf(result.output, formatString("[WARN] $+ is set", failWritesVariable)), 1u) << result.output;
}

TEST(ServerFileFaults, AWorldDamagedWhereASaveNeedsItStopsTheServerWithTheReason)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(createWorldDamagedInASubTable(dir / "server/world.quarrytide"));
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());
    const std::string reason = "The world file is damaged: Failed to uncompress a hash table.";
    // The first save meets the damage, and the server stops by itself, without a signal: a player
    // in the game then is told why. The save may come before her login, which then finds the
    // server gone.
    TestClient alice;
    if (alice.logIn(address, "alice", "alicepass") == GreetingStatus::LoginAccepted) {
        const std::optional<Frame> kick = alice.readFrameOfType(MessageType::KickedFromServer, hangGuard);
        ASSERT_TRUE(kick);
        EXPECT_EQ(test::frameText(*kick), reason);
    }
    const ProgramResult result = server->waitForExit(hangGuard);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("[ERROR] " + reason + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Shutdown complete."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("[CRASH]"), std::string::npos) << result.output;
}

// A player's file damaged while the server was down (cut to the 40 bytes of a position, a
// velocity and a pitch): she still logs in, the log names her and the copy kept, her client is
// told in a chat line, and the world file keeps the damaged bytes as "players/alice.dat.damaged"
// beside her new record and checks clean.
TEST(ServerFileFaults, ADamagedPlayerFileIsKeptLoggedAndToldToThePlayer)
{
    TempDir dir;
    const std::filesystem::path worldFile = dir / "server/world.quarrytide";
    test::createFlatServerWorld(worldFile);
    const std::vector<uint8_t> cut = serialize(glm::dvec3(5.5, 6.5, 0.0), glm::vec3(0.0f), 0.0f);
    ASSERT_EQ(cut.size(), 40u);
    {
        AtomicDataStore store;
        ASSERT_TRUE(store.open(worldFile.string(), true));
        ASSERT_TRUE(store.update({ { "players/alice.dat", cut } }, 2));
    }
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());

    TestClient alice;
    ASSERT_EQ(alice.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted);
    const std::string damage
        = "is damaged; what could be read was kept, and its damaged file was kept as 'players/alice.dat.damaged'";
    EXPECT_EQ(chatHolding(alice, "Your saved player"), "Your saved player " + damage + ".");
    EXPECT_TRUE(server->waitForOutput("[WARN] The state of player 'alice' " + damage + ".\n", hangGuard))
        << server->getOutput();
    server->sendSignal(SIGTERM);
    EXPECT_TRUE(alice.readFrameOfType(MessageType::KickedFromServer, hangGuard));
    alice.closeSocket();
    const ProgramResult result = server->waitForExit(hangGuard);
    EXPECT_EQ(result.exitCode, 0) << result.output;

    {
        AtomicDataStore store;
        ASSERT_TRUE(store.open(worldFile.string(), true));
        std::vector<uint8_t> kept;
        ASSERT_TRUE(*store.read("players/alice.dat.damaged", kept));
        EXPECT_EQ(kept, cut);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(*store.read("players/alice.dat", saved));
        EXPECT_GT(saved.size(), cut.size()) << "her record was saved whole since";
    }
    EXPECT_EQ(worldTestProblems(worldFile.string()), 0);
}

// While the disk is full the server's operators (players who may configure it) are told in the
// game that the saves fail, once, and again when a save goes through; the other players are not.
// Alice (the administrator) and bob play through real clients.
TEST(ServerFileFaults, OperatorsAreToldInTheGameWhileTheSavesFailAndWhenOneGoesThrough)
{
    using remoteClients::tickUntil;
    remoteClients::registerCatalogue();
    const std::string failing = "Saving the world failed: Failed to write the world file: No space left on device. "
                                "What happened since the last save is not stored until a save goes through.";
    // A disk that fills in the middle of a commit, at its index block, leaves a world file that
    // takes no more commits, which stops the server: the scenario starts over then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TempDir dir;
        const std::filesystem::path marker = dir / "disk-is-full";
        test::createFlatServerWorld(dir / "server/world.quarrytide");
        std::string address;
        const std::unique_ptr<LaunchedProgram> started
            = startFullDiskServer(dir, marker, "alice\nalicepass\nalicepass\n", address);
        ASSERT_FALSE(address.empty());
        LaunchedProgram& server = *started;
        ASSERT_EQ(TestClient().registerAccount(address, "bob", "bobpass").first, GreetingStatus::AccountCreated);

        TempDir clientDir;
        const remoteClients::WorkingDirectory inClientDir(clientDir.path());
        PasswordAuthenticator alicePassword("alice", "alicepass");
        remoteClients::Client alice(remoteClients::logIn(address, alicePassword));
        PasswordAuthenticator bobPassword("bob", "bobpass");
        remoteClients::Client bob(remoteClients::logIn(address, bobPassword));
        const auto lineHolding = [](remoteClients::Client& client, const std::string& text) -> std::string {
            for (const Player::ChatEntry& line : client.player().getChatLines())
                if (line.text.find(text) != std::string::npos)
                    return line.text;
            return {};
        };

        std::ofstream(marker) << "full\n";
        ASSERT_TRUE(tickUntil({ &alice, &bob }, [&] { return !lineHolding(alice, "Saving the world failed").empty(); }))
            << server.getOutput();
        if (lineHolding(alice, "Saving the world failed") != failing) {
            EXPECT_NE(lineHolding(alice, "Saving the world failed").find(" index "), std::string::npos);
            continue;
        }
        std::filesystem::remove(marker);
        ASSERT_TRUE(tickUntil({ &alice, &bob }, [&] { return !lineHolding(alice, "saved again").empty(); }))
            << server.getOutput();
        EXPECT_TRUE(server.waitForOutput("[INFO] Saved the world after ", hangGuard)) << server.getOutput();
        EXPECT_EQ(lineHolding(alice, "saved again").rfind("The world was saved again after ", 0), 0u);
        size_t told = 0;
        for (const Player::ChatEntry& line : alice.player().getChatLines())
            told += line.text == failing ? 1 : 0;
        EXPECT_EQ(told, 1u) << "once while the saves fail";
        // Bob's own line comes after anything the server sent him before it.
        bob.player().sendChat("hi");
        ASSERT_TRUE(tickUntil({ &alice, &bob }, [&] { return !lineHolding(bob, "<bob> hi").empty(); }));
        EXPECT_EQ(lineHolding(bob, "Saving the world"), "");
        EXPECT_EQ(lineHolding(bob, "saved again"), "");

        alice.leave();
        bob.leave();
        server.sendSignal(SIGTERM);
        const ProgramResult result = server.waitForExit(hangGuard);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return;
    }
    FAIL() << "the disk filled in the middle of a commit three times";
}

TEST(ServerFileFaults, AWorldFileThatCannotBeOpenedStopsTheServerBeforeItsSocketOpens)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "server");
    std::ofstream(dir / "server/world.quarrytide") << std::string(4096, 'x');
    const ProgramResult result = test::runServerAfterInit(dir);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(
        result.output.find("[ERROR] Failed to open the world: This is not a Quarrytide world.\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("server socket"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("[CRASH]"), std::string::npos) << result.output;
}

} // namespace quarrytide
