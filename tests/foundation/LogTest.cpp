/*
 * Exercises the logger end to end: messages go in through Log's level functions, and the tests
 * read back the log file, the captured standard output or both, with the times masked so that
 * lines compare exactly. The log file and the debug switch belong to the whole process, so tests
 * that read a file first point the log at another one, and debug output is switched on only for a
 * scope. Escaping of outside text is checked directly as a function. The crash case runs in a
 * forked child, because it ends its process.
 */
#include "foundation/Log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/DebugLines.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

TEST(Log, FileAndRedirectedStdoutGetIdenticalLines)
{
    const ScopedDebugLines debugLines;
    TempDir dir;
    Log::init((dir / "test.log").string());
    CaptureStdout capture;
    Log::info("hello");
    Log::warn("careful");
    // An empty message still makes a full line: the level tag, a space and the newline.
    Log::error("");
    Log::debug("detail");
    const std::string console = capture.finish();
    // Moving the log to another file first means nothing logged later can land in the file that is
    // about to be read.
    Log::init((dir / "other.log").string());

    const std::string file = readWholeFile(dir / "test.log");
    EXPECT_EQ(console, file);
    EXPECT_EQ(maskLogTimes(file),
        "[Quarrytide] [TIME] [INFO] hello\n"
        "[Quarrytide] [TIME] [WARN] careful\n"
        "[Quarrytide] [TIME] [ERROR] \n"
        "[Quarrytide] [TIME] [DEBUG] detail\n");
}

// Debug lines are for whoever works on the program: an operator reads none unless asked for.
TEST(Log, DebugLinesAreLeftOutUnlessSwitchedOn)
{
    // The switch is shared by the process, so a test that left it on would make this one fail here
    // rather than in the comparison below.
    ASSERT_FALSE(Log::areDebugLinesOn()) << "off by default";
    CaptureStdout capture;
    Log::debug("hidden");
    Log::info("shown");
    {
        const ScopedDebugLines debugLines;
        Log::debug("asked for");
    }
    Log::debug("hidden again");
    EXPECT_EQ(maskLogTimes(capture.finish()),
        "[Quarrytide] [TIME] [INFO] shown\n"
        "[Quarrytide] [TIME] [DEBUG] asked for\n");
}

TEST(Log, TerminalCopyIsColoured)
{
    CaptureStdout capture(CaptureStdout::Target::Terminal);
    Log::warn("coloured");
    const std::string console = capture.finish();
    const std::string head = "[\x1b[35mQuarrytide\x1b[0m] [\x1b[90m";
    const std::string tail = "\x1b[0m] [\x1b[1;33mWARN\x1b[0m] coloured\n";
    // The time fills the 19 characters between head and tail. The total size is asserted first
    // because the slices below rely on it: substr throws when its start lies past the end.
    ASSERT_EQ(console.size(), head.size() + 19 + tail.size()) << console;
    EXPECT_EQ(console.substr(0, head.size()), head);
    // In the coloured copy, escape codes stand between the brackets and the time, so the brackets
    // are put back to give maskLogTimes the plain form.
    EXPECT_EQ(maskLogTimes("[" + console.substr(head.size(), 19) + "]"), "[TIME]");
    EXPECT_EQ(console.substr(head.size() + 19), tail);
}

TEST(Log, ControlCharactersAreEscapedButNewlinesAndTabsKept)
{
    TempDir dir;
    Log::init((dir / "test.log").string());
    CaptureStdout capture;
    // The last two bytes, c2 9b, are well-formed UTF-8 for U+009B, a control character, so being
    // valid UTF-8 is not enough to pass unescaped.
    Log::info("a\x1b[31mred\rb\tc\nd\x7f\xc2\x9b");
    capture.finish();
    const std::string file = readWholeFile(dir / "test.log");
    Log::init((dir / "other.log").string());
    EXPECT_NE(file.find("] a\\x1b[31mred\\x0db\tc\nd\\x7f\\xc2\\x9b\n"), std::string::npos) << file;
    EXPECT_EQ(file.find('\x1b'), std::string::npos);
}

// Outside text keeps its well-formed UTF-8 and escapes every byte of a damaged sequence, which a
// terminal could take for a control (a lone 0x9b is one in 8-bit terminals).
TEST(Log, BytesOutsideWellFormedUtf8AreEscaped)
{
    // Some literals are split because a hex escape swallows every hex digit after it: "\x9f"
    // followed by "e" in one literal would be read as a single escape. The damaged inputs include
    // a lone lead byte, an overlong form (e0 80 80), a surrogate (ed a0 80), a value above
    // U+10FFFF (f4 90 80 80) and a sequence cut off by the end of the text.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        { "gr\xc3\xb6\xc3\x9f"
          "e \xe6\x97\xa5 \xf0\x9d\x84\x9e",
            "gr\xc3\xb6\xc3\x9f"
            "e \xe6\x97\xa5 \xf0\x9d\x84\x9e" },
        { "\xff", "\\xff" },
        { "\xc3"
          "a",
            "\\xc3a" },
        { "\x9b[2J", "\\x9b[2J" },
        { "\xc2\x9b", "\\xc2\\x9b" },
        { "\xe0\x80\x80", "\\xe0\\x80\\x80" },
        { "\xed\xa0\x80", "\\xed\\xa0\\x80" },
        { "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" },
        { "end\xe6\x97", "end\\xe6\\x97" },
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(escapeOutsideText(text), escaped) << escaped;
}

// A log file that cannot be opened costs only the file: init does not create the directory, and
// console lines keep coming.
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
    // Forking by hand leaves the parent with both the wait status and the log file to examine.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Log::init(logPath.string());
        // Two threads race to crash. Either may win, so both messages are accepted below, but the
        // file must hold exactly one line. The child must not get past this block, or it would run
        // the parent's checks too.
        std::thread other([] { crash("second"); });
        crash("first");
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WTERMSIG has a meaning only when a signal ended the child, hence the assertion before it.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string file = readWholeFile(logPath);
    const std::string masked = maskLogTimes(file);
    EXPECT_TRUE(masked == "[Quarrytide] [TIME] [ERROR] [CRASH] first\n"
        || masked == "[Quarrytide] [TIME] [ERROR] [CRASH] second\n")
        << file;
}

} // namespace quarrytide
