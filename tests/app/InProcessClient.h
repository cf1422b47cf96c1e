#pragma once
// The client's own start in a process of the test program, for end-to-end tests that drive the
// real loop: the session's start-up (log, settings, worker pool, every registry) runs over the
// generated assets tree, and the test's body takes the place of the client's run.

#include <SDL2/SDL.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/QuarrytideSession.h"
#include "app/ScreenUser.h"
#include "app/TerrainDumpWorlds.h"
#include "entities/Player.h"
#include "foundation/ProcessEnd.h"
#include "foundation/TaskGroup.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/Display.h"
#include "screens/PreloaderDisplay.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

class InProcessClient : public QuarrytideClient {
public:
    std::function<void()> body;
    int run() override
    {
        body();
        return 0;
    }
};

// Prepares the working directory for a client the test drives on the software driver: the
// validation layer on, a view box of 2 chunks each way and the world drawn at a quarter of the
// window's pixels, and a data folder of the directory's own.
inline void writeSmallClientSettings(const std::filesystem::path& work)
{
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\n");
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
}

// Starts the client session with the command line over the generated assets, runs the body as the
// session's run and ends the session, all in a child process of its own: a session fills state
// that a process holds once (the worker pool, the registries, the block art on the GPU), so two
// sessions of one test program each start from a fresh process. The child's failures are printed
// as they happen and fail the test; so does a child that crashes.
inline void runInProcessClient(std::vector<std::string> arguments, const std::function<void(InProcessClient&)>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "the session's process could not be started";
    if (child == 0) {
        // A test program killed at its time limit takes the session with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("QUARRYTIDE_ASSETS_DIR", generatedAssetsDir().c_str(), 1);
        // The session reads its settings file as the running session's kind.
        quarrytide = std::make_unique<InProcessClient>();
        auto& client = static_cast<InProcessClient&>(*quarrytide);
        client.body = [&client, &body] { body(client); };
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        EXPECT_EQ(client.start(static_cast<int>(argv.size()), argv.data()), 0);
        quarrytide.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the session's process ended by signal " << WTERMSIG(status);
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the session failed in its process (its failures are above)";
}

// The client's own program in a process of the test program: its start, its run and its end are
// the client's, but for its main loop, which the test's body drives over the client's own window
// (ClientWindowRun) with a ScreenUser. The body runs the loop itself (ClientMainLoop::run) once it
// has made the player quit; the program then ends as the client's does, with exit code 1 in place
// of its own when a check failed in the process.
class DrivenClient : public QuarrytideClient {
public:
    std::function<void(ClientMainLoop&, ScreenUser&)> body;
    bool mainLoop() override
    {
        const std::unique_ptr<ClientWindowRun> window = ClientWindowRun::open();
        EXPECT_TRUE(window) << "the client's window opened";
        if (!window)
            return false;
        {
            ClientMainLoop loop(window->getFrames());
            ScreenUser user(loop);
            body(loop, user);
        }
        window->endProgram(0);
    }
    [[noreturn]] void endProcess(int code) override
    {
        std::fflush(nullptr);
        endProcessNow(::testing::Test::HasFailure() ? 1 : code);
    }
};

// The file a driven client's body writes once the program is about to be told to end; from then
// on the program has the hang guard to end in.
inline constexpr const char* quittingMarker = "quitting";

// Runs the client's program with the command line over the generated assets in a child process,
// its main loop driven by the body (see DrivenClient), and returns the program's exit code, or 1
// when a check failed in the child (its failures are printed as they happen). The parent sends
// `signal` to the child once the body has written quittingMarker in the working directory (none
// for 0), and kills a child that has not ended within the hang guard after that, or within
// `startLimit` before it, with a failure.
inline int runDrivenClient(std::vector<std::string> arguments,
    const std::function<void(ClientMainLoop&, ScreenUser&)>& body, int signal, std::chrono::seconds startLimit)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "the client's process could not be started";
        return -1;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("QUARRYTIDE_ASSETS_DIR", generatedAssetsDir().c_str(), 1);
        quarrytide = std::make_unique<DrivenClient>();
        static_cast<DrivenClient&>(*quarrytide).body = body;
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        const int code = quarrytide->start(static_cast<int>(argv.size()), argv.data());
        quarrytide.reset();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : code);
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return -1;
        }
        if (!deadline && std::filesystem::exists(quittingMarker)) {
            deadline = std::chrono::steady_clock::now() + hangGuard;
            if (signal != 0)
                kill(child, signal);
        }
        if (std::chrono::steady_clock::now() > deadline.value_or(started + startLimit)) {
            ADD_FAILURE() << (deadline ? "the program did not end after it was told to" : "the program hung");
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the program ended by signal " << WTERMSIG(status);
        return -WTERMSIG(status);
    }
    // For reading: how long the end took on this host.
    if (deadline)
        std::cout << "The program ended "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - (*deadline - hangGuard)).count()
                  << " s after it was told to.\n";
    return WEXITSTATUS(status);
}

// A flat grasslands world file whose player stands on the grass at the position with the look;
// inside the session, before the client opens it. Closing the world is what commits the plan.
inline void writeFlatWorldWithPlayer(const std::filesystem::path& file, glm::dvec3 position, float yaw, float pitch)
{
    makeTypedWorld(file, "main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    {
        SinglePlayerWorld world(file.string());
        ASSERT_EQ(world.getFatalError(), "");
        Player& player = *world.getThePlayer();
        player.position = position;
        player.yaw = yaw;
        player.pitch = pitch;
        world.onPlayerUpdateOver(player);
        world.setClosing();
        world.close();
    }
    waitForAllAsyncTasks();
}

// Shows the loading screen with the tasks and runs passes of the loop until it has finished, at
// most limit long; when it finishes, it handles the client's command line as the client does.
inline bool runLoadingScreen(ClientMainLoop& loop, InProcessClient& client, std::vector<PreloaderDisplay::Task> tasks,
    std::chrono::seconds limit)
{
    Display::navPush<PreloaderDisplay>([&client] { handleClientCommandLine(client.args); }, std::move(tasks));
    const auto preloader = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!preloader->isFinished() && std::chrono::steady_clock::now() < deadline)
        loop.runPass();
    EXPECT_TRUE(preloader->isFinished()) << preloader->getProgress() << " of " << preloader->getTaskCount();
    return preloader->isFinished();
}

// The client's window as the world-picture tests open it: SDL's video, the graphics context with
// the validation layer on and its window at 320 x 180 (a small window keeps the software
// rasteriser quick), and the frame loop over it.
struct SmallClientWindow {
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

inline void openSmallClientWindow(SmallClientWindow& window)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window.context = GraphicsContext::create(ValidationLayers::On);
    ASSERT_TRUE(window.context);
    SDL_SetWindowMinimumSize(window.context->getWindow(), 1, 1);
    SDL_SetWindowSize(window.context->getWindow(), 320, 180);
    window.context->onResized();
    window.frames = std::make_unique<FrameLoop>(*window.context);
}

// Loads every asset through the loading screen as the client does, with the art loader, and
// returns the world display that the client's command line then showed (null, with a failure,
// when loading or the command line led elsewhere).
inline std::shared_ptr<WorldDisplay> loadIntoWorld(
    ClientMainLoop& loop, InProcessClient& client, GraphicsContext& context, ArtLoader& artLoader)
{
    std::vector<PreloaderDisplay::Task> tasks;
    addClientLoadingTasks(context, artLoader, tasks);
    if (!runLoadingScreen(loop, client, std::move(tasks), std::chrono::minutes(4)))
        return nullptr;
    std::shared_ptr<WorldDisplay> display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    EXPECT_TRUE(display) << "the client's command line showed no world";
    return display;
}

} // namespace quarrytide
