#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
constexpr std::chrono::seconds exitTimeout { hangGuard };

ProgramResult runServer(const std::vector<std::string>& arguments, const TempDir& dir)
{
    // A developer's own environment must not change what the tests see.
    LaunchedProgram server(QUARRYTIDE_SERVER_PATH, arguments, dir.path(),
        { { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt } });
    return server.waitForExit(exitTimeout);
}

// The tests run without assets, so every face texture of the catalogue's kinds is missing and
// every state without textures warns that it gets a dummy sprite; those warnings are left out of
// the comparisons.
std::string withoutDummySpriteWarnings(const std::string& text)
{
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[WARN] No design or blocksprite is defined for state") == std::string::npos
            && line.find("[WARN] Bitmap::fromFileOrDefault: Failed to load 'assets/blocktex/") == std::string::npos)
            kept += line + "\n";
    }
    return kept;
}

std::string maskedLogOf(const TempDir& dir)
{
    return withoutDummySpriteWarnings(maskLogTimes(readWholeFile(dir / "quarrytide-server.log")));
}

const std::string startLines = "[Quarrytide] [TIME] [INFO] Build version: 0.0.14\n"
                               "[Quarrytide] [TIME] [INFO] Assets directory: assets\n";
const std::string boxesLine = "[Quarrytide] [TIME] [INFO] Loading block collision boxes...\n";
} // namespace

// The initializer reads standard input, which is closed here: it stops at its first prompt with 1,
// after the collision boxes and the "server" directory are ready. Serving needs the files the
// initializer makes, and without a console it cannot make them: it stops on a fatal error.
TEST(ServerLaunch, InitializerAndServingStopWithoutInputOrFiles)
{
    const std::string inputEnded = "The input ended before the server was initialized.\n";
    const std::string notInitialized
        = "[Quarrytide] [TIME] [ERROR] [CRASH] The server is not initialized; run under a console to initialize.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string lastLines;
        int exitCode;
        int signal;
    } cases[] = {
        { { "--init" }, boxesLine, 1, 0 },
        { { "--init", "extra" }, boxesLine, 1, 0 }, // only the first argument counts
        { {}, notInitialized, -1, SIGABRT },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.empty() ? "no argument" : testCase.arguments.back());
        TempDir dir;
        const ProgramResult result = runServer(testCase.arguments, dir);
        EXPECT_EQ(result.exitCode, testCase.exitCode);
        EXPECT_EQ(result.signal, testCase.signal);
        const std::string log = maskedLogOf(dir);
        EXPECT_EQ(log.rfind(startLines, 0), 0u) << log;
        EXPECT_NE(log.find(testCase.lastLines), std::string::npos) << log;
        EXPECT_EQ(result.output.find(inputEnded) != std::string::npos, testCase.exitCode == 1) << result.output;
        EXPECT_TRUE(std::filesystem::is_directory(dir / "server"));
        EXPECT_FALSE(std::filesystem::exists(dir / "server/users.db"));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "quarrytide-server.conf"));
    }
}

// The refusal is all the operator reads: nothing is loaded or created first.
TEST(ServerLaunch, AnyOtherFirstArgumentIsRefusedOnStandardError)
{
    const struct {
        std::vector<std::string> arguments;
        std::string refused;
    } cases[] = {
        { { "--help" }, "--help" },
        { { "--INIT" }, "--INIT" }, // the comparison is exact
        { { "init" }, "init" },
        { { "" }, "" },
        { { "--help", "--init" }, "--help" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.refused);
        TempDir dir;
        const ProgramResult result = runServer(testCase.arguments, dir);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(readWholeFile(dir / "quarrytide-server.log"), "");
        const std::string refusal
            = std::string(QUARRYTIDE_SERVER_PATH) + ": unknown command '" + testCase.refused + "'\n";
        EXPECT_EQ(result.output, refusal);
        EXPECT_FALSE(std::filesystem::exists(dir / "server"));
        EXPECT_FALSE(std::filesystem::exists(dir / "quarrytide-server.conf"));
    }
}

// Debug lines are for whoever works on the program: a start writes them only when the
// environment asks for them.
TEST(ServerLaunch, DebugLinesOnlyWhenTheEnvironmentAsks)
{
    for (const bool asked : { false, true }) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        TempDir dir;
        std::ofstream(dir / "quarrytide-server.conf") << "serverPort=0\n";
        LaunchedProgram::Environment environment
            = { { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt } };
        environment["QUARRYTIDE_LOG_DEBUG"] = asked ? std::optional<std::string>("1") : std::nullopt;
        const ProgramResult result
            = LaunchedProgram(QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), environment).waitForExit(exitTimeout);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        const std::string log = maskedLogOf(dir);
        EXPECT_NE(log.find(boxesLine), std::string::npos) << log;
        EXPECT_EQ(log.find("[DEBUG] Setting key `serverPort` to value `0`\n") != std::string::npos, asked) << log;
        EXPECT_EQ(log.find("[DEBUG]") != std::string::npos, asked) << log;
    }
}

TEST(ServerLaunch, ServerDirectoryThatCannotBeCreatedStopsTheRun)
{
    TempDir dir;
    writeWholeFile(dir / "server", "a file in the way");
    const ProgramResult result = runServer({ "--init" }, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.signal, 0);
    const std::string log = maskedLogOf(dir);
    EXPECT_NE(log.find(boxesLine + "[Quarrytide] [TIME] [ERROR] Failed to create the directory 'server': "),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("initializer"), std::string::npos) << log;
    EXPECT_EQ(readWholeFile(dir / "server"), "a file in the way");
}

} // namespace quarrytide
