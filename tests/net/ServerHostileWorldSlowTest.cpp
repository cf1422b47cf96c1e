// The shipped server over world files whose streams inflate to gigabytes: each refuses the file at
// its kind's limit, and the server's peak memory stays within 256 MiB of what it takes over the
// same world when it is sound.

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "entities/Player.h"
#include "net/ServerProgram.h"
#include "net/TestClient.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/HostileFiles.h"
#include "support/ResultText.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "world/Chunk.h"
#include "world/WorldIndex.h"

namespace quarrytide {

using test::TestClient;

namespace {
constexpr long budgetKiB = 256 * 1024;
const std::string worldPath = "server/world.quarrytide";
// The chunk alice's spawn column loads first, and her saved state.
const std::string spawnGrid = "wgrid/lvl0/x0/y0/z0/grid.dat";
const std::string alicesFile = "players/alice.dat";

// A flat server world that holds a grid at the spawn column and a state for alice (neither sound:
// a sound world gets them replaced by hostile streams, or they are read as damaged).
void createServerWorld(const TempDir& dir)
{
    test::createFlatServerWorld(dir / worldPath);
    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open((dir / worldPath).string(), true)), "");
    ASSERT_EQ(errorText(store.update({ { spawnGrid, { 1 } }, { alicesFile, { 2 } } }, 2)), "");
}

// Starts the server, logs alice in, and stops the server: its result with its peak memory.
ProgramResult serveAlice(const TempDir& dir)
{
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    if (address.empty())
        return {};
    TestClient alice;
    EXPECT_EQ(alice.logIn(address, "alice", "alicepass"), GreetingStatus::LoginAccepted) << server->getOutput();
    server->sendSignal(SIGTERM);
    EXPECT_TRUE(alice.readFrameOfType(Protocol::MessageType::KickedFromServer, hangGuard));
    alice.closeSocket();
    return server->waitForExit(hangGuard);
}
} // namespace

TEST(ServerHostileWorld, StreamsInflatingPastTheirKindsLimitAreRefusedWithinMemory)
{
    const std::vector<uint8_t> gigabyte = zeroStream(uint64_t(1) << 30);

    TempDir soundDir;
    ASSERT_NO_FATAL_FAILURE(createServerWorld(soundDir));
    const ProgramResult sound = serveAlice(soundDir);
    ASSERT_EQ(sound.exitCode, 0) << sound.output;

    // A chunk grid and a player file read while alice logs in.
    {
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(createServerWorld(dir));
        // Short enough to be read (a longer stream than a sound grid's is refused unread), and
        // inflating to a thousand times the grid's limit.
        ASSERT_NO_FATAL_FAILURE(
            replaceStoredData(dir / worldPath, spawnGrid, zeroStream(Chunk::gridFileKind.maxSize * 1000)));
        ASSERT_NO_FATAL_FAILURE(replaceStoredData(dir / worldPath, alicesFile, gigabyte));
        const ProgramResult result = serveAlice(dir);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        for (const StoredFileKind* kind : { &Chunk::gridFileKind, &Player::stateFileKind })
            EXPECT_NE(result.output.find(kind->tooLargeText()), std::string::npos) << kind->name << "\n"
                                                                                   << result.output;
        EXPECT_LT(result.peakMemoryKiB - sound.peakMemoryKiB, budgetKiB)
            << sound.peakMemoryKiB << " KiB sound, " << result.peakMemoryKiB << " KiB hostile";
    }

    // The index and the root table, read before the socket opens: the start is refused.
    const std::pair<std::string, std::function<void(const std::filesystem::path&)>> refusals[] = {
        { "Failed to open the world: " + WorldIndex::fileKind.tooLargeText(),
            [&](const std::filesystem::path& path) { replaceStoredData(path, "windex.dat", gigabyte); } },
        // A root of a few kilobytes that inflates to megabytes, and one as long as the
        // gigabyte's stream, which is refused before it is read.
        { "Failed to open the world: An uncompressed hash table is the wrong size.",
            [](const std::filesystem::path& path) { replaceRootTable(path, zeroStream(uint64_t(8) << 20)); } },
        { "Failed to open the world: An uncompressed hash table is the wrong size.",
            [&](const std::filesystem::path& path) { replaceRootTable(path, gigabyte); } },
    };
    for (const auto& [reason, damage] : refusals) {
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(createServerWorld(dir));
        ASSERT_NO_FATAL_FAILURE(damage(dir / worldPath));
        const ProgramResult result = test::runServerAfterInit(dir);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("[ERROR] " + reason + "\n"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("server socket"), std::string::npos) << result.output;
        EXPECT_LT(result.peakMemoryKiB - sound.peakMemoryKiB, budgetKiB)
            << sound.peakMemoryKiB << " KiB sound, " << result.peakMemoryKiB << " KiB hostile";
    }
}

} // namespace quarrytide
