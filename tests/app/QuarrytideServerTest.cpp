/*
 * Runs the server program's entry point and checks its exit code and output. The fixture makes a
 * temporary directory the working directory, so the relative path "server" lands there. The death
 * test runs the server in a child process, because it replaces standard input and exits.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/QuarrytideSession.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
struct ServerRun {
    int exitCode;
    std::string log;
    std::string errors;
};

class ServerProgramRun : public ::testing::Test {
protected:
    // Both captures start before the run. Braces evaluate left to right, so standard output,
    // captured last, is finished first.
    ServerRun run(std::vector<std::string> args)
    {
        QuarrytideServer server;
        server.args = std::move(args);
        CaptureStderr errors;
        CaptureStdout log;
        const int exitCode = server.run();
        return { exitCode, log.finish(), errors.finish() };
    }

    TempDir dir;
    TempDir work;
    // Declared after work, whose path it needs, and so destroyed before it.
    ScopedWorkingDirectory inWork { work.path() };
};
} // namespace

TEST_F(ServerProgramRun, UnknownArgumentIsReportedOnStandardErrorBeforeAnythingIsDone)
{
    for (const std::string argument : { "--help", "--INIT", "-init", "" }) {
        const ServerRun result = run({ "quarrytide-server", argument, "--init" });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.errors, "quarrytide-server: unknown command '" + argument + "'\n");
        EXPECT_EQ(result.log, "");
        EXPECT_FALSE(std::filesystem::exists(work.path() / "server"));
    }
}

TEST_F(ServerProgramRun, ServerDirectoryThatCannotBeCreatedIsLogged)
{
    // A plain file holding the name makes creating the directory fail whatever the user's
    // permissions.
    writeWholeFile(work.path() / "server", "not a directory");
    const ServerRun result = run({ "quarrytide-server" });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.log.find("[ERROR] Failed to create the directory 'server': "), std::string::npos) << result.log;
    EXPECT_EQ(result.log.find("Starting Quarrytide server"), std::string::npos) << result.log;
}

using ServerProgramRunDeathTest = ServerProgramRun;

TEST_F(ServerProgramRunDeathTest, InitRunsTheInitializerAndIgnoresFurtherWords)
{
    // In this style the child starts the test program afresh and runs this test again up to the
    // statement. Only its standard error is matched, so standard output is redirected there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QuarrytideServer server;
    server.args = { "quarrytide-server", "--init", "extra" };
    // With no input the dialogue stops at its first prompt, and the run's result is 1.
    EXPECT_EXIT(
        {
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::exit(server.run());
        },
        ::testing::ExitedWithCode(1),
        "Welcome to the interactive server initialization tool.(.|\n)*The input ended before the server was "
        "initialized.");
}

} // namespace quarrytide
