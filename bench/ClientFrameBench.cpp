// The client as a player sees it. Run it alone and under xvfb-run, with a screen of at least
// 1280 x 720, and QUARRYTIDE_BENCH_CLIENT set (scripts/client-fps.sh does all three).
// The session's own start (settings, worker pool, every registry) runs in a temporary directory,
// the loading screen loads the generated assets tree, and a new survival world (seed 42) opens
// from the command line at view distance 8 with the default settings in a 1280 x 720 window, on
// Mesa's software driver with 6 threads unless LP_NUM_THREADS says otherwise. Once the chunks
// around the player are drawn, the frames are counted twice over 30 s each: first with the camera
// still, then with the player turning steadily at 30 degrees of yaw a second, so that every frame
// shows a new view and nothing carried from the frame before can stand (the turning figures carry
// the prefix "turning"). QUARRYTIDE_BENCH_CLIENT_TURN gives another yaw rate in degrees per second
// (0 leaves the turning count out). For each count the frames presented a second (target at
// least 30 fps), and the CPU time of each frame's fast update (the chunk window's update) and the
// world display's drawing (target at most 4 ms) are averaged. The chunk window's own times are
// printed too: nearbyShownS until the 5 x 5 x 5 chunks around the player are drawn (target 3 s)
// and boxCompleteS until the whole view box is (target 20 s on 6 cores), both from the world
// showing. QUARRYTIDE_BENCH_CLIENT_YAW turns the player by that many degrees from where the world
// opened before the counts, for a steady view in another direction (90 faces the low morning sun
// of the new world).
// Beside the frame loop's GPU timestamps, the CPU time per counted frame of the process, of the
// window's thread and of the rasteriser's threads, and the share of the rasteriser threads' time
// they ran: on the software driver the device is the process's own threads, so these show work
// the frames cost (or a thread that takes a core from the rasteriser) even where a busy host makes
// every wall-clock figure uncertain. A frame rate to hold these against is measured beside them
// by scripts/peer-fps.sh, which runs an established client on the same driver.

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// The CPU time, in seconds, that the rasteriser's threads (the software driver's, named
// "llvmpipe-" and a number) have run so far, from each thread's scheduler statistics, and how many
// such threads there are.
struct RasteriserTime {
    double seconds = 0;
    // The time they waited for a processor while ready to run: what other work on the host took.
    double waitingSeconds = 0;
    int threads = 0;
};

RasteriserTime rasteriserTime()
{
    RasteriserTime time;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind("llvmpipe-", 0) != 0)
            continue;
        // The thread's time on a processor and its time waiting for one, in nanoseconds.
        double running = 0;
        double waiting = 0;
        if (std::ifstream(task.path() / "schedstat") >> running >> waiting) {
            time.seconds += running / 1e9;
            time.waitingSeconds += waiting / 1e9;
            ++time.threads;
        }
    }
    return time;
}

// The figures of one count of frames, still or turning.
struct CountFigures {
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
    // The CPU time of the whole process (the driver's threads included), of the window's thread
    // and of the rasteriser's threads per counted frame, and the share of the counted time the
    // rasteriser's threads ran (1: every one of them all the time).
    double processCpuMs = 0;
    double windowThreadCpuMs = 0;
    double rasteriserCpuMs = 0;
    double rasteriserBusy = 0;
    // The time per counted frame the rasteriser's threads waited for a processor while ready to
    // run, summed over them: near 0 on a host that runs nothing else.
    double rasteriserWaitMs = 0;
    // Each world pass's average GPU time over its last uses, in milliseconds.
    std::vector<std::pair<std::string, double>> stageMs;
};

struct ClientFigures {
    double loadingSeconds = 0;
    double chunksSeconds = 0;
    // From the window's first update, as the client logs them: the 5 x 5 x 5 chunks around the
    // player linked, and the whole view box; -1 when not reached.
    double nearbyShownSeconds = -1;
    double boxCompleteSeconds = -1;
    size_t encodedChunks = 0;
    bool chunksDrawn = false;
    CountFigures still;
    // Counted only where the yaw rate is not zero.
    std::optional<CountFigures> turning;
    std::string error;
};

// The yaw rate of the turning count in radians a second: QUARRYTIDE_BENCH_CLIENT_TURN degrees, 30
// unless given.
double turningRate()
{
    const char* const given = std::getenv("QUARRYTIDE_BENCH_CLIENT_TURN");
    return (given ? std::atof(given) : 30.0) * 3.14159265358979 / 180.0;
}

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
                const char* const yawGiven = std::getenv("QUARRYTIDE_BENCH_CLIENT_YAW");
                if (yawGiven && shown->getPlayer())
                    shown->getPlayer()->yaw = static_cast<float>(std::fmod(
                        shown->getPlayer()->yaw + std::atof(yawGiven) * 3.14159265358979 / 180.0, 6.283185307179586));
                figures.still = countFrames(loop, *frames, *shown, 0.0);
                // Read after the still count: the whole box usually completes while it runs.
                figures.boxCompleteSeconds = shown->getChunkWindow().getBoxCompleteSeconds().value_or(-1.0);
                if (const double rate = turningRate(); rate != 0.0)
                    figures.turning = countFrames(loop, *frames, *shown, rate);
            }
            while (!Display::navStack.empty())
                Display::navStack.pop();
        }
        frames.reset();
    }

    // The passes of the main loop over one count, with the fast update and the display's drawing
    // timed apart; the player turns at the given yaw rate (radians a second) while they run.
    CountFigures countFrames(ClientMainLoop& loop, FrameLoop& frames, WorldDisplay& shown, double turnRadians)
    {
        CountFigures count;
        // The averages cover the counted frames only, not the frames before them.
        for (int index = 0; index < 2; ++index)
            if (FrameDrawer* drawer = shown.getFrameDrawer(index))
                for (DrawStage* stage : drawer->getStages())
                    stage->restartAverageTime();
        frames.restartGpuAverages();
        double fastUpdateSeconds = 0;
        double drawSeconds = 0;
        // QUARRYTIDE_BENCH_CLIENT_SECONDS shortens or lengthens each count (30 s unless given).
        const char* const given = std::getenv("QUARRYTIDE_BENCH_CLIENT_SECONDS");
        const double asked = given ? std::atof(given) : 0.0;
        const double countFor = asked > 0 ? asked : 30.0;
        const std::shared_ptr<Player> player = shown.getPlayer();
        const float firstYaw = player ? player->yaw : 0.0f;
        const double processCpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double threadCpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const RasteriserTime rasteriserStart = rasteriserTime();
        const auto start = BenchClock::now();
        while (secondsSince(start) < countFor) {
            loop.handleEvents();
            if (turnRadians != 0.0 && player)
                player->yaw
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
            ++count.framesPresented;
            fastUpdateSeconds += update;
            drawSeconds += draw;
            count.longestCpuMs = std::max(count.longestCpuMs, (update + draw) * 1000.0);
        }
        count.countedSeconds = secondsSince(start);
        const RasteriserTime rasteriserEnd = rasteriserTime();
        const double presented = static_cast<double>(std::max<uint64_t>(count.framesPresented, 1));
        count.processCpuMs = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart) * 1000.0 / presented;
        count.windowThreadCpuMs = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadCpuStart) * 1000.0 / presented;
        count.rasteriserCpuMs = (rasteriserEnd.seconds - rasteriserStart.seconds) * 1000.0 / presented;
        count.rasteriserWaitMs = (rasteriserEnd.waitingSeconds - rasteriserStart.waitingSeconds) * 1000.0 / presented;
        if (rasteriserEnd.threads > 0)
            count.rasteriserBusy
                = (rasteriserEnd.seconds - rasteriserStart.seconds) / (rasteriserEnd.threads * count.countedSeconds);
        count.fastUpdateMs = fastUpdateSeconds * 1000.0 / presented;
        count.drawMs = drawSeconds * 1000.0 / presented;
        count.frameGpuMs = frames.getGpuTimeTracker().getAverage();
        count.guiGpuMs = frames.getGuiGpuTimeTracker().getAverage();
        count.gpuIdleMs = frames.getGpuIdleTracker().getAverage();
        if (const FrameDrawer* drawer = shown.getFrameDrawer(0))
            for (const DrawStage* stage : drawer->getStages())
                count.stageMs.emplace_back(stage->getName(), stage->getAverageTime());
        return count;
    }
};

// The figures of one count as counters, their names after the prefix ("turning" names its first
// letter upper case).
void reportCount(benchmark::State& state, const CountFigures& count, const std::string& prefix)
{
    const auto name = [&prefix](std::string figure) {
        if (!prefix.empty())
            figure[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(figure[0])));
        return prefix + figure;
    };
    state.counters[name("fps")] = static_cast<double>(count.framesPresented) / count.countedSeconds;
    state.counters[name("cpuFrameMs")] = count.fastUpdateMs + count.drawMs;
    state.counters[name("fastUpdateMs")] = count.fastUpdateMs;
    state.counters[name("drawMs")] = count.drawMs;
    state.counters[name("longestCpuFrameMs")] = count.longestCpuMs;
    state.counters[name("frameGpuMs")] = count.frameGpuMs;
    state.counters[name("guiGpuMs")] = count.guiGpuMs;
    state.counters[name("gpuIdleMs")] = count.gpuIdleMs;
    state.counters[name("processCpuMs")] = count.processCpuMs;
    state.counters[name("windowThreadCpuMs")] = count.windowThreadCpuMs;
    state.counters[name("rasteriserCpuMs")] = count.rasteriserCpuMs;
    state.counters[name("rasteriserBusy")] = count.rasteriserBusy;
    state.counters[name("rasteriserWaitMs")] = count.rasteriserWaitMs;
    state.counters[name("frameMs")]
        = count.countedSeconds * 1000.0 / static_cast<double>(std::max<uint64_t>(count.framesPresented, 1));
    for (const auto& [stage, ms] : count.stageMs)
        state.counters[prefix + stage + "GpuMs"] = ms;
}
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
    reportCount(state, figures.still, "");
    if (figures.turning)
        reportCount(state, *figures.turning, "turning");
    state.counters["loadingS"] = figures.loadingSeconds;
    state.counters["chunksDrawnS"] = figures.chunksSeconds;
    state.counters["nearbyShownS"] = figures.nearbyShownSeconds;
    state.counters["boxCompleteS"] = figures.boxCompleteSeconds;
    state.counters["encodedChunks"] = static_cast<double>(figures.encodedChunks);
    state.counters["allChunksDrawn"] = figures.chunksDrawn ? 1 : 0;
    state.SetLabel("1280 x 720, survival seed 42, view distance 8 (128 blocks), still then turning: fps target >= 30, "
                   "CPU frame target <= 4 ms, nearbyShownS <= 3, boxCompleteS <= 20");
}
BENCHMARK(BM_ClientSurvivalFrameRate)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace quarrytide
