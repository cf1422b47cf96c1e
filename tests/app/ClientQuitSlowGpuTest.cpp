// The client's program, from its start to its end, over the generated assets with the validation
// layer on, quit in each of the ways a player quits while the shaders' warm-up and a build of the
// world's render objects are held and never let go: the program leaves the world, saves it and
// ends with exit code 0, leaving the held jobs behind to end at their next step.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app/InProcessClient.h"
#include "app/MainMenuDisplay.h"
#include "foundation/Utilities.h"
#include "render/FrameLoop.h"
#include "render/PresentThread.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "view/DriverShaderWarmup.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

// Loading every asset with the validation layer on takes most of a minute on a busy machine.
constexpr std::chrono::minutes programStartLimit { 10 };

// Where the holds begin, and how the player quits from there.
struct Quit {
    const char* name;
    // From the program's start: the world's objects are never built, and its loading screen
    // stands; otherwise once the world is shown, and then the window shrinks, which starts a
    // rebuild and a warm-up for its new size, both held.
    bool heldFromStart;
    // The signal the test sends once the player is to quit (0: none), and what the player does
    // then in the program.
    int signal;
    std::function<void(ScreenUser&)> quit;
};

void writeQuittingMarker() { std::ofstream(quittingMarker) << "now\n"; }

// The window's close button, as SDL reports it.
void closeWindow(ScreenUser& user)
{
    SDL_Event event {};
    event.type = SDL_QUIT;
    user.push(event);
}

const Quit quits[] = {
    { "Sigterm", false, SIGTERM, [](ScreenUser&) { writeQuittingMarker(); } },
    { "WindowClosedAtTheLoadingScreenThenAtTheMenu", true, 0,
        [](ScreenUser& user) {
            writeQuittingMarker();
            closeWindow(user);
            ASSERT_TRUE(user.runUntil<MainMenuDisplay>()) << "the world was left for the menu";
            closeWindow(user);
        } },
    { "SaveAndQuitThenQuit", false, 0,
        [](ScreenUser& user) {
            writeQuittingMarker();
            user.press(SDLK_ESCAPE);
            ASSERT_NO_FATAL_FAILURE(user.click("Save and quit"));
            ASSERT_TRUE(user.runUntil<MainMenuDisplay>()) << "the world was left for the menu";
            ASSERT_NO_FATAL_FAILURE(user.click("Quit"));
        } },
};

// The case's name in the test's listing.
void PrintTo(const Quit& quit, std::ostream* out) { *out << quit.name; }

class ClientQuit : public ::testing::TestWithParam<Quit> { };

} // namespace

TEST_P(ClientQuit, WithTheWarmupAndARenderBuildHeldForEverTheProgramLeavesTheWorldAndEndsWithZero)
{
    const Quit& quit = GetParam();
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\n"
        "fxaa=off\ngodRaySamples=0\n");
    // The holds are never let go; the program's process takes them over as they are.
    const auto held = std::make_shared<std::atomic<bool>>(quit.heldFromStart);
    DriverShaderWarmup::hold = [held] { return held->load(); };
    WorldDisplay::graphicsBuildHold = [held] { return held->load(); };
    const int code = runDrivenClient(
        { "quarrytide", "--singleplayer", "flat.quarrytide" },
        [&quit, held](ClientMainLoop& loop, ScreenUser& user) {
            // On the grass at the origin, made while the loading screen loads (the command line's
            // world is opened once it has).
            ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.25f));
            WorldDisplay* const display = user.runUntil<WorldDisplay>(programStartLimit);
            ASSERT_TRUE(display) << "the command line's world is shown";
            const uint64_t presentedInWorld = PresentThread::getPresentedCount();
            if (quit.heldFromStart) {
                ASSERT_TRUE(user.passUntil(
                    [&] { return PresentThread::getPresentedCount() > presentedInWorld + 3; }, hangGuard));
                ASSERT_TRUE(display->isEntering()) << "the loading screen stands";
            } else {
                ASSERT_TRUE(user.passUntil([&] { return display->isWorldShown(); }, hangGuard));
                const int builds = display->getGraphicsBuilds();
                *held = true;
                GraphicsContext& context = *display->getGraphicsContext();
                SDL_SetWindowSize(context.getWindow(), 640, 360);
                context.onResized();
                const uint64_t presentedAtResize = PresentThread::getPresentedCount();
                ASSERT_TRUE(user.passUntil(
                    [&] { return PresentThread::getPresentedCount() > presentedAtResize + 3; }, hangGuard));
                ASSERT_EQ(display->getGraphicsBuilds(), builds) << "the rebuild is held";
                ASSERT_FALSE(DriverShaderWarmup::isFirstFrameReady()) << "the warm-up is held";
            }
            ASSERT_NO_FATAL_FAILURE(quit.quit(user));
            loop.run();
        },
        quit.signal, programStartLimit);
    DriverShaderWarmup::hold = nullptr;
    WorldDisplay::graphicsBuildHold = nullptr;
    EXPECT_EQ(code, 0);
    const std::string log = readWholeFile(work / "quarrytide-client.log");
    EXPECT_NE(log.find("Closing world..."), std::string::npos) << log;
    EXPECT_EQ(log.find("[Vulkan] [Validation]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[CRASH]"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Ways, ClientQuit, ::testing::ValuesIn(quits),
    [](const ::testing::TestParamInfo<Quit>& info) { return std::string(info.param.name); });

} // namespace quarrytide
