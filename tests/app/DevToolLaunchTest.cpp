#include <sched.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "support/LogLines.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
std::string logOf(const TempDir& dir) { return readWholeFile(dir / "quarrytide-devtool.log"); }
} // namespace

// A command line the tool cannot follow is refused before anything else: the refusal is the one
// line the operator reads, and no settings file is written.
TEST(DevToolLaunch, ACommandLineItCannotFollowIsRefusedFirst)
{
    const struct {
        std::vector<std::string> arguments;
        std::string refusal;
    } cases[] = {
        { {}, "No command specified." },
        { { "--help" }, "Unknown command '--help'" },
        { { "WCREATE", "x.quarrytide" }, "Unknown command 'WCREATE'" }, // command words are case-sensitive
        { { "wcreate" }, "Syntax: wcreate <filename>" },
        { { "wdump", "a", "b" }, "SYNTAX: wdump <world-file>" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.refusal);
        TempDir dir;
        const ProgramResult result = runDevTool(testCase.arguments, dir.path());
        EXPECT_EQ(result.exitCode, 1);
        const std::string log = logOf(dir);
        EXPECT_EQ(maskLogTimes(log), "[Quarrytide] [TIME] [ERROR] " + testCase.refusal + "\n");
        EXPECT_EQ(result.output, log); // standard output is not a terminal: the same bytes
        EXPECT_FALSE(std::filesystem::exists(dir / "quarrytide-devtool.conf"));
    }
}

TEST(DevToolLaunch, ACommandLogsStartUpAndWritesTheSettingsFile)
{
    TempDir dir;
    const ProgramResult result = runDevTool({ "wcreate", "x.quarrytide" }, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = logOf(dir);
    EXPECT_EQ(maskLogTimes(log).rfind("[Quarrytide] [TIME] [INFO] Build version: 0.0.14\n"
                                      "[Quarrytide] [TIME] [INFO] Assets directory: assets\n",
                  0),
        0u)
        << log;
    EXPECT_EQ(log.find("[DEBUG]"), std::string::npos) << log;
    const std::string conf = readWholeFile(dir / "quarrytide-devtool.conf");
    EXPECT_EQ(conf.rfind("# Quarrytide devtool configuration file.\n", 0), 0u) << conf;
    EXPECT_NE(conf.find("\nnumAsyncThreads=auto\n"), std::string::npos) << conf;
}

TEST(DevToolLaunch, EnvironmentChangesAssetsDirectoryAndDumps)
{
    TempDir dir;
    const ProgramResult result = runDevTool({ "wcreate", "x.quarrytide" }, dir.path(),
        { { "QUARRYTIDE_ASSETS_DIR", "" }, { "QUARRYTIDE_DUMP_TERRAIN_NOISE", "" } });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(logOf(dir).find("[INFO] Assets directory: \n"), std::string::npos) << logOf(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "dumps"));

    TempDir other;
    runDevTool({ "wcreate", "x.quarrytide" }, other.path(), { { "QUARRYTIDE_ASSETS_DIR", "/opt/game assets" } });
    EXPECT_NE(logOf(other).find("[INFO] Assets directory: /opt/game assets\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(other / "dumps"));
}

TEST(DevToolLaunch, DumpsDirectoryThatCannotBeCreatedIsReported)
{
    TempDir dir;
    writeWholeFile(dir / "dumps", "a file in the way");
    const ProgramResult result
        = runDevTool({ "wcreate", "x.quarrytide" }, dir.path(), { { "QUARRYTIDE_DUMP_TERRAIN_NOISE", "1" } });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(logOf(dir).find("[ERROR] Failed to create the directory 'dumps'"), std::string::npos) << logOf(dir);
}

// The world file commands open no window and play no sound: the process maps neither SDL2 nor
// OpenAL, nor the libraries behind them, which were most of a short command's start.
TEST(DevToolLaunch, AWorldFileCommandLoadsNeitherSdlNorOpenAl)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "in");
    writeWholeFile(dir / "in" / "windex.dat", "index");
    ASSERT_EQ(runDevTool({ "wcreate", "x.quarrytide" }, dir.path()).exitCode, 0);
    // The dynamic loader names every object it maps, at the start and by dlopen, in a file of its own.
    const ProgramResult result = runDevTool({ "wimportdir", "x.quarrytide", "in" }, dir.path(),
        { { "LD_DEBUG", "files" }, { "LD_DEBUG_OUTPUT", (dir / "loader").string() } });
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string mapped;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("loader", 0) == 0)
            mapped += readWholeFile(entry.path());
    }
    EXPECT_NE(mapped.find("libquarrytide-engine"), std::string::npos) << mapped;
    EXPECT_NE(mapped.find("libz.so"), std::string::npos);
    for (const char* library : { "libSDL2", "libopenal", "libX11", "libpulse", "libasound" })
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;
}

// A tool pinned to fewer processors than the machine has (taskset, a container's share) starts
// the workers those processors hold, not one for every processor of the machine, and its import
// is whole all the same.
TEST(DevToolLaunch, AToolPinnedToOneProcessorStartsOneWorkerAndImportsWhole)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "in");
    std::map<std::string, std::string> files;
    for (int i = 0; i < 40; ++i)
        files["f" + std::to_string(i) + ".dat"] = std::string(size_t(2000 + 97 * i), char('a' + i % 26));
    for (const auto& [name, content] : files)
        writeWholeFile(dir / "in" / name, content);
    ASSERT_EQ(runDevTool({ "wcreate", "x.quarrytide" }, dir.path()).exitCode, 0);

    // The child takes the affinity of the thread that forks it.
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const ProgramResult result = runDevTool({ "wimportdir", "x.quarrytide", "in" }, dir.path());
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);

    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[INFO] Using 1 async threads, based on hardware.\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("[INFO] Import completed.\n"), std::string::npos) << result.output;
    ASSERT_EQ(runDevTool({ "wunpack", "x.quarrytide", "out" }, dir.path()).exitCode, 0);
    for (const auto& [name, content] : files)
        EXPECT_EQ(readWholeFile(dir / "out" / name), content) << name;
}

} // namespace quarrytide
