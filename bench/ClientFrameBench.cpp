// The client as a player sees it. Run it alone and under xvfb-run, with a screen of at least
// 1280 x 720, and QUARRYTIDE_BENCH_CLIENT set (scripts/client-fps.sh does all three).
// The session's own start (settings, worker pool, every registry) runs in a temporary directory,
// the loading screen loads the generated assets tree, and a new survival world (seed 42) opens
// from the command line at view distance 8 with the default settings in a 1280 x 720 window, on
// Mesa's software driver with 6 threads unless LP_NUM_THREADS says otherwise. Once the chunks
// around the player are drawn, the frames presented over 30 s are counted (target at least
// 30 fps), and the CPU time of each frame's fast update (the chunk window's update) and the world
// display's drawing is averaged (target at most 4 ms). The chunk window's own times are printed
// too: nearbyShownS until the 5 x 5 x 5 chunks around the player are drawn (target 3 s) and
// boxCompleteS until the whole view box is (target 20 s on 6 cores), both from the world showing.
// The camera holds still unless QUARRYTIDE_BENCH_CLIENT_TURN gives a yaw rate in degrees per
// second: the player then turns steadily over the counted frames, so that every frame shows a
// new view and nothing carried from the frame before can stand. QUARRYTIDE_BENCH_CLIENT_YAW turns
// the player by that many degrees from where the world opened before the count, for a steady view
// in another direction (90 faces the low morning sun of the new world).
// Beside the frame loop's GPU timestamps, the CPU time the process and the window's thread spent
// per counted frame: on the software driver the device is the process's own threads, so these
// show work the frames cost (or a thread that takes a core from the rasteriser) even where a busy
// host makes every wall-clock figure uncertain.

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "AssetFamilies.h"
#include "BenchClientWindow.h"
#include "BenchSurvivalWorld.h"
#include "app/ClientMainLoop.h"
#include "app/QuarrytideSession.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/PreloaderDisplay.h"
#include "view/ChunkWindow.h"
#include "view/DrawStage.h"
#include "view/FrameDrawer.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
using BenchClock = std::chrono::steady_clock;

double secondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// The CPU time of the clock (CLOCK_PROCESS_CPUTIME_ID or CLOCK_THREAD_CPUTIME_ID), in seconds.
double cpuSeconds(clockid_t clock)
{
    timespec time {};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Every chunk in the view box has been generated and linked into the octree.
bool chunksAroundThePlayerDrawn(const ChunkWindow& window)
{
    if (!window.getLoadingChunks().empty() || window.getEncodedChunks().empty())
        return false;
    for (int k = 0; k < ChunkWindow::numEncodingQueues; ++k)
        if (!window.getEncodingQueue(k).empty())
            return false;
    return true;
}

struct ClientFigures {
    double loadingSeconds = 0;
    double chunksSeconds = 0;
    // From the window's first update, as the client logs them: the 5 x 5 x 5 chunks around the
    // player linked, and the whole view box; -1 when not reached.
    double nearbyShownSeconds = -1;
    double boxCompleteSeconds = -1;
    uint64_t framesPresented = 0;
    double countedSeconds = 0;
    double fastUpdateMs = 0;
    double drawMs = 0;
    double longestCpuMs = 0;
    // From the frame loop's own timestamps, averaged over its last 120 frames (a short count
    // includes frames from before it): the GPU time of a whole frame (every pass, the GUI and the
    // presentation's layout change), of the GUI pass, and the time the device idles between two
    // frames.
    double frameGpuMs = 0;
    double guiGpuMs = 0;
    double gpuIdleMs = 0;
    // The CPU time of the whole process (the driver's threads included) and of the window's thread
    // per counted frame.
    double processCpuMs = 0;
    double windowThreadCpuMs = 0;
    size_t encodedChunks = 0;
    bool chunksDrawn = false;
    // Each world pass's average GPU time over its last uses, in milliseconds.
    std::vector<std::pair<std::string, double>> stageMs;
    std::string error;
};

class BenchClient : public QuarrytideClient {
public:
    ClientFigures figures;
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
            Display::navPush<PreloaderDisplay>([this] { handleClientCommandLine(args); }, std::move(tasks));
            auto preloader = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent());
            ClientMainLoop loop(*frames);
            const auto start = BenchClock::now();
            while (!preloader->isFinished())
                loop.runPass();
            figures.loadingSeconds = secondsSince(start);
            const auto shown = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
            if (!shown) {
                figures.error = "the world did not open";
            } else {
                const auto chunksStart = BenchClock::now();
                // Counted from 3 minutes on even when the view is not complete yet.
                while (!chunksAroundThePlayerDrawn(shown->getChunkWindow()) && secondsSince(chunksStart) < 180)
                    loop.runPass();
                figures.chunksSeconds = secondsSince(chunksStart);
                figures.chunksDrawn = chunksAroundThePlayerDrawn(shown->getChunkWindow());
                figures.nearbyShownSeconds = shown->getChunkWindow().getNearbyShownSeconds().value_or(-1.0);
                figures.encodedChunks = shown->getChunkWindow().getEncodedChunks().size();
                // The averages cover the counted frames only, not the loading before them.
                for (int index = 0; index < 2; ++index)
                    if (FrameDrawer* drawer = shown->getFrameDrawer(index))
                        for (DrawStage* stage : drawer->getStages())
                            stage->restartAverageTime();
                frames->restartGpuAverages();
                countFrames(loop, *frames);
                // Read after the counted frames: the whole box usually completes while they run.
                figures.boxCompleteSeconds = shown->getChunkWindow().getBoxCompleteSeconds().value_or(-1.0);
                if (const FrameDrawer* drawer = shown->getFrameDrawer(0))
                    for (const DrawStage* stage : drawer->getStages())
                        figures.stageMs.emplace_back(stage->getName(), stage->getAverageTime());
            }
            while (!Display::navStack.empty())
                Display::navStack.pop();
        }
        frames.reset();
    }

    // The passes of the main loop, with the fast update and the display's drawing timed apart.
    void countFrames(ClientMainLoop& loop, FrameLoop& frames)
    {
        double fastUpdateSeconds = 0;
        double drawSeconds = 0;
        // QUARRYTIDE_BENCH_CLIENT_SECONDS shortens or lengthens the count (30 s unless given).
        const char* const given = std::getenv("QUARRYTIDE_BENCH_CLIENT_SECONDS");
        const double asked = given ? std::atof(given) : 0.0;
        const double countFor = asked > 0 ? asked : 30.0;
        const char* const turnGiven = std::getenv("QUARRYTIDE_BENCH_CLIENT_TURN");
        const double turnRadians = (turnGiven ? std::atof(turnGiven) : 0.0) * 3.14159265358979 / 180.0;
        const auto shown = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        const char* const yawGiven = std::getenv("QUARRYTIDE_BENCH_CLIENT_YAW");
        if (yawGiven && shown && shown->getPlayer())
            shown->getPlayer()->yaw = static_cast<float>(
                std::fmod(shown->getPlayer()->yaw + std::atof(yawGiven) * 3.14159265358979 / 180.0, 6.283185307179586));
        const float firstYaw = shown && shown->getPlayer() ? shown->getPlayer()->yaw : 0.0f;
        const double processCpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double threadCpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = BenchClock::now();
        while (secondsSince(start) < countFor) {
            loop.handleEvents();
            if (turnRadians != 0.0 && shown && shown->getPlayer())
                shown->getPlayer()->yaw
                    = static_cast<float>(std::fmod(firstYaw + turnRadians * secondsSince(start), 6.283185307179586));
            const auto updateStart = BenchClock::now();
            loop.runFastUpdate();
            const double update = secondsSince(updateStart);
            loop.runFixedUpdates(SDL_GetTicks64());
            // A pass that draws no frame waits as the client's does (ClientMainLoop::runPass): one
            // that went round at once would take a core from the rasteriser's threads and so
            // lengthen the very frames it counts.
            if (!frames.beginFrame()) {
                frames.waitForNextSlot(ClientMainLoop::idleWait);
                continue;
            }
            const std::shared_ptr<Display> display = Display::getCurrent();
            const auto drawStart = BenchClock::now();
            display->draw(frames);
            const double draw = secondsSince(drawStart);
            frames.endFrame();
            ++figures.framesPresented;
            fastUpdateSeconds += update;
            drawSeconds += draw;
            figures.longestCpuMs = std::max(figures.longestCpuMs, (update + draw) * 1000.0);
        }
        figures.countedSeconds = secondsSince(start);
        const double presented = static_cast<double>(std::max<uint64_t>(figures.framesPresented, 1));
        figures.processCpuMs = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart) * 1000.0 / presented;
        figures.windowThreadCpuMs = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadCpuStart) * 1000.0 / presented;
        figures.fastUpdateMs = fastUpdateSeconds * 1000.0 / presented;
        figures.drawMs = drawSeconds * 1000.0 / presented;
        figures.frameGpuMs = frames.getGpuTimeTracker().getAverage();
        figures.guiGpuMs = frames.getGuiGpuTimeTracker().getAverage();
        figures.gpuIdleMs = frames.getGpuIdleTracker().getAverage();
    }
};
} // namespace

static void BM_ClientSurvivalFrameRate(benchmark::State& state)
{
    // A whole client session fills the global registries, which the other benchmarks fill their
    // own way: it runs only when asked for, in a process of its own.
    if (!std::getenv("QUARRYTIDE_BENCH_CLIENT") || blockRegistry.getTotalBlocks() != 0) {
        state.SkipWithError("run scripts/client-fps.sh: this benchmark starts a whole client session of its own");
        return;
    }
    setenv("LP_NUM_THREADS", "6", 0);
    char pattern[] = "/tmp/quarrytide-bench-client-XXXXXX";
    const std::filesystem::path work = mkdtemp(pattern);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work);
    if (const std::string error = generateAssets(work / "assets"); !error.empty()) {
        state.SkipWithError(("generating the assets failed: " + error).c_str());
        return;
    }
    // Settings beyond the defaults, for finding where a frame's time goes: space-separated
    // key=value pairs of the client's settings file, e.g. "fxaa=off godRaySamples=0".
    const char* const extra = std::getenv("QUARRYTIDE_BENCH_CLIENT_SETTINGS");
    std::string extraSettings = extra ? extra : "";
    std::replace(extraSettings.begin(), extraSettings.end(), ' ', '\n');
    std::ofstream(work / "quarrytide-client.conf") << "horizontalViewDistance=8\nverticalViewDistance=8\n"
                                                   << extraSettings << "\n";
    benchWorlds::createSurvivalWorld((work / "survival.quarrytide").string(), 42);
    ClientFigures figures;
    for (auto _ : state) {
        quarrytide = std::make_unique<BenchClient>();
        auto& client = static_cast<BenchClient&>(*quarrytide);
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
    state.counters["fps"] = static_cast<double>(figures.framesPresented) / figures.countedSeconds;
    state.counters["cpuFrameMs"] = figures.fastUpdateMs + figures.drawMs;
    state.counters["fastUpdateMs"] = figures.fastUpdateMs;
    state.counters["drawMs"] = figures.drawMs;
    state.counters["longestCpuFrameMs"] = figures.longestCpuMs;
    state.counters["frameGpuMs"] = figures.frameGpuMs;
    state.counters["guiGpuMs"] = figures.guiGpuMs;
    state.counters["gpuIdleMs"] = figures.gpuIdleMs;
    state.counters["processCpuMs"] = figures.processCpuMs;
    state.counters["windowThreadCpuMs"] = figures.windowThreadCpuMs;
    state.counters["frameMs"]
        = figures.countedSeconds * 1000.0 / static_cast<double>(std::max<uint64_t>(figures.framesPresented, 1));
    state.counters["loadingS"] = figures.loadingSeconds;
    state.counters["chunksDrawnS"] = figures.chunksSeconds;
    state.counters["nearbyShownS"] = figures.nearbyShownSeconds;
    state.counters["boxCompleteS"] = figures.boxCompleteSeconds;
    state.counters["encodedChunks"] = static_cast<double>(figures.encodedChunks);
    state.counters["allChunksDrawn"] = figures.chunksDrawn ? 1 : 0;
    for (const auto& [name, ms] : figures.stageMs)
        state.counters[name + "GpuMs"] = ms;
    // The reference: an established voxel client drawing with the same software rasteriser at
    // 1280 x 720 gave 39 fps at a view range of 50 blocks, 18 at 100 and 10 at 200; at this run's
    // range (8 chunks, 128 blocks) that is 15.8 fps between the two nearest figures, and the goal is
    // twice its rate.
    const double viewBlocks = 8 * 16;
    state.counters["referenceFps"] = 18.0 + (viewBlocks - 100.0) / 100.0 * (10.0 - 18.0);
    state.SetLabel("1280 x 720, survival seed 42, view distance 8 (128 blocks): fps target >= 30 and twice "
                   "referenceFps (a reference client on the same rasteriser), CPU frame target <= 4 ms, "
                   "nearbyShownS <= 3, boxCompleteS <= 20");
}
BENCHMARK(BM_ClientSurvivalFrameRate)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace quarrytide
