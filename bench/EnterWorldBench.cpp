// Entering a world as a player meets it. Run it under xvfb-run with QUARRYTIDE_BENCH_ENTER set,
// one case per process (scripts/enter-world.sh runs the six). The session's own start runs in a
// temporary directory, the loading screen loads the generated assets tree, and a world is entered
// in a 1280 x 720 window on Mesa's software driver with 6 threads, by one of three paths: a new
// survival world (seed 42) opened from the command line (--singleplayer), a new survival world
// (seed 7) made through the screens as a new player makes it (Single-player, +, the seed on the
// "Advanced" page, Create) by a user with nothing saved yet, or the world of the shipped server
// (a survival world of seed 42, at the default view distance of 16) on loopback, logged in to from
// the command line (--connect) with a session saved before.
// Counted from the world's start (the command line handled, or the click on Create), through its
// loading screen, until the whole view box is shown: enterWorldS until the first frame that draws
// the world has been presented (target 2 s with a warm cache), nearbyShownS until the 5 x 5 x 5
// chunks around the player are drawn (target 3 s at the default view distance), boxCompleteS
// until every chunk of the view box is, and meanwhile longestPauseMs, the longest time the window
// went without a presented frame (target 250 ms), and longestPassMs, the longest pass of the main
// loop (the window answers no event within one). streamingFps counts the frames presented a second
// from the world's first frame until the box is complete, completeFps over the 5 s after (target:
// the first at least half the second). fromLoadingS runs from the client's asset loading screen's
// start to the world's first frame (no target: the client builds the world's pipelines from its
// loop's start on, beside the loading). A cold cache is an empty cache folder: the pipeline cache
// and the driver's own shader cache (XDG_CACHE_HOME, MESA_SHADER_CACHE_DIR) start empty; a warm
// one is the folder the cases before it in the same run left, in QUARRYTIDE_BENCH_CACHE.

#include <SDL2/SDL.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "AssetFamilies.h"
#include "BenchClientWindow.h"
#include "BenchServerProgram.h"
#include "BenchShortMode.h"
#include "BenchSurvivalWorld.h"
#include "app/ClientMainLoop.h"
#include "app/MainMenuDisplay.h"
#include "app/QuarrytideSession.h"
#include "app/WorldDisplayBindings.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Material.h"
#include "net/Handshake.h"
#include "net/ServerLogin.h"
#include "net/ServerSession.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/PresentThread.h"
#include "render/RecordingGuiPainter.h"
#include "screens/PreloaderDisplay.h"
#include "screens/WidgetDisplay.h"
#include "screens/WorldCreation.h"
#include "screens/WorldOpening.h"
#include "screens/WorldSelection.h"
#include "view/ChunkWindow.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
using BenchClock = std::chrono::steady_clock;

// How the world is entered.
enum class EnterPath { CommandLine = 0, CreationScreen = 1, Server = 2 };

const char* pathName(EnterPath path)
{
    switch (path) {
    case EnterPath::CommandLine:
        return "command line";
    case EnterPath::CreationScreen:
        return "creation screen";
    case EnterPath::Server:
        return "server";
    }
    return "";
}

constexpr const char* serverPassword = "enter-bench";
// The frames counted once the box is complete.
const std::chrono::milliseconds completeSpan = benchShort::span(std::chrono::milliseconds(5000));
// A case that takes longer has failed.
constexpr std::chrono::seconds caseLimit { 240 };

double secondsBetween(BenchClock::time_point from, BenchClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct EnterFigures {
    double fromLoadingSeconds = -1;
    double enterWorldSeconds = -1;
    double nearbyShownSeconds = -1;
    double boxCompleteSeconds = -1;
    double longestPauseMs = 0;
    double longestPassMs = 0;
    double streamingFps = -1;
    double completeFps = -1;
    std::string error;
};

// A screen walk as a player clicks and types: texts and icons are found where the top screen
// draws them, and SDL's events are pushed at them for the loop's next passes.
class ScreenWalk {
public:
    explicit ScreenWalk(ClientMainLoop& loop)
        : loop(loop)
    {
    }

    template <typename T> T* top() { return dynamic_cast<T*>(Display::getCurrent().get()); }
    template <typename T> T* runUntil()
    {
        const auto deadline = BenchClock::now() + std::chrono::seconds(60);
        while (!top<T>() && BenchClock::now() < deadline)
            loop.runPass();
        return top<T>();
    }
    bool click(const std::string& text)
    {
        return clickWhere([&](const RecordingGuiPainter::Draw& draw) {
            return draw.kind == RecordingGuiPainter::Kind::Text && draw.text == text;
        });
    }
    bool clickIcon(const Material& material)
    {
        return clickWhere([&](const RecordingGuiPainter::Draw& draw) {
            return draw.kind == RecordingGuiPainter::Kind::Material && draw.material == &material;
        });
    }
    // Types the text into the field that has the keyboard (a new world's name field at first).
    bool type(const std::string& text)
    {
        SDL_Event typed {};
        typed.type = SDL_TEXTINPUT;
        std::snprintf(typed.text.text, sizeof typed.text.text, "%s", text.c_str());
        push(typed);
        passes(2);
        return true;
    }
    // Clears the only all-digit text on the screen (the seed field) and types the digits.
    bool retypeNumber(const std::string& digits)
    {
        if (!clickWhere([](const RecordingGuiPainter::Draw& draw) {
                return draw.kind == RecordingGuiPainter::Kind::Text && !draw.text.empty()
                    && draw.text.find_first_not_of("0123456789") == std::string::npos;
            }))
            return false;
        for (SDL_Keycode code : { SDLK_RIGHT, SDLK_BACKSPACE })
            for (int i = 0; i < 21; ++i) {
                push(key(SDL_KEYDOWN, code));
                push(key(SDL_KEYUP, code));
            }
        return type(digits);
    }

private:
    // Runs passes until count of them have drawn a frame (a pass whose frame slot is still busy
    // lays nothing out on screen), for at most a minute.
    void passes(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int drawn = 0; drawn < count && std::chrono::steady_clock::now() < deadline;)
            drawn += loop.runPass() ? 1 : 0;
    }
    static void push(SDL_Event event) { SDL_PushEvent(&event); }
    static SDL_Event key(uint32_t type, SDL_Keycode code)
    {
        SDL_Event event {};
        event.type = type;
        event.key.keysym.sym = code;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        return event;
    }
    // Waits until the top screen draws something that matches, and clicks its middle.
    template <typename Match> bool clickWhere(Match match)
    {
        const auto deadline = BenchClock::now() + std::chrono::seconds(60);
        while (BenchClock::now() < deadline) {
            loop.runPass();
            auto* const display = dynamic_cast<WidgetDisplay*>(Display::getCurrent().get());
            if (!display)
                continue;
            RecordingGuiPainter painter(display->getWindowSize(), display->getScale());
            display->drawPartial(painter);
            for (const RecordingGuiPainter::Draw& draw : painter.getDraws()) {
                if (!match(draw))
                    continue;
                const glm::ivec2 at = (draw.pos + draw.size / 2) * display->getScale() + display->getScale() / 2;
                SDL_Event event {};
                event.type = SDL_MOUSEMOTION;
                event.motion.x = at.x;
                event.motion.y = at.y;
                push(event);
                for (uint32_t type : { SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP }) {
                    event = {};
                    event.type = type;
                    event.button.button = SDL_BUTTON_LEFT;
                    event.button.x = at.x;
                    event.button.y = at.y;
                    push(event);
                }
                passes(2);
                return true;
            }
        }
        return false;
    }

    ClientMainLoop& loop;
};

class EnteringClient : public QuarrytideClient {
public:
    EnterPath path = EnterPath::CommandLine;
    // The server's address, for the server's case.
    std::string serverAddress;
    EnterFigures figures;
    int run() override
    {
        measure();
        return 0;
    }

private:
    // Logs in once with the password, so that servers.dat keeps the session that --connect uses.
    bool keepServerSession()
    {
        PasswordAuthenticator password("admin", serverPassword);
        const LoginOutcome outcome = logInToServer(serverAddress, password);
        if (outcome.kind != LoginOutcome::Kind::LoggedIn) {
            figures.error = "the login with the password failed: " + outcome.message;
            return false;
        }
        // The server lets the player go on its own tick; a login before that would be a duplicate.
        if (!benchServer::logOut(outcome.connection.socket)) {
            figures.error = "the server did not let the first login go";
            return false;
        }
        return true;
    }

    // Clicks through the screens to a new world named "Seven" of seed 7; false with the reason when a step is
    // not on screen.
    bool createThroughScreens(ScreenWalk& walk, BenchClock::time_point& start)
    {
        if (!walk.click("Single-player") || !walk.runUntil<WorldSelection>() || !walk.clickIcon(Material::create)
            || !walk.runUntil<WorldCreation>() || !walk.type("Seven") || !walk.clickIcon(Material::worldAdvanced)
            || !walk.retypeNumber("7")) {
            figures.error = "the creation screen's walk failed";
            return false;
        }
        start = BenchClock::now();
        if (!walk.click("Create")) {
            figures.error = "the creation screen has no Create button";
            return false;
        }
        return true;
    }

    void measure()
    {
        initServerSessionTable();
        installClientScreenHooks();
        if (path == EnterPath::Server && !keepServerSession())
            return;
        benchClient::Window window = benchClient::openWindow();
        if (!window.error.empty()) {
            figures.error = window.error;
            return;
        }
        GraphicsContext* const context = window.context.get();
        std::unique_ptr<FrameLoop>& frames = window.frames;
        {
            ArtLoader artLoader(*context);
            std::vector<PreloaderDisplay::Task> tasks;
            addClientLoadingTasks(*context, artLoader, tasks);
            // As the client's own main loop opens and enters worlds.
            enterWorldsBehindLoadingScreen = true;
            BenchClock::time_point start;
            bool loaded = false;
            Display::navPush<PreloaderDisplay>(
                [this, &start, &loaded] {
                    Display::setCurrent<MainMenuDisplay>();
                    loaded = true;
                    start = BenchClock::now();
                    if (path != EnterPath::CreationScreen)
                        handleClientCommandLine(args);
                },
                std::move(tasks));
            const BenchClock::time_point loadingStart = BenchClock::now();
            ClientMainLoop loop(*frames);
            while (!loaded)
                loop.runPass();
            ScreenWalk walk(loop);
            if (path == EnterPath::CreationScreen && !createThroughScreens(walk, start))
                return;
            runUntilBoxComplete(loop, start, loadingStart);
            enterWorldsBehindLoadingScreen = false;
            while (!Display::navStack.empty())
                Display::navStack.pop();
        }
        frames.reset();
    }

    // Every pass from the world's start on is timed, and every presentation: the opening or
    // connecting screen's, the world's loading screen's and the world's own.
    void runUntilBoxComplete(ClientMainLoop& loop, BenchClock::time_point start, BenchClock::time_point loadingStart)
    {
        BenchClock::time_point lastPresented = start;
        uint64_t presented = PresentThread::getPresentedCount();
        std::shared_ptr<WorldDisplay> shown;
        std::optional<BenchClock::time_point> firstFrame;
        std::optional<BenchClock::time_point> complete;
        uint64_t presentedAtFirstFrame = 0;
        uint64_t presentedAtComplete = 0;
        while (!complete || BenchClock::now() - *complete < completeSpan) {
            const BenchClock::time_point passStart = BenchClock::now();
            loop.runPass();
            const BenchClock::time_point now = BenchClock::now();
            if (!shown)
                shown = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
            if (now - start > caseLimit) {
                figures.error = shown ? "the view box was not complete within the limit" : "the world was not shown";
                return;
            }
            if (shown && Display::getCurrent() != shown) {
                figures.error = "the world display went";
                return;
            }
            const uint64_t presentedNow = PresentThread::getPresentedCount();
            if (!complete) {
                figures.longestPassMs = std::max(figures.longestPassMs, secondsBetween(passStart, now) * 1000.0);
                if (presentedNow != presented)
                    figures.longestPauseMs
                        = std::max(figures.longestPauseMs, secondsBetween(lastPresented, now) * 1000.0);
            }
            if (presentedNow != presented)
                lastPresented = now;
            presented = presentedNow;
            if (!shown)
                continue;
            const ChunkWindow& chunks = shown->getChunkWindow();
            if (figures.nearbyShownSeconds < 0 && chunks.getNearbyShownSeconds())
                figures.nearbyShownSeconds = secondsBetween(start, now);
            if (!firstFrame && shown->isWorldShown()) {
                firstFrame = now;
                presentedAtFirstFrame = presented;
                figures.enterWorldSeconds = secondsBetween(start, now);
                figures.fromLoadingSeconds = secondsBetween(loadingStart, now);
            }
            if (firstFrame && !complete && chunks.getBoxCompleteSeconds()) {
                complete = now;
                presentedAtComplete = presented;
                figures.boxCompleteSeconds = secondsBetween(start, now);
                const double streaming = secondsBetween(*firstFrame, now);
                if (streaming > 0)
                    figures.streamingFps = static_cast<double>(presented - presentedAtFirstFrame) / streaming;
            }
        }
        figures.completeFps = static_cast<double>(presented - presentedAtComplete)
            / std::chrono::duration<double>(completeSpan).count();
    }
};

// The shipped server in a directory of its own, serving a new survival world of seed 42 at the
// default view distance; stopped with SIGTERM when it goes.
struct BenchServer {
    std::filesystem::path directory;
    pid_t process = -1;
    std::string address;

    ~BenchServer()
    {
        if (process > 0) {
            kill(process, SIGTERM);
            waitpid(process, nullptr, 0);
        }
        if (!directory.empty())
            std::filesystem::remove_all(directory);
    }

    std::string start()
    {
        char pattern[] = "/tmp/quarrytide-bench-enter-server-XXXXXX";
        directory = mkdtemp(pattern);
        std::ofstream(directory / "quarrytide-server.conf") << "serverPort=0\n";
        if (!benchServer::initialize(
                directory.string(), std::string("42\\nadmin\\n") + serverPassword + "\\n" + serverPassword + "\\n"))
            return "the server's initializer failed";
        process = benchServer::launch(directory.string());
        const int port = benchServer::waitForPort(directory.string(), process);
        if (port == 0)
            return "the server did not open its port";
        address = "127.0.0.1:" + std::to_string(port);
        return {};
    }
};
} // namespace

static void BM_ClientEnterWorld(benchmark::State& state)
{
    // A whole client session fills the global registries: one case per process.
    if (!std::getenv("QUARRYTIDE_BENCH_ENTER") || blockRegistry.getTotalBlocks() != 0) {
        state.SkipWithError("run scripts/enter-world.sh: this benchmark starts a whole client session of its own");
        return;
    }
    const auto path = static_cast<EnterPath>(state.range(0));
    const int viewDistance = static_cast<int>(state.range(1));
    const bool warm = state.range(2) != 0;
    setenv("LP_NUM_THREADS", "6", 0);
    const char* const cacheGiven = std::getenv("QUARRYTIDE_BENCH_CACHE");
    const std::filesystem::path cache = cacheGiven ? cacheGiven : "/tmp/quarrytide-bench-enter-cache";
    if (!warm)
        std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("MESA_SHADER_CACHE_DIR", (cache / "mesa_shader_cache").c_str(), 1);
    char pattern[] = "/tmp/quarrytide-bench-enter-XXXXXX";
    const std::filesystem::path work = mkdtemp(pattern);
    // A user with nothing saved: the world list reads this folder.
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work);
    if (const std::string error = generateAssets(work / "assets"); !error.empty()) {
        state.SkipWithError(("generating the assets failed: " + error).c_str());
        return;
    }
    std::ofstream(work / "quarrytide-client.conf")
        << "horizontalViewDistance=" << viewDistance << "\nverticalViewDistance=" << viewDistance << "\n";
    BenchServer server;
    std::vector<std::string> arguments { "quarrytide" };
    if (path == EnterPath::CommandLine) {
        benchWorlds::createSurvivalWorld((work / "survival.quarrytide").string(), 42);
        arguments.insert(arguments.end(), { "--singleplayer", "survival.quarrytide" });
    }
    if (path == EnterPath::Server) {
        if (const std::string error = server.start(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        arguments.insert(arguments.end(), { "--connect", "admin@" + server.address });
    }
    EnterFigures figures;
    for (auto _ : state) {
        quarrytide = std::make_unique<EnteringClient>();
        auto& client = static_cast<EnteringClient&>(*quarrytide);
        client.path = path;
        client.serverAddress = server.address;
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        client.start(static_cast<int>(argv.size()), argv.data());
        figures = client.figures;
        quarrytide.reset();
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(work);
    if (!figures.error.empty()) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    const std::string cacheName = warm ? "warm" : "cold";
    // One line for the script's table beside the targets.
    if (const char* const table = std::getenv("QUARRYTIDE_BENCH_ENTER_FIGURES")) {
        std::string name = pathName(path);
        std::replace(name.begin(), name.end(), ' ', '-');
        std::ofstream(table, std::ios::app)
            << name << ' ' << viewDistance << ' ' << cacheName << ' ' << figures.enterWorldSeconds << ' '
            << figures.nearbyShownSeconds << ' ' << figures.boxCompleteSeconds << ' ' << figures.longestPauseMs << ' '
            << figures.longestPassMs << ' ' << figures.streamingFps << ' ' << figures.completeFps << ' '
            << figures.fromLoadingSeconds << '\n';
    }
    state.counters["enterWorldS"] = figures.enterWorldSeconds;
    state.counters["nearbyShownS"] = figures.nearbyShownSeconds;
    state.counters["boxCompleteS"] = figures.boxCompleteSeconds;
    state.counters["longestPauseMs"] = figures.longestPauseMs;
    state.counters["longestPassMs"] = figures.longestPassMs;
    state.counters["streamingFps"] = figures.streamingFps;
    state.counters["completeFps"] = figures.completeFps;
    state.counters["fromLoadingS"] = figures.fromLoadingSeconds;
    state.SetLabel(std::string(pathName(path)) + ", " + cacheName + " cache, view distance "
        + std::to_string(viewDistance)
        + ": longestPauseMs target < 250, enterWorldS < 2 warm, nearbyShownS < 3 at the default (16), "
          "streamingFps >= completeFps / 2");
}
BENCHMARK(BM_ClientEnterWorld)
    ->ArgNames({ "path", "viewDistance", "warm" })
    ->Args({ 0, 8, 0 })
    ->Args({ 0, 8, 1 })
    ->Args({ 0, 16, 0 })
    ->Args({ 0, 16, 1 })
    ->Args({ 1, 16, 0 })
    ->Args({ 2, 16, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace quarrytide
