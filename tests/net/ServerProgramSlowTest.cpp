// The shipped server program end to end: its initializer through a pipe, then the server as a
// process that test clients log into over loopback, and its shutdown on a signal.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <zlib.h>

#include <glm/common.hpp>
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "foundation/Format.h"
#include "net/LoopbackSockets.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/ResultText.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"
#include "worldgen/SurvivalWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::MessageType;
using test::ownChunk;
using test::serverEnvironment;
using test::TestClient;
using test::waitForServerPort;
using test::writeServerSettings;

namespace {
ProgramResult runInit(const TempDir& dir, const std::string& input)
{
    return runProgram(QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), serverEnvironment, input);
}

// What the program wrote apart from its log lines: the dialogue.
std::string dialogueOf(const std::string& output)
{
    std::string kept;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // A prompt's answer is not echoed, so a log line may follow a prompt on its line.
        const size_t log = line.find("[Quarrytide] [");
        if (log == std::string::npos)
            kept += line + "\n";
        else if (log > 0)
            kept += line.substr(0, log);
    }
    return kept;
}

const std::string welcome = "Welcome to the interactive server initialization tool.\n\n";
const std::string worldNote = "The world already exists.\nNote: To create a brand new world, you can delete the "
                              "server/world.quarrytide file and re-run --init.\n\n";
const std::string usersNote = "The user database already exists.\nNote: To wipe and re-create the user database, "
                              "delete the server/users.db file and re-run --init.\n\n";
const std::string seedPrompt = "Enter the world seed to use (leave empty to auto-generate): ";
const std::string namePrompt = "Enter a user name for the admin: ";
const std::string passwordPrompts = "Enter the password: \nRe-type password: \n";
const std::string completed = "Server init tasks completed.\n";

uint64_t storedSeed(const std::filesystem::path& world)
{
    if (!worldTypeRegistry.getByID("main:survival"))
        worldTypeRegistry.registerWorldType("main:survival", std::make_unique<SurvivalWorldType>());
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(world.string(), true)), "");
    std::vector<uint8_t> bytes;
    std::string error;
    foundOrError(store.read("windex.dat", bytes), error);
    WorldIndex index;
    index.deserialize(bytes.data(), bytes.size(), error);
    const auto settings = std::dynamic_pointer_cast<SurvivalWorldType::Settings>(index.loadWorldTypeSettings(error));
    return settings ? settings->seed : 0;
}

// The chunk the client's own player is reported in, read until it is one of the column of chunks
// (by its x and y origin) or a few hundred movement frames have come: the last one seen, none
// when the frames stop. A fall does not change the column.
std::optional<glm::ivec3> chunkSeekingColumn(TestClient& client, glm::ivec2 column)
{
    std::optional<glm::ivec3> origin;
    for (int frames = 0; frames < 500; ++frames) {
        origin = ownChunk(client);
        if (!origin || glm::ivec2(*origin) == column)
            break;
    }
    return origin;
}

// Asks for the chunk and returns its inflated payload.
std::vector<uint8_t> fetchChunk(TestClient& client, glm::ivec3 origin)
{
    client.send(MessageType::ChunkRequest, serialize(origin.x, origin.y, origin.z));
    const std::optional<Frame> frame = client.readFrameOfType(MessageType::ChunkData, hangGuard);
    if (!frame)
        return {};
    std::vector<uint8_t> inflated(20493);
    uLongf length = inflated.size();
    if (uncompress(inflated.data(), &length, frame->payload.data(), frame->payload.size()) != Z_OK)
        return {};
    inflated.resize(length);
    return inflated;
}
} // namespace

TEST(ServerInitializer, CreatesWhatIsMissingAsksAgainForBadAnswersAndStopsAtTheEndOfInput)
{
    TempDir dir;
    // The input ends at the first prompt: nothing is created.
    ProgramResult result = runInit(dir, "");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(dialogueOf(result.output),
        welcome + "The world does not yet exist; will create now.\n" + seedPrompt + "\n"
            + "The input ended before the server was initialized.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "server/world.quarrytide"));

    // Bad seeds are asked again, and a seed typed with more after its number is read as the number
    // and told; the admin's name is asked again when the accounts would refuse it, when it is too
    // long to log in with, and after a mismatch; the input ends at the passwords the last time.
    const std::string longName(224, 'n');
    result = runInit(dir, "abc\n18446744073709551616\n12abc\n\nbad name\n" + longName + "\nbob\npw\npx\nadmin\n");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::string badSeed = seedPrompt + "Please enter a number (or leave empty)\n";
    EXPECT_EQ(dialogueOf(result.output),
        welcome + "The world does not yet exist; will create now.\n" + badSeed + badSeed + seedPrompt
            + "The seed is 12; the rest is not used.\n" + "Creating the world ...\nWorld created.\n\n"
            + "The user database does not yet exist. Will create it now.\n" + namePrompt
            + "The username cannot be empty!\n" + namePrompt
            + "This username contains illegal characters! Only digits, letters, and -_ allowed.\n" + namePrompt
            + "The user name may be at most 223 bytes long.\n" + namePrompt
            + "Enter the password: **\nRe-type password: **\n" + "Passwords did not match.\n" + namePrompt
            + "Enter the password: \n" + "The input ended before the server was initialized.\n");
    EXPECT_EQ(storedSeed(dir / "server/world.quarrytide"), 12u);
    EXPECT_FALSE(std::filesystem::exists(dir / "server/users.db"));

    // An existing world is kept, and the user database is made.
    result = runInit(dir, "admin\nsecret\nsecret\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(dialogueOf(result.output),
        welcome + worldNote + "The user database does not yet exist. Will create it now.\n" + namePrompt
            + "Enter the password: ******\nRe-type password: ******\n" + "Creating user database ...\n"
            + "Creating the admin user admin ...\nUser database created.\n\n" + completed);
    EXPECT_EQ(result.output.find("\x1b["), std::string::npos) << "no colour codes into a pipe";
    EXPECT_EQ(result.output.find("secret"), std::string::npos);

    // Both present: only the notes.
    result = runInit(dir, "");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(dialogueOf(result.output), welcome + worldNote + usersNote + completed);

    // A missing world is made beside an existing user database; an empty seed draws one.
    std::filesystem::remove(dir / "server/world.quarrytide");
    result = runInit(dir, "\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(dialogueOf(result.output),
        welcome + "The world does not yet exist; will create now.\n" + seedPrompt
            + "Creating the world ...\nWorld created.\n\n" + usersNote + completed);
    EXPECT_TRUE(std::filesystem::exists(dir / "server/world.quarrytide"));
}

// One server for the whole exchange: two players, a refused password, the shutdown on SIGINT, and
// a second run stopped by SIGTERM after a teleport, whose move a third run finds.
TEST(ServerProgram, PlayersLogInGetTheirChunksAndAreKickedAtAnOrderlyShutdown)
{
    TempDir dir;
    ASSERT_EQ(runInit(dir, "\nalice\nalicepass\nalicepass\n").exitCode, 0);

    // A port that another socket holds is refused.
    test::Listener holder("::1");
    ASSERT_TRUE(holder.valid());
    writeServerSettings(dir, holder.getPort());
    ProgramResult refused = runProgram(QUARRYTIDE_SERVER_PATH, {}, dir.path(), serverEnvironment);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find(formatString("[ERROR] Failed to bind to server port $+\n", holder.getPort())),
        std::string::npos)
        << refused.output;

    writeServerSettings(dir, 0);
    LaunchedProgram server(QUARRYTIDE_SERVER_PATH, {}, dir.path(), serverEnvironment);
    const int port = waitForServerPort(server);
    ASSERT_GT(port, 0) << server.getOutput();
    const std::string address = formatString("127.0.0.1:$+", port);

    TestClient alice;
    ASSERT_EQ(alice.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted);
    TestClient registration;
    EXPECT_EQ(registration.registerAccount(address, "bob", "bobpass").first, GreetingStatus::AccountCreated);
    TestClient bob;
    ASSERT_EQ(bob.logIn(address, "bob", "bobpass"), GreetingStatus::LoginAccepted);
    TestClient intruder;
    EXPECT_EQ(intruder.logIn(address, "bob", "wrongpass"), GreetingStatus::WrongCredentials);

    for (TestClient* client : { &alice, &bob }) {
        const std::optional<glm::ivec3> origin = ownChunk(*client);
        ASSERT_TRUE(origin);
        const std::vector<uint8_t> chunk = fetchChunk(*client, *origin);
        ASSERT_EQ(chunk.size(), 20492u);
        EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 12), serialize(origin->x, origin->y, origin->z));
    }

    server.sendSignal(SIGINT);
    for (TestClient* client : { &alice, &bob }) {
        const std::optional<Frame> kick = client->readFrameOfType(MessageType::KickedFromServer, hangGuard);
        ASSERT_TRUE(kick);
        EXPECT_EQ(test::frameText(*kick), "The server is shutting down.");
        client->closeSocket();
    }
    const ProgramResult result = server.waitForExit(hangGuard);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = maskLogTimes(readWholeFile(dir / "quarrytide-server.log"));
    const std::string shutdownLines = "[Quarrytide] [TIME] [INFO] Shutting down server...\n";
    EXPECT_NE(log.find(shutdownLines), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("[Quarrytide] [TIME] [INFO] Shutdown complete.\n")) << log;
    for (const std::string line : { "Starting Quarrytide server...", "World initialization complete.",
             "User 'alice' logged in.", "Created account for 'bob': ", "User 'bob' logged in." })
        EXPECT_NE(log.find("[INFO] " + std::string(line)), std::string::npos) << line;
    for (const std::string secret : { "alicepass", "bobpass", "wrongpass" })
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    const auto& session = alice.login.sessionId.bytes;
    EXPECT_EQ(log.find(std::string(session.begin(), session.end())), std::string::npos);

    const ProgramResult check = runDevTool({ "wtest", "server/world.quarrytide" }, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.output;

    // A service manager's stop shuts down the same way, right after a player teleported far
    // away while the box around her new place is still being generated: the loads queued then
    // are skipped, and her move is saved.
    LaunchedProgram again(QUARRYTIDE_SERVER_PATH, {}, dir.path(), serverEnvironment);
    const int againPort = waitForServerPort(again);
    ASSERT_GT(againPort, 0) << again.getOutput();
    TestClient traveller;
    ASSERT_EQ(
        traveller.logIn(formatString("127.0.0.1:$+", againPort), "alice", "alicepass"), GreetingStatus::LoginAccepted);
    traveller.typeChat("/tp 800 0 60");
    const std::optional<glm::ivec3> arrived = chunkSeekingColumn(traveller, { 800, 0 });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(glm::ivec2(*arrived), glm::ivec2(800, 0));
    again.sendSignal(SIGTERM);
    const std::optional<Frame> kick = traveller.readFrameOfType(MessageType::KickedFromServer, hangGuard);
    ASSERT_TRUE(kick);
    EXPECT_EQ(test::frameText(*kick), "The server is shutting down.");
    traveller.closeSocket();
    const ProgramResult stopped = again.waitForExit(hangGuard);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    EXPECT_NE(stopped.output.find("[INFO] Shutdown complete.\n"), std::string::npos) << stopped.output;

    LaunchedProgram third(QUARRYTIDE_SERVER_PATH, {}, dir.path(), serverEnvironment);
    const int thirdPort = waitForServerPort(third);
    ASSERT_GT(thirdPort, 0) << third.getOutput();
    TestClient back;
    ASSERT_EQ(back.logIn(formatString("127.0.0.1:$+", thirdPort), "alice", "alicepass"), GreetingStatus::LoginAccepted);
    const std::optional<glm::ivec3> stored = chunkSeekingColumn(back, { 800, 0 });
    ASSERT_TRUE(stored);
    EXPECT_EQ(glm::ivec2(*stored), glm::ivec2(800, 0)) << "where she teleported to";
    back.closeSocket();
    third.sendSignal(SIGTERM);
    EXPECT_EQ(third.waitForExit(hangGuard).exitCode, 0);
}

} // namespace quarrytide
