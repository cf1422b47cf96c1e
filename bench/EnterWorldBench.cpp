// Entering a world as a player meets it. Run it under xvfb-run with QUARRYTIDE_BENCH_ENTER set,
// one case per process (scripts/enter-world.sh runs the four). The session's own start runs in a
// temporary directory, the loading screen loads the generated assets tree, and a new survival
// world (seed 42) opens from the command line in a 1280 x 720 window on Mesa's software driver
// with 6 threads. Counted from the command line's start of the world, when the loading screen
// hands over: enterWorldS until the first frame that draws the world (target 2 s with a warm
// cache), nearbyShownS until the 5 x 5 x 5 chunks around the player are drawn (target 3 s at the
// default view distance), and longestPauseMs, the longest time the window went without a
// presented frame until then (target 250 ms), and fromLoadingS, from the loading screen's start
// to the world's first frame (no target: the client builds the world's pipelines from its
// loop's start on, beside the loading). The cases: view distance 8 and 16 (the default),
// with a cold cache (an empty cache folder: the pipeline cache and the driver's own shader cache
// start empty) and a warm one (the folder the cold case of the same run left, in
// QUARRYTIDE_BENCH_CACHE).

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "AssetFamilies.h"
#include "BenchClientWindow.h"
#include "BenchSurvivalWorld.h"
#include "app/ClientMainLoop.h"
#include "app/QuarrytideSession.h"
#include "app/WorldDisplayBindings.h"
#include "blocks/BlockRegistry.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/PreloaderDisplay.h"
#include "screens/WorldOpening.h"
#include "view/ChunkWindow.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
using BenchClock = std::chrono::steady_clock;

double secondsBetween(BenchClock::time_point from, BenchClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct EnterFigures {
    // From the loading screen's start (the client's loop starting) to the world's first frame:
    // the world's pipelines are built from there on, beside the loading.
    double fromLoadingSeconds = -1;
    double enterWorldSeconds = -1;
    double nearbyShownSeconds = -1;
    double longestPauseMs = 0;
    std::string error;
};

class EnteringClient : public QuarrytideClient {
public:
    EnterFigures figures;
    int run() override
    {
        measure();
        return 0;
    }

private:
    void measure()
    {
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
            bool started = false;
            Display::navPush<PreloaderDisplay>(
                [this, &start, &started] {
                    start = BenchClock::now();
                    started = true;
                    handleClientCommandLine(args);
                },
                std::move(tasks));
            const BenchClock::time_point loadingStart = BenchClock::now();
            ClientMainLoop loop(*frames);
            while (!started)
                loop.runPass();
            // Every frame from the world's start on is timed: the opening screen's, the world's
            // loading screen's and the world's own.
            BenchClock::time_point lastFrame = start;
            uint64_t frameCount = FrameLoop::getFrameCounter();
            std::shared_ptr<WorldDisplay> shown;
            while (figures.enterWorldSeconds < 0 || figures.nearbyShownSeconds < 0) {
                loop.runPass();
                const BenchClock::time_point now = BenchClock::now();
                if (!shown)
                    shown = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
                if (!shown && !dynamic_cast<WorldOpening*>(Display::getCurrent().get())) {
                    figures.error = "the world did not open";
                    break;
                }
                if (secondsBetween(start, now) > 180) {
                    figures.error = "the world was not shown within 180 s";
                    break;
                }
                if (shown && figures.nearbyShownSeconds < 0 && shown->getChunkWindow().getNearbyShownSeconds())
                    figures.nearbyShownSeconds = secondsBetween(start, now);
                if (FrameLoop::getFrameCounter() == frameCount)
                    continue;
                frameCount = FrameLoop::getFrameCounter();
                figures.longestPauseMs = std::max(figures.longestPauseMs, secondsBetween(lastFrame, now) * 1000.0);
                lastFrame = now;
                if (shown && figures.enterWorldSeconds < 0 && !shown->isEntering()) {
                    figures.enterWorldSeconds = secondsBetween(start, now);
                    figures.fromLoadingSeconds = secondsBetween(loadingStart, now);
                }
            }
            enterWorldsBehindLoadingScreen = false;
            shown.reset();
            while (!Display::navStack.empty())
                Display::navStack.pop();
        }
        frames.reset();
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
    const int viewDistance = static_cast<int>(state.range(0));
    const bool warm = state.range(1) != 0;
    setenv("LP_NUM_THREADS", "6", 0);
    const char* const cacheGiven = std::getenv("QUARRYTIDE_BENCH_CACHE");
    const std::filesystem::path cache = cacheGiven ? cacheGiven : "/tmp/quarrytide-bench-enter-cache";
    if (!warm)
        std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    char pattern[] = "/tmp/quarrytide-bench-enter-XXXXXX";
    const std::filesystem::path work = mkdtemp(pattern);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work);
    if (const std::string error = generateAssets(work / "assets"); !error.empty()) {
        state.SkipWithError(("generating the assets failed: " + error).c_str());
        return;
    }
    std::ofstream(work / "quarrytide-client.conf")
        << "horizontalViewDistance=" << viewDistance << "\nverticalViewDistance=" << viewDistance << "\n";
    benchWorlds::createSurvivalWorld((work / "survival.quarrytide").string(), 42);
    EnterFigures figures;
    for (auto _ : state) {
        quarrytide = std::make_unique<EnteringClient>();
        auto& client = static_cast<EnteringClient&>(*quarrytide);
        std::string arguments[] = { "quarrytide", "--singleplayer", "survival.quarrytide" };
        char* argv[] = { arguments[0].data(), arguments[1].data(), arguments[2].data() };
        client.start(3, argv);
        figures = client.figures;
        quarrytide.reset();
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(work);
    if (!figures.error.empty()) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    // One line for the script's table beside the targets.
    if (const char* const table = std::getenv("QUARRYTIDE_BENCH_ENTER_FIGURES"))
        std::ofstream(table, std::ios::app)
            << viewDistance << ' ' << (warm ? "warm" : "cold") << ' ' << figures.enterWorldSeconds << ' '
            << figures.nearbyShownSeconds << ' ' << figures.longestPauseMs << ' ' << figures.fromLoadingSeconds << '\n';
    state.counters["enterWorldS"] = figures.enterWorldSeconds;
    state.counters["nearbyShownS"] = figures.nearbyShownSeconds;
    state.counters["longestPauseMs"] = figures.longestPauseMs;
    state.counters["fromLoadingS"] = figures.fromLoadingSeconds;
    state.SetLabel(std::string(warm ? "warm" : "cold") + " cache, view distance " + std::to_string(viewDistance)
        + ": longestPauseMs target < 250, enterWorldS < 2 warm, nearbyShownS < 3 at the default (16)");
}
BENCHMARK(BM_ClientEnterWorld)
    ->ArgNames({ "viewDistance", "warm" })
    ->Args({ 8, 0 })
    ->Args({ 8, 1 })
    ->Args({ 16, 0 })
    ->Args({ 16, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace quarrytide
