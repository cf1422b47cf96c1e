// The client's program, from its start to its end, over the generated assets with the validation
// layer on, quit in each of the ways a player quits (SIGTERM, the window's close, "Quit" at the
// menu) at each stage of a world, while the step that stage waits on is held and never let go: the
// asset loading, a world's open (its store read) or its new player's spawn search, the world's
// loading screen with the shaders' warm-up, the build of the render objects and their pipelines'
// creation held, the world shown with a rebuild for a resized window held inside a pipeline's
// creation and the warm-up's later batch held, and the "Closing world..." screen with its purge
// held. The holds that stand for a driver call, a world's open and a search give way to nothing:
// the program ends without joining them, with exit code 0, and the world is whole on the next
// open, its player where the quit left it.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/InProcessClient.h"
#include "app/MainMenuDisplay.h"
#include "foundation/Utilities.h"
#include "render/FrameLoop.h"
#include "render/PresentThread.h"
#include "render/VkPipelines.h"
#include "screens/PreloaderDisplay.h"
#include "screens/ShutdownDisplay.h"
#include "screens/WorldOpening.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "view/DriverShaderWarmup.h"
#include "view/FrameDrawer.h"
#include "view/WorldDisplay.h"
#include "world/SpawnPosition.h"
#include "world/World.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

// Loading every asset with the validation layer on takes most of a minute on a busy machine.
constexpr std::chrono::minutes programStartLimit { 10 };

// Where the player stands once the world is shown, before the quit: the next open finds it there.
constexpr glm::dvec3 placeBeforeQuit { 5.5, 7.5, 0.0 };

// The stage a quit meets, with the step held there.
enum class QuitStage {
    // The asset loading screen's first frames.
    Preloader,
    // The command line's world opening: first while another program holds the world open (the
    // opening waits and says why), then with its store's read held.
    WorldOpen,
    // A new world's opening: its player's spawn search held.
    SpawnSearch,
    // The world's loading screen: the warm-up's first batch, the build of the render objects and
    // every pipeline's creation off the main thread held from the program's start.
    LoadingScreen,
    // The world shown, the player moved, the window shrunk: the rebuild for the new size held
    // inside a pipeline's creation and the warm-up's later batch held.
    InWorld,
    // "Save and quit" with the closing world's purge held: "Closing world..." stands.
    Closing,
};

enum class QuitWay { Signal, WindowClose, QuitAtMenu };

struct Quit {
    const char* name;
    QuitStage stage;
    QuitWay way;
};

const Quit quits[] = {
    { "SigtermOnThePreloader", QuitStage::Preloader, QuitWay::Signal },
    { "WindowClosedOnThePreloader", QuitStage::Preloader, QuitWay::WindowClose },
    { "WindowClosedWhileTheWorldOpens", QuitStage::WorldOpen, QuitWay::WindowClose },
    { "SigtermDuringTheSpawnSearch", QuitStage::SpawnSearch, QuitWay::Signal },
    { "SigtermOnTheWorldsLoadingScreen", QuitStage::LoadingScreen, QuitWay::Signal },
    { "WindowClosedOnTheWorldsLoadingScreenThenAtTheMenu", QuitStage::LoadingScreen, QuitWay::WindowClose },
    { "SigtermInTheWorld", QuitStage::InWorld, QuitWay::Signal },
    { "SaveAndQuitThenQuitInTheWorld", QuitStage::InWorld, QuitWay::QuitAtMenu },
    { "WindowClosedWhileClosing", QuitStage::Closing, QuitWay::WindowClose },
    { "SigtermWhileClosing", QuitStage::Closing, QuitWay::Signal },
};

// The case's name in the test's listing.
void PrintTo(const Quit& quit, std::ostream* out) { *out << quit.name; }

void writeQuittingMarker() { std::ofstream(quittingMarker) << "now\n"; }

// The window's close button, as SDL reports it.
void closeWindow(ScreenUser& user)
{
    SDL_Event event {};
    event.type = SDL_QUIT;
    user.push(event);
}

// Whether the world display's frames are drawn with render objects of its window's size.
bool objectsFitWindow(WorldDisplay& display)
{
    const FrameDrawer* const drawer = display.getCurrentFrameDrawer();
    return drawer && !drawer->getFrameInputs().shownScaledTo;
}

class ClientQuit : public ::testing::TestWithParam<Quit> { };

} // namespace

TEST_P(ClientQuit, WithTheStepHeldForEverTheProgramEndsWithZeroAndTheWorldIsWholeOnTheNextOpen)
{
    const Quit& quit = GetParam();
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\n"
        "fxaa=off\ngodRaySamples=0\n");
    // The holds are never let go: the program's process takes them over as they are. Those set
    // here hold from the program's start (the child process takes them over as they stand).
    const auto held = std::make_shared<std::atomic<bool>>(quit.stage == QuitStage::LoadingScreen);
    const std::thread::id mainThread = std::this_thread::get_id();
    DriverShaderWarmup::hold = [held] { return held->load(); };
    WorldDisplay::graphicsBuildHold = [held] { return held->load(); };
    Vk::Pipeline::creationHold
        = [held, mainThread] { return held->load() && std::this_thread::get_id() != mainThread; };
    WorldOpening::openHold = [&quit] { return quit.stage == QuitStage::WorldOpen; };
    placeSearchHold = [&quit] { return quit.stage == QuitStage::SpawnSearch; };
    const bool newWorld = quit.stage == QuitStage::SpawnSearch;
    std::optional<glm::dvec3> expectedPlayer;
    if (quit.stage == QuitStage::LoadingScreen || quit.stage == QuitStage::WorldOpen)
        expectedPlayer = glm::dvec3(0.5, 0.5, 0.0);
    if (quit.stage == QuitStage::InWorld || quit.stage == QuitStage::Closing)
        expectedPlayer = placeBeforeQuit;
    const int code = runDrivenClient(
        { "quarrytide", "--singleplayer", "flat.quarrytide" },
        [&quit, held, newWorld](ClientMainLoop& loop, ScreenUser& user) {
            // On the grass at the origin (or, new, without a player), made while the loading
            // screen loads (the command line's world is opened once it has).
            if (newWorld)
                makeTypedWorld(
                    "flat.quarrytide", "main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
            else
                ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.25f));
            const auto quitAs = [&](QuitWay way) {
                writeQuittingMarker();
                if (way == QuitWay::WindowClose)
                    closeWindow(user);
            };
            switch (quit.stage) {
            case QuitStage::Preloader: {
                ASSERT_TRUE(user.top<PreloaderDisplay>());
                const uint64_t presented = PresentThread::getPresentedCount();
                ASSERT_TRUE(
                    user.passUntil([&] { return PresentThread::getPresentedCount() > presented + 2; }, hangGuard));
                ASSERT_TRUE(user.top<PreloaderDisplay>()) << "still loading";
                quitAs(quit.way);
                break;
            }
            case QuitStage::WorldOpen:
            case QuitStage::SpawnSearch: {
                // Another program (a client that still saves the world as it ends, say) holds it.
                std::optional<AtomicDataStore> otherProgram;
                if (quit.stage == QuitStage::WorldOpen) {
                    otherProgram.emplace();
                    ASSERT_EQ(errorText(otherProgram->open("flat.quarrytide", true)), "");
                }
                WorldOpening* const opening = user.runUntil<WorldOpening>(programStartLimit);
                ASSERT_TRUE(opening) << "the command line's world opens";
                if (otherProgram) {
                    ASSERT_TRUE(user.passUntil([&] { return opening->isWaitingForOtherProgram(); }, hangGuard));
                    const uint64_t presented = PresentThread::getPresentedCount();
                    ASSERT_TRUE(
                        user.passUntil([&] { return PresentThread::getPresentedCount() > presented + 3; }, hangGuard))
                        << "frames go on while the opening waits";
                    EXPECT_TRUE(opening->isWaitingForOtherProgram());
                    EXPECT_NE(
                        readWholeFile("quarrytide-client.log").find(WorldOpening::waitingLine), std::string::npos);
                    otherProgram.reset();
                    ASSERT_TRUE(user.passUntil([&] { return !opening->isWaitingForOtherProgram(); }, hangGuard))
                        << "the opening goes on once the other program has let go";
                }
                // The store is read before the search begins.
                if (quit.stage == QuitStage::SpawnSearch) {
                    ASSERT_TRUE(user.passUntil([&] { return opening->getStepsDone() == 1; }, hangGuard));
                }
                const uint64_t presented = PresentThread::getPresentedCount();
                ASSERT_TRUE(
                    user.passUntil([&] { return PresentThread::getPresentedCount() > presented + 3; }, hangGuard))
                    << "frames go on while the opening is held";
                ASSERT_TRUE(user.top<WorldOpening>()) << "the opening is held";
                EXPECT_EQ(opening->getStepsDone(), quit.stage == QuitStage::WorldOpen ? 0u : 1u);
                quitAs(quit.way);
                break;
            }
            case QuitStage::LoadingScreen: {
                WorldDisplay* const display = user.runUntil<WorldDisplay>(programStartLimit);
                ASSERT_TRUE(display) << "the command line's world is shown";
                const uint64_t presented = PresentThread::getPresentedCount();
                ASSERT_TRUE(
                    user.passUntil([&] { return PresentThread::getPresentedCount() > presented + 3; }, hangGuard));
                ASSERT_TRUE(display->isEntering()) << "the loading screen stands";
                quitAs(quit.way);
                if (quit.way == QuitWay::WindowClose) {
                    ASSERT_TRUE(user.runUntil<MainMenuDisplay>()) << "the world was left for the menu";
                    closeWindow(user);
                }
                break;
            }
            case QuitStage::InWorld:
            case QuitStage::Closing: {
                WorldDisplay* const display = user.runUntil<WorldDisplay>(programStartLimit);
                ASSERT_TRUE(display) << "the command line's world is shown";
                ASSERT_TRUE(user.passUntil([&] { return display->isWorldShown(); }, hangGuard));
                display->getPlayer()->position = placeBeforeQuit;
                if (quit.stage == QuitStage::Closing) {
                    World::purgeHold = [] { return true; };
                    user.press(SDLK_ESCAPE);
                    ASSERT_NO_FATAL_FAILURE(user.click("Save and quit"));
                    ShutdownDisplay* const closing = user.runUntil<ShutdownDisplay>();
                    ASSERT_TRUE(closing) << "Closing world...";
                    const uint64_t presented = PresentThread::getPresentedCount();
                    ASSERT_TRUE(
                        user.passUntil([&] { return PresentThread::getPresentedCount() > presented + 3; }, hangGuard));
                    ASSERT_TRUE(user.top<ShutdownDisplay>()) << "the purge is held";
                    quitAs(quit.way);
                    break;
                }
                // The warm-up's later batch is held once it begins, and the rebuild for the new
                // size inside its first pipeline's creation.
                DriverShaderWarmup::hold = [held] { return held->load() && DriverShaderWarmup::isFirstFrameReady(); };
                *held = true;
                const int builds = display->getGraphicsBuilds();
                GraphicsContext& context = *display->getGraphicsContext();
                SDL_SetWindowSize(context.getWindow(), 640, 360);
                context.onResized();
                const uint64_t presentedAtResize = PresentThread::getPresentedCount();
                ASSERT_TRUE(user.passUntil(
                    [&] {
                        return PresentThread::getPresentedCount() > presentedAtResize + 3
                            && !objectsFitWindow(*display);
                    },
                    hangGuard));
                ASSERT_EQ(display->getGraphicsBuilds(), builds) << "the rebuild is held";
                if (quit.way == QuitWay::Signal) {
                    quitAs(quit.way);
                    break;
                }
                writeQuittingMarker();
                user.press(SDLK_ESCAPE);
                ASSERT_NO_FATAL_FAILURE(user.click("Save and quit"));
                ASSERT_TRUE(user.runUntil<MainMenuDisplay>()) << "the world was left for the menu";
                ASSERT_NO_FATAL_FAILURE(user.click("Quit"));
                break;
            }
            }
            loop.run();
        },
        quit.way == QuitWay::Signal ? SIGTERM : 0, programStartLimit);
    DriverShaderWarmup::hold = nullptr;
    WorldDisplay::graphicsBuildHold = nullptr;
    Vk::Pipeline::creationHold = nullptr;
    WorldOpening::openHold = nullptr;
    placeSearchHold = nullptr;
    EXPECT_EQ(code, 0);
    const std::string log = readWholeFile(work / "quarrytide-client.log");
    EXPECT_EQ(vulkanComplaints(log), "") << log;
    EXPECT_NE(log.find("] The program ends ("), std::string::npos) << log;
    if (quit.stage >= QuitStage::LoadingScreen) {
        EXPECT_NE(log.find("Closing world..."), std::string::npos) << log;
    }
    if (quit.stage == QuitStage::Preloader)
        return;

    // The world file is whole, and opens with the player where the quit left it.
    const ProgramResult checked = runDevTool({ "wtest", "flat.quarrytide" }, work.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    runInProcessClient({ "quarrytide" }, [&](InProcessClient&) {
        const auto world = std::make_shared<SinglePlayerWorld>("flat.quarrytide");
        ASSERT_EQ(world->getFatalError(), "");
        if (expectedPlayer) {
            ASSERT_TRUE(world->getThePlayer());
            EXPECT_NEAR(world->getThePlayer()->position.x, expectedPlayer->x, 1e-6);
            EXPECT_NEAR(world->getThePlayer()->position.y, expectedPlayer->y, 1e-6);
        }
        world->setClosing();
        world->close();
    });
}

INSTANTIATE_TEST_SUITE_P(Ways, ClientQuit, ::testing::ValuesIn(quits),
    [](const ::testing::TestParamInfo<Quit>& info) { return std::string(info.param.name); });

} // namespace quarrytide
