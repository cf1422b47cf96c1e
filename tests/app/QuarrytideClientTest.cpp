/*
 * Drives the client's start and its command-line handling inside the test process, and judges them
 * by the error lines captured from standard output and, for the start, by the exit code.
 */
#include <SDL2/SDL.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/QuarrytideSession.h"
#include "support/CaptureStdout.h"

namespace quarrytide {

TEST(ClientRun, SdlThatCannotStartIsLoggedWithItsReasonAndGivesOne)
{
    // SDL picks its video driver by this variable, so an unknown name makes the start fail even
    // where a display exists. It holds for the whole process, hence the unsetenv before later
    // tests.
    setenv("SDL_VIDEODRIVER", "nosuchdriver", 1);
    QuarrytideClient client;
    client.args = { "quarrytide-client" };
    CaptureStdout capture;
    const int exitCode = client.run();
    const std::string log = capture.finish();
    unsetenv("SDL_VIDEODRIVER");
    SDL_Quit();
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(log.find("[ERROR] Failed to initialise SDL: nosuchdriver"), std::string::npos) << log;
    EXPECT_EQ(log.find("Audio"), std::string::npos) << log;
}

TEST(ClientRun, CommandLineAfterPreloading)
{
    struct Case {
        std::vector<std::string> args;
        std::string line; // empty: nothing is logged
    };
    const Case cases[] = {
        { { "client" }, "" },
        { {}, "" },
        { { "client", "--singleplayer" }, "[ERROR] --singleplayer: No world specified.\n" },
        { { "client", "--Singleplayer", "w" }, "[ERROR] Unrecognised command: '--Singleplayer'\n" },
        { { "client", "--fullscreen" }, "[ERROR] Unrecognised command: '--fullscreen'\n" },
        { { "client", "--singleplayer", "worlds/a.quarrytide", "more" },
            "[ERROR] Error loading 'worlds/a.quarrytide': " },
    };
    for (const Case& c : cases) {
        CaptureStdout capture;
        handleClientCommandLine(c.args);
        const std::string log = capture.finish();
        if (c.line.empty()) {
            EXPECT_EQ(log, "");
            continue;
        }
        // Only a part is sought, since the last case leaves the reason after its colon open.
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // The first and last positions agree only if a single error was logged.
        EXPECT_EQ(log.find("[ERROR]"), log.rfind("[ERROR]")) << log;
    }
}

} // namespace quarrytide
