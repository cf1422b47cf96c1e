#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "support/LogLines.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
std::string logOf(const TempDir& dir) { return readWholeFile(dir / "quarrytide-devtool.log"); }
} // namespace

TEST(DevToolLaunch, WithoutCommandLogsStartUpAndFails)
{
    TempDir dir;
    const ProgramResult result = runDevTool({}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    const std::string log = logOf(dir);
    const std::string masked = maskLogTimes(log);
    EXPECT_EQ(masked.rfind("[Quarrytide] [TIME] [INFO] Build version: 0.0.14\n"
                           "[Quarrytide] [TIME] [INFO] Assets directory: assets\n",
                  0),
        0u)
        << log;
    const std::string last = "[Quarrytide] [TIME] [ERROR] No command specified.\n";
    EXPECT_TRUE(holdsLineWithNoErrorAfter(masked, last));
    EXPECT_EQ(result.output, log); // standard output is not a terminal: the same bytes

    const std::string conf = readWholeFile(dir / "quarrytide-devtool.conf");
    EXPECT_EQ(conf.rfind("# Quarrytide devtool configuration file.\n", 0), 0u) << conf;
    EXPECT_NE(conf.find("\nnumAsyncThreads=auto\n"), std::string::npos) << conf;
}

TEST(DevToolLaunch, CommandWordsAreCaseSensitive)
{
    TempDir dir;
    const ProgramResult result = runDevTool({ "WCREATE", "x.quarrytide" }, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(logOf(dir).find("[ERROR] Unknown command 'WCREATE'\n"), std::string::npos);
}

TEST(DevToolLaunch, EnvironmentChangesAssetsDirectoryAndDumps)
{
    TempDir dir;
    const ProgramResult result
        = runDevTool({}, dir.path(), { { "QUARRYTIDE_ASSETS_DIR", "" }, { "QUARRYTIDE_DUMP_TERRAIN_NOISE", "" } });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(logOf(dir).find("[INFO] Assets directory: \n"), std::string::npos) << logOf(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "dumps"));

    TempDir other;
    runDevTool({}, other.path(), { { "QUARRYTIDE_ASSETS_DIR", "/opt/game assets" } });
    EXPECT_NE(logOf(other).find("[INFO] Assets directory: /opt/game assets\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(other / "dumps"));
}

TEST(DevToolLaunch, DumpsDirectoryThatCannotBeCreatedIsReported)
{
    TempDir dir;
    writeWholeFile(dir / "dumps", "a file in the way");
    const ProgramResult result = runDevTool({}, dir.path(), { { "QUARRYTIDE_DUMP_TERRAIN_NOISE", "1" } });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(logOf(dir).find("[ERROR] Failed to create the directory 'dumps'"), std::string::npos) << logOf(dir);
    EXPECT_NE(logOf(dir).find("[ERROR] No command specified.\n"), std::string::npos);
}

} // namespace quarrytide
