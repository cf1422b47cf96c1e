#include "foundation/Log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/TempDir.h"

namespace {
const std::string plainPrefix = R"(\[Quarrytide\] \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )";
}

TEST(Log, FileAndRedirectedStdoutGetIdenticalLines)
{
    TempDir dir;
    Log::init((dir / "test.log").string());
    CaptureStdout capture;
    Log::info("hello");
    Log::warn("careful");
    Log::error("");
    Log::debug("detail");
    const std::string console = capture.finish();
    Log::init((dir / "other.log").string());

    const std::string file = readWholeFile(dir / "test.log");
    EXPECT_EQ(console, file);
    const std::regex expected(plainPrefix + R"(\[INFO\] hello\n)" + plainPrefix + R"(\[WARN\] careful\n)" +
        plainPrefix + R"(\[ERROR\] \n)" + plainPrefix + R"(\[DEBUG\] detail\n)");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
}

TEST(Log, TerminalCopyIsColoured)
{
    CaptureStdout capture(CaptureStdout::Target::Terminal);
    Log::warn("coloured");
    const std::string console = capture.finish();
    const std::regex expected(
        "\\[\x1b\\[35mQuarrytide\x1b\\[0m\\] \\[\x1b\\[90m\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\x1b\\[0m\\] "
        "\\[\x1b\\[1;33mWARN\x1b\\[0m\\] coloured\r?\n");
    EXPECT_TRUE(std::regex_match(console, expected)) << console;
}

TEST(Log, ControlCharactersAreEscapedButNewlinesAndTabsKept)
{
    TempDir dir;
    Log::init((dir / "test.log").string());
    CaptureStdout capture;
    Log::info("a\x1b[31mred\rb\tc\nd\x7f\xc2\x9b");
    capture.finish();
    const std::string file = readWholeFile(dir / "test.log");
    Log::init((dir / "other.log").string());
    EXPECT_NE(file.find("] a\\x1b[31mred\\x0db\tc\nd\\x7f\\xc2\\x9b\n"), std::string::npos) << file;
    EXPECT_EQ(file.find('\x1b'), std::string::npos);
}

TEST(Log, InitInMissingDirectoryLeavesConsoleWorking)
{
    TempDir dir;
    Log::init((dir / "missing" / "test.log").string());
    CaptureStdout capture;
    Log::info("still here");
    const std::string console = capture.finish();
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_NE(console.find("[INFO] still here\n"), std::string::npos);
}

TEST(LogDeathTest, CrashLogsOnceAndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const auto logPath = dir / "crash.log";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Log::init(logPath.string());
        std::thread other([] { crash("second"); });
        crash("first");
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string file = readWholeFile(logPath);
    const std::regex oneCrash(plainPrefix + R"(\[ERROR\] \[CRASH\] (first|second)\n)");
    EXPECT_TRUE(std::regex_match(file, oneCrash)) << file;
}
