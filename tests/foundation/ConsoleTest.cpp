/*
 * Tests console colours, single-character input and password entry by swapping the process's real
 * standard descriptors for pipes and pseudo-terminals. Input is fed through descriptor 0 while
 * standard output is captured, so each test sees both what was read and what was printed. The
 * swaps affect the whole process and are undone by scope, so the helper objects must be destroyed
 * before the next test uses the streams. The crash on an unknown colour runs in a child process.
 */
#include "foundation/Console.h"

#include <fcntl.h>
#include <pty.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/HangGuard.h"

namespace quarrytide {

namespace {

// Puts a descriptor in place of standard input for the lifetime of the object, with the C
// stream's buffer and end-of-file flag cleared on both sides.
class ScopedStdin {
public:
    // The descriptor is duplicated, not taken over, so the caller still owns its copy and may
    // close it at once. The old standard input is saved first, because dup2 closes whatever
    // descriptor 0 refers to.
    explicit ScopedStdin(int descriptor)
        : saved(dup(STDIN_FILENO))
    {
        __fpurge(stdin);
        clearerr(stdin);
        dup2(descriptor, STDIN_FILENO);
    }
    ~ScopedStdin()
    {
        // Bytes that the test left unread would otherwise be served to the next reader of stdin.
        __fpurge(stdin);
        clearerr(stdin);
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
    ScopedStdin(const ScopedStdin&) = delete;
    ScopedStdin& operator=(const ScopedStdin&) = delete;

private:
    int saved;
};

// A pipe that already holds input and is closed for writing, so reading ends at its end.
int pipeHolding(const std::string& input)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // Everything is written before anyone reads, so the input has to fit into the pipe's buffer or
    // this call would block.
    if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return -1;
    close(fds[1]);
    return fds[0];
}

struct PasswordRun {
    std::string password;
    std::string printed;
};

PasswordRun inputPasswordFromPipe(const std::string& input)
{
    const int readEnd = pipeHolding(input);
    ScopedStdin in(readEnd);
    close(readEnd);
    CaptureStdout capture;
    PasswordRun run;
    run.password = inputPassword("Password: ");
    run.printed = capture.finish();
    return run;
}

const ConsoleColor allColors[] = { ConsoleColor::Black, ConsoleColor::Red, ConsoleColor::Green, ConsoleColor::Yellow,
    ConsoleColor::Blue, ConsoleColor::Magenta, ConsoleColor::Cyan, ConsoleColor::White, ConsoleColor::Reset };

} // namespace

TEST(ConsoleColor, EscapesAreWrittenToAnyStreamWhenStdoutIsATerminal)
{
    std::ostringstream stream;
    {
        CaptureStdout terminal(CaptureStdout::Target::Terminal);
        for (const ConsoleColor color : allColors)
            stream << color;
        stream << "text";
        std::cout << ConsoleColor::Cyan << "heading" << ConsoleColor::Reset;
        EXPECT_EQ(terminal.finish(), "\x1b[36mheading\x1b[0m");
    }
    EXPECT_EQ(stream.str(), "\x1b[30m\x1b[31m\x1b[32m\x1b[33m\x1b[34m\x1b[35m\x1b[36m\x1b[37m\x1b[0mtext");
}

TEST(ConsoleColor, NothingIsWrittenOrExaminedOffATerminal)
{
    CaptureStdout pipe;
    std::ostringstream stream;
    for (const ConsoleColor color : allColors)
        stream << color;
    // The same value 9 crashes on a terminal in the next test; here the colour is dropped before
    // its value is looked at.
    stream << static_cast<ConsoleColor>(9) << static_cast<ConsoleColor>(-1);
    std::cout << ConsoleColor::Yellow << "plain" << static_cast<ConsoleColor>(200);
    EXPECT_EQ(stream.str(), "");
    EXPECT_EQ(pipe.finish(), "plain");
}

TEST(ConsoleColor, UnknownValueOnATerminalCrashes)
{
    const ChildCrash result = runInChildExpectingCrash([] {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        // Redirects the child's output only, so that the colour code there finds a terminal.
        dup2(slave, STDOUT_FILENO);
        std::ostringstream stream;
        stream << static_cast<ConsoleColor>(9);
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Invalid console color!\n"), std::string::npos) << result.log;
}

TEST(Getch, ReadsOneCharacterAndMinusOneAtTheEnd)
{
    // The byte 0xff has to come back as 255: passed through a signed char it would be -1 and look
    // like the end of input.
    const int readEnd = pipeHolding("x\xff");
    ScopedStdin in(readEnd);
    close(readEnd);
    EXPECT_EQ(getch(), 'x');
    EXPECT_EQ(getch(), 0xFF);
    EXPECT_EQ(getch(), -1);
    EXPECT_EQ(getch(), -1);
}

TEST(InputPassword, ThroughAPipe)
{
    struct Case {
        std::string input;
        std::string password;
        std::string stars;
    };
    // Delete (0x7f) removes one byte and wipes its star with "\b \b", so "ab", delete, "c" leaves
    // "ac". On an empty entry it prints nothing. A two-byte character shows two stars and loses
    // only its second byte. Backspace and carriage return count as ordinary characters. The first
    // literal is split because "\x7fc" would be read as one escape.
    const Case cases[] = {
        { "ab\x7f"
          "c\n",
            "ac", "**\b \b*" },
        { "\x7f\x7fx\n", "x", "*" },
        { "\xc3\xa9\x7f\n", "\xc3", "**\b \b" },
        { "a\bb\r\n", "a\bb\r", "****" },
        { "\n", "", "" },
        { "first\nsecond\n", "first", "*****" },
        // Input that ends before a line feed ends the entry with what was typed.
        { "abc", "abc", "***" },
        { "", "", "" },
    };
    for (const Case& c : cases) {
        const PasswordRun run = inputPasswordFromPipe(c.input);
        EXPECT_EQ(run.password, c.password) << c.input;
        EXPECT_EQ(run.printed, "Password: " + c.stars + "\n") << c.input;
    }
}

TEST(InputPassword, TerminalDoesNotEchoAndGetsItsModeBack)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before {};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // With these flags already off, the typist would not wait and the comparison at the end would
    // prove nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);
    ASSERT_TRUE(before.c_lflag & ICANON);

    PasswordRun run;
    {
        ScopedStdin in(slave);
        // The keys are typed only once the terminal is quiet, as a person types at the prompt;
        // the terminal echoes (or not) at the moment a key arrives.
        std::thread typist([&] {
            // If the mode never changes, the keys are sent anyway after the deadline, so
            // inputPassword gets its line feed and the test can fail instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + hangGuard;
            termios mode {};
            while (std::chrono::steady_clock::now() < deadline) {
                if (tcgetattr(slave, &mode) == 0 && (mode.c_lflag & (ECHO | ICANON)) == 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const std::string keys = "ab\x7f"
                                     "c\n";
            EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        });
        CaptureStdout capture;
        run.password = inputPassword("Password: ");
        run.printed = capture.finish();
        typist.join();
    }
    EXPECT_EQ(run.password, "ac");
    EXPECT_EQ(run.printed, "Password: **\b \b*\n");

    // The prompt and stars went to the capture, so anything readable on the master side is echo.
    // Non-blocking mode makes the read return -1 when there is none.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char echoed[64];
    EXPECT_LE(read(master, echoed, sizeof echoed), 0) << "the terminal echoed the password";

    termios after {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(master);
    close(slave);
}

} // namespace quarrytide
