#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "screens/PreloaderDisplay.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
// Bounds for a program that hangs, not measures of speed: on a busy 2-core machine with the
// software Vulkan driver one start takes most of a minute.
constexpr std::chrono::seconds startTimeout { hangGuard };
constexpr std::chrono::seconds exitTimeout { hangGuard };
} // namespace

// The client has no command that ends it: it runs until SDL reports a quit or it gets SIGINT or
// SIGTERM, which outside a world end it at once, and the client then shuts down with 0. A command
// line it cannot follow is the first line it logs, before anything is loaded, and the client goes
// on at the main menu; a world that cannot be opened is logged once loading is done. Each case
// waits for its line and for a presented frame, so the signal reaches a running loop.
TEST(ClientLaunch, OpensItsWindowAndQuitsOnInterruptOrTermination)
{
    const std::string startLines = "[Quarrytide] [TIME] [INFO] Build version: 0.0.14\n"
                                   "[Quarrytide] [TIME] [INFO] Assets directory: assets\n";
    const struct {
        std::vector<std::string> arguments;
        std::string line;
        bool refused;
        int signal;
    } cases[] = {
        { { "--singleplayer" }, "[ERROR] --singleplayer: No world specified.\n", true, SIGINT },
        { { "--play" }, "[ERROR] Unrecognised command: '--play'\n", true, SIGTERM },
        { { "--connect", "alice" }, "[ERROR] --connect: Expected <user>@<address>.\n", true, SIGTERM },
        { { "--singleplayer", "missing.quarrytide" },
            "[ERROR] Error loading 'missing.quarrytide': Failed to open the world file.\n", false, SIGINT },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.line);
        TempDir dir;
        writeTestAssets(dir / "assets");
        LaunchedProgram client(QUARRYTIDE_CLIENT_PATH, testCase.arguments, dir.path(),
            { { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt },
                { "ALSOFT_DRIVERS", "null" }, { "QUARRYTIDE_LOG_PRESENTED_FRAMES", "1" } });
        ASSERT_TRUE(client.waitForOutput(testCase.line, startTimeout)) << client.getOutput();
        ASSERT_TRUE(client.waitForOutput("[INFO] Presented 1 frames.\n", startTimeout)) << client.getOutput();
        client.sendSignal(testCase.signal);
        const ProgramResult result = client.waitForExit(exitTimeout);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.signal, 0);

        const std::string log = maskLogTimes(readWholeFile(dir / "quarrytide-client.log"));
        const std::string first = testCase.refused ? "[Quarrytide] [TIME] " + testCase.line + startLines : startLines;
        EXPECT_EQ(log.rfind(first, 0), 0u) << log;
        EXPECT_EQ(countOccurrences(log, testCase.line), 1u) << log;
        EXPECT_NE(log.find("[INFO] Audio manager initialized.\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("[DEBUG]"), std::string::npos) << log;
        // Quitting logs no error, and a missing world file is not created.
        EXPECT_TRUE(holdsLineWithNoErrorAfter(log, testCase.line));
        EXPECT_FALSE(std::filesystem::exists(dir / "missing.quarrytide"));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "quarrytide-client.conf"));
    }
}

// Without a display no window can be made: the client says so and ends with 1, not a crash.
TEST(ClientLaunch, WithoutADisplayItSaysSoAndEndsWithOne)
{
    TempDir dir;
    writeTestAssets(dir / "assets");
    LaunchedProgram client(QUARRYTIDE_CLIENT_PATH, {}, dir.path(),
        { { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt }, { "SDL_VIDEODRIVER", "offscreen" },
            { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "ALSOFT_DRIVERS", "null" } });
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.signal, 0) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::string log = readWholeFile(dir / "quarrytide-client.log");
    EXPECT_NE(log.find("[ERROR] Failed to create the window: "), std::string::npos) << log;
    EXPECT_EQ(log.find("[CRASH]"), std::string::npos) << log;
}

// Without arguments the client stays at its first screen; a quit that SDL queues before the frame
// loop starts is handled by the loop's first pass.
TEST(ClientLaunch, WithoutArgumentsQuitsOnTermination)
{
    TempDir dir;
    writeTestAssets(dir / "assets");
    LaunchedProgram client(QUARRYTIDE_CLIENT_PATH, {}, dir.path(),
        { { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "ALSOFT_DRIVERS", "null" } });
    // The saved-server table is read after SDL and audio have started and before the loop.
    const std::string lastLine = "[INFO] Failed to open `servers.dat`, assuming server list empty.\n";
    ASSERT_TRUE(client.waitForOutput(lastLine, startTimeout)) << client.getOutput();
    client.sendSignal(SIGTERM);
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.signal, 0);
    // The Vulkan context is built after that line and logs its device choice; quitting adds nothing.
    const std::string log = readWholeFile(dir / "quarrytide-client.log");
    EXPECT_TRUE(holdsLineWithNoErrorAfter(log, lastLine));
    EXPECT_EQ(log.find("[CRASH]"), std::string::npos) << log;
}

// A FIFO where the server list or the settings file should be (nothing writes to it) holds no
// start: the client names it in its log, moves it aside, shows its window and ends on one SIGTERM
// with 0.
TEST(ClientLaunch, AFifoInPlaceOfTheServerListOrTheSettingsHoldsNoStart)
{
    for (const char* file : { "servers.dat", "quarrytide-client.conf" }) {
        SCOPED_TRACE(file);
        TempDir dir;
        writeTestAssets(dir / "assets");
        ASSERT_EQ(mkfifo((dir / file).c_str(), 0600), 0);
        LaunchedProgram client(QUARRYTIDE_CLIENT_PATH, {}, dir.path(),
            { { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "ALSOFT_DRIVERS", "null" },
                { "QUARRYTIDE_LOG_PRESENTED_FRAMES", "1" } });
        const std::string named = std::string(file) + (std::string(file) == "servers.dat" ? "' " : " ")
            + "is not a regular file (a FIFO, a device or a folder); it ";
        ASSERT_TRUE(client.waitForOutput(named, startTimeout)) << client.getOutput();
        // The loading screen's frames, then the main menu in its place.
        ASSERT_TRUE(client.waitForOutput("[INFO] Presented 1 frames.\n", startTimeout)) << client.getOutput();
        ASSERT_TRUE(client.waitForOutput("[INFO] Preloading complete.\n", startTimeout)) << client.getOutput();
        client.sendSignal(SIGTERM);
        const ProgramResult result = client.waitForExit(exitTimeout);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(
            std::filesystem::status(dir / (std::string(file) + ".damaged")).type(), std::filesystem::file_type::fifo)
            << "kept aside";
    }
}

// A quit does not wait for the loading thread, which may be held in a loading task as a call that
// does not return holds it (here by the test's hold, which nothing lets go): the first signal ends
// the program with exit code 0, and the process's end takes the thread.
TEST(ClientLaunch, ASignalEndsAClientWhoseLoadingIsHeldWithoutWaitingForIt)
{
    TempDir dir;
    writeTestAssets(dir / "assets");
    writeWholeFile(dir / "hold", "");
    LaunchedProgram client(QUARRYTIDE_CLIENT_PATH, {}, dir.path(),
        { { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "ALSOFT_DRIVERS", "null" },
            { PreloaderDisplay::loadingHoldFileVariable, (dir / "hold").string() } });
    // The hold says so when the loading thread reaches it.
    ASSERT_TRUE(client.waitForOutput(
        std::string(PreloaderDisplay::loadingHoldFileVariable) + " is set: the job it names waits", startTimeout))
        << client.getOutput();
    client.sendSignal(SIGTERM);
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.signal, 0) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[INFO] Quitting on a signal.\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("] The program ends ("), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Quitting at once on a second signal."), std::string::npos) << result.output;
}

} // namespace quarrytide
