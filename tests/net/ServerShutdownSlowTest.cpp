// The server program stopped by SIGTERM. After a player dropped, collected and dug out items, the
// shutdown releases every chunk and ends in order. While its disk is full (the store's test hook
// makes every write of the world file fail as on a full disk while a marker file exists), the stop
// waits for the world's save and tries it again every few seconds; once space returns it saves and
// ends as always, and when space never returns a second stop signal gives the save up with exit
// code 1, leaving the world file at its last committed version without damage. The reason is
// logged once, and each try while the stop waits says so in one line.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "entities/ItemEntity.h"
#include "foundation/Format.h"
#include "net/RemoteClients.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "support/HangGuard.h"
#include "support/LookAt.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::MessageType;
using test::TestClient;

namespace {
const std::string fullDiskReason = "Failed to write the world file: No space left on device";
// The reasons when the disk fills in the middle of a commit, at its index block (writing the new
// one, or wiping the old one after it): the store cannot tell then which version the file holds
// and commits no more.
const std::string fullAtIndexReasons[] = { "Failed to write the new index to the world file: No space left on device",
    "Failed to wipe the old index of the world file: No space left on device" };

// A server with alice logged in and a full disk, stopped by SIGTERM: it has kicked her and waits
// to save the world.
class FullDiskServer {
public:
    explicit FullDiskServer(const TempDir& dir)
        : marker(dir / "disk-is-full")
    {
        LaunchedProgram::Environment environment = test::serverEnvironment;
        environment["QUARRYTIDE_TEST_HOOK_FAIL_STORE_WRITES_WHILE_EXISTS"] = marker.string();
        const ProgramResult init = runProgram(
            QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), environment, "\nalice\nalicepass\nalicepass\n");
        EXPECT_EQ(init.exitCode, 0) << init.output;
        test::writeServerSettings(dir, 0);
        server = std::make_unique<LaunchedProgram>(
            QUARRYTIDE_SERVER_PATH, std::vector<std::string> {}, dir.path(), environment);
    }

    // Logs alice in, fills the disk, waits for a commit to fail and stops the server. Where the
    // disk filled in the middle of a commit instead of between two (a commit runs off the world
    // thread, and on a busy machine one may be under way when the disk fills), it stops there
    // with filledMidCommit set: the caller starts over.
    void playFillAndStop()
    {
        const int port = test::waitForServerPort(*server);
        ASSERT_GT(port, 0) << server->getOutput();
        TestClient alice;
        ASSERT_EQ(alice.logIn(formatString("127.0.0.1:$+", port), "alice", "alicepass"), GreetingStatus::LoginAccepted);
        ASSERT_TRUE(alice.readFrameOfType(MessageType::EntityMessage, hangGuard)) << "alice is in the world";
        std::ofstream(marker) << "full\n";
        // The failed save's whole line, whichever of the two reasons it gives: the disk's error may
        // show in an earlier line first.
        const std::string failed = "[ERROR] Saving the world failed: ";
        ASSERT_TRUE(server->waitForOutput(failed, hangGuard)) << server->getOutput();
        ASSERT_TRUE(server->waitForOutput("\n", hangGuard, server->getOutput().find(failed))) << server->getOutput();
        for (const std::string& reason : fullAtIndexReasons)
            if (server->getOutput().find(failed + reason) != std::string::npos) {
                filledMidCommit = true;
                return;
            }
        ASSERT_NE(server->getOutput().find(failed + fullDiskReason), std::string::npos) << server->getOutput();
        server->sendSignal(SIGTERM);
        const std::optional<Protocol::Frame> kick = alice.readFrameOfType(MessageType::KickedFromServer, hangGuard);
        ASSERT_TRUE(kick);
        EXPECT_EQ(test::frameText(*kick), "The server is shutting down.");
        alice.closeSocket();
        ASSERT_TRUE(server->waitForOutput("[WARN] Waiting to save the world: " + fullDiskReason, hangGuard))
            << server->getOutput();
    }

    std::filesystem::path marker;
    std::unique_ptr<LaunchedProgram> server;
    bool filledMidCommit = false;
};

// Runs the scenario with a new server until the disk fills between two commits (at most three
// times).
template <typename Scenario> void withDiskFilledBetweenCommits(const Scenario& scenario)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        TempDir dir;
        FullDiskServer full(dir);
        ASSERT_NO_FATAL_FAILURE(full.playFillAndStop());
        if (!full.filledMidCommit) {
            scenario(dir, full);
            return;
        }
    }
    FAIL() << "the disk filled in the middle of a commit three times";
}

void expectAnUndamagedWorldFile(const TempDir& dir)
{
    const ProgramResult check = runDevTool({ "wtest", "server/world.quarrytide" }, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.output;
}
} // namespace

TEST(ServerShutdown, AfterItemsWereDroppedCollectedAndDugEveryChunkIsReleased)
{
    using remoteClients::tickUntil;
    remoteClients::registerCatalogue();
    TempDir dir;
    test::createFlatServerWorld(dir / "server/world.quarrytide");
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());
    {
        TempDir clientDir;
        const remoteClients::WorkingDirectory inClientDir(clientDir.path());
        PasswordAuthenticator password("alice", "alicepass");
        remoteClients::Client client(remoteClients::logIn(address, password));
        Player& alice = client.player();
        ASSERT_TRUE(tickUntil({ &client }, [&] { return remoteClients::standsOnGround(alice); }));
        const auto itemsLying = [&] {
            int count = 0;
            client.world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
                count += dynamic_cast<ItemEntity*>(entity.get()) ? 1 : 0;
            });
            return count;
        };

        alice.sendChat("/giveme main:stone");
        ASSERT_TRUE(tickUntil(
            { &client }, [&] { return !alice.getStackInSlot(0).isEmpty(); }, hangGuard));
        const int given = alice.getStackInSlot(0).count;
        // Looking down, the dropped stone lands at her feet, and the server's copy of her picks
        // it up again.
        alice.pitch = Player::quarterTurn;
        client.world->update();
        alice.onDrop();
        ASSERT_TRUE(tickUntil(
            { &client }, [&] { return itemsLying() == 1; }, hangGuard))
            << "the stone was dropped";
        ASSERT_TRUE(tickUntil(
            { &client }, [&] { return itemsLying() == 0 && alice.getStackInSlot(0).count == given; }, hangGuard))
            << "the stone was collected";

        // She digs the ground in front of her feet out by hand; what it drops comes to her.
        const glm::ivec3 ground = glm::ivec3(glm::floor(alice.position)) + glm::ivec3(1, 0, -1);
        const Block* const dug = client.world->findBlockAt(ground);
        ASSERT_TRUE(dug && dug->getId() != "main:air");
        lookAt(alice, glm::dvec3(ground) + 0.5);
        alice.controlFlags |= Player::dig;
        ASSERT_TRUE(tickUntil(
            { &client },
            [&] {
                const Block* block = client.world->findBlockAt(ground);
                return block && block->getId() == "main:air";
            },
            hangGuard))
            << "the ground was dug out";
        alice.controlFlags &= ~static_cast<uint32_t>(Player::dig);
        ASSERT_TRUE(tickUntil(
            { &client }, [&] { return itemsLying() == 0; }, hangGuard))
            << "what it dropped was collected";
    }

    server->sendSignal(SIGTERM);
    const ProgramResult result = server->waitForExit(hangGuard);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[INFO] Shutdown complete.\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("[CRASH]"), std::string::npos) << result.output;
    expectAnUndamagedWorldFile(dir);
}

TEST(ServerShutdown, AStopWaitsForAFullDiskAndSavesOnceSpaceReturns)
{
    withDiskFilledBetweenCommits([](const TempDir& dir, FullDiskServer& full) {
        EXPECT_FALSE(full.server->waitForOutput("Shutdown complete.", 7s)) << "nothing ends while the disk is full";
        std::filesystem::remove(full.marker);
        const ProgramResult result = full.server->waitForExit(hangGuard);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("[INFO] Shutdown complete.\n"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("could not be saved"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("[CRASH]"), std::string::npos) << result.output;
        // The reason once, however many saves failed before the stop and after it; then one line
        // a try while the stop waits, and the save that went through.
        const auto count = [&](const std::string& text) {
            size_t lines = 0;
            for (size_t at = result.output.find(text); at != std::string::npos; at = result.output.find(text, at + 1))
                ++lines;
            return lines;
        };
        EXPECT_EQ(count("Saving the world failed"), 1u) << result.output;
        EXPECT_GE(count("[WARN] Waiting to save the world: " + fullDiskReason + "\n"), 2u) << result.output;
        EXPECT_EQ(count("Waiting to save the world"), count("[WARN] Waiting to save the world: " + fullDiskReason))
            << result.output;
        EXPECT_LT(result.output.find("[INFO] Saved the world after "), result.output.find("Shutdown complete."))
            << result.output;
        expectAnUndamagedWorldFile(dir);
    });
}

TEST(ServerShutdown, ASecondStopGivesUpASaveThatKeepsFailing)
{
    withDiskFilledBetweenCommits([](const TempDir& dir, FullDiskServer& full) {
        full.server->sendSignal(SIGTERM);
        const ProgramResult result = full.server->waitForExit(hangGuard);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(
            result.output.find("[ERROR] The world could not be saved: " + fullDiskReason + "\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("Shutdown complete."), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("[CRASH]"), std::string::npos) << result.output;
        expectAnUndamagedWorldFile(dir);
    });
}

} // namespace quarrytide
