// The client's drawing on the software driver (run the program under xvfb-run): recording 1,000
// glyphs and 1,000 rectangles into a frame, and the loading screen's run over a small assets tree
// of every catalogue material, the font, the cube maps and the animations (total time, and the
// longest frame while the upload closures run); the client's whole loading list over the generated
// tree; the main menu's frame on the CPU.

#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <benchmark/benchmark.h>

#include "AssetFamilies.h"
#include "BenchKinds.h"
#include "BenchWidgetTree.h"
#include "QuietStdout.h"
#include "app/ClientMainLoop.h"
#include "app/MainMenuDisplay.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/ThreadClock.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/GuiPainter.h"
#include "render/VkCore.h"
#include "screens/PreloaderDisplay.h"
#include "screens/WidgetDisplay.h"

namespace quarrytide {

namespace {
using BenchClock = std::chrono::steady_clock;

void writeBenchImage(const std::filesystem::path& path, glm::uvec2 size)
{
    std::filesystem::create_directories(path.parent_path());
    Bitmap image(size, nullptr);
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x)
            image.setColor({ x, y }, 255, 255, 255, 255);
    image.writeToPNG(path.string());
}

// The assets tree the loading screen reads, in a fresh temporary folder.
std::filesystem::path writeBenchAssets()
{
    const std::filesystem::path root
        = std::filesystem::temp_directory_path() / ("quarrytide-render-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    writeBenchImage(root / "logo.png", { 64, 64 });
    for (const Material* material : Material::catalogue())
        writeBenchImage(root / "images" / (std::string(material->name) + ".png"), { 16, 16 });
    writeBenchImage(root / "fonts" / "generic.png", { 128, 64 });
    std::ofstream(root / "fonts" / "generic.def")
        << "glyphHeight 7\nrange 20..7E at 0,0 width=1\nrange FFFD..FFFD at 0,8 width=5\n";
    for (const char* cubemap : { "sky", "sunmap" })
        for (const char* face : Cubemap::faceFiles)
            writeBenchImage(root / "cubemaps" / cubemap / face, { 64, 64 });
    for (const char* frame : { "logo/1.png", "logo/2.png", "pinging/1.png" })
        writeBenchImage(root / "animations" / frame, { 32, 32 });
    return root;
}

class BenchDisplay : public Display {
public:
    std::function<void(FrameLoop&)> script;
    void draw(FrameLoop& frame) override { script(frame); }
    void update() override { }
};

// The context and its frames; the frames go first.
struct BenchGraphics {
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

// One context for the whole program, over the bench assets.
FrameLoop* benchFrames()
{
    static BenchGraphics graphics = [] {
        BenchGraphics made;
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return made;
        envVars.assetsDir = writeBenchAssets().string();
        made.context = GraphicsContext::create();
        if (made.context)
            made.frames = std::make_unique<FrameLoop>(*made.context);
        return made;
    }();
    return graphics.frames.get();
}

// The frame loop, or null after marking the benchmark skipped when there is no display or device.
FrameLoop* benchFrames(benchmark::State& state)
{
    FrameLoop* const frames = benchFrames();
    if (!frames)
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
    return frames;
}

// Records one frame in which the body's time alone is measured.
double timeInsideFrame(FrameLoop& frames, const std::function<void(GuiPainter&)>& body)
{
    double seconds = 0;
    Display::navPush<BenchDisplay>();
    static_cast<BenchDisplay&>(*Display::getCurrent()).script = [&](FrameLoop& given) {
        given.clearGui({ 0, 0, 0, 1 });
        GuiPainter& painter = given.beginGui();
        const auto start = BenchClock::now();
        body(painter);
        seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        given.endGui();
    };
    while (!drawFrame(frames)) { }
    Display::navStack.pop();
    return seconds;
}

// The floor under the loading screen's frames: the same picture (a cleared GUI pass with the icon
// and the bar) drawn while nothing loads, so the frame loop's own cost on this machine shows
// beside the longest frame.
struct IdleFrames {
    double longestMs = 0;
    double meanMs = 0;
};

IdleFrames measureIdleFrames(FrameLoop& frames)
{
    constexpr int frameCount = 30;
    Display::navPush<BenchDisplay>();
    static_cast<BenchDisplay&>(*Display::getCurrent()).script = [](FrameLoop& given) {
        given.clearGui({ 0, 0, 0, 1 });
        GuiPainter& painter = given.beginGui();
        painter.drawMaterial(Material::internalGameIcon, 0, 0);
        painter.drawRect(0, 0, 64, 4, GuiPainter::opaqueWhite);
        given.endGui();
    };
    IdleFrames idle;
    for (int frame = 0; frame < frameCount; ++frame) {
        const auto start = BenchClock::now();
        drawFrame(frames);
        const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
        idle.longestMs = std::max(idle.longestMs, ms);
        idle.meanMs += ms / frameCount;
    }
    Display::navStack.pop();
    return idle;
}

void loadBenchFont(GraphicsContext& context)
{
    // The upload closure counts on it at a later frame, so it must outlive this call.
    static std::atomic<uint32_t> progress { 0 };
    static const bool loaded = [&context] {
        QuietStdout quiet;
        Font::generic.load(context, "generic", progress);
        return true;
    }();
    (void)loaded;
}
} // namespace

static void BM_RecordDrawTextOf1000Glyphs(benchmark::State& state)
{
    FrameLoop* frames = benchFrames(state);
    if (!frames)
        return;
    loadBenchFont(frames->context());
    std::string text;
    for (int glyph = 0; glyph < 1000; ++glyph)
        text += static_cast<char>('A' + glyph % 26);
    for (auto _ : state)
        state.SetIterationTime(timeInsideFrame(*frames,
            [&](GuiPainter& painter) { painter.drawText(Font::generic, 0, 0, text, false, GuiPainter::opaqueWhite); }));
}
BENCHMARK(BM_RecordDrawTextOf1000Glyphs)->UseManualTime()->Unit(benchmark::kMicrosecond);

static void BM_RecordDrawRectOf1000Rectangles(benchmark::State& state)
{
    FrameLoop* frames = benchFrames(state);
    if (!frames)
        return;
    for (auto _ : state)
        state.SetIterationTime(timeInsideFrame(*frames, [](GuiPainter& painter) {
            for (int rectangle = 0; rectangle < 1000; ++rectangle)
                painter.drawRect(rectangle % 100, rectangle / 100, 3, 3, GuiPainter::opaqueWhite);
        }));
}
BENCHMARK(BM_RecordDrawRectOf1000Rectangles)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The 1,000-widget tree of the UI benchmark as a widget screen on the software driver: the main
// thread's CPU time for a whole frame (layout, drawing, recording, submission and presentation).
static void BM_WidgetTreeFrameOnGpu(benchmark::State& state)
{
    FrameLoop* frames = benchFrames(state);
    if (!frames)
        return;
    loadBenchFont(frames->context());
    int counter = 0;
    Display::navPush<WidgetDisplay>();
    ThreadClock clock;
    // The same frame without a tree, for comparison: what the frame costs besides the widgets.
    constexpr int emptyFrames = 20;
    clock.reset();
    for (int frame = 0; frame < emptyFrames;)
        frame += drawFrame(*frames) ? 1 : 0;
    state.counters["emptyFrameUs"] = static_cast<double>(clock.getDuration()) * 1e-3 / emptyFrames;
    static_cast<WidgetDisplay&>(*Display::getCurrent()).setWidget(makeBenchWidgetTree(counter));
    for (auto _ : state) {
        clock.reset();
        while (!drawFrame(*frames)) { }
        state.SetIterationTime(static_cast<double>(clock.getDuration()) * 1e-9);
    }
    Display::navStack.pop();
    state.SetLabel("CPU time per frame, no target");
}
BENCHMARK(BM_WidgetTreeFrameOnGpu)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What a loading benchmark keeps of the frames it drew.
struct PreloadFrames {
    double longestMs = 0;
    uint64_t count = 0;
    // The main thread's time in posted loading work (submissions, finishing steps) in one frame.
    double longestPostedWorkMs = 0;
};

// Draws frames of the loading screen on top of the stack until it hands over, keeping the count,
// the longest frame's wall time and the longest posted work, then takes it off the stack once its
// loader thread has ended.
void drawUntilPreloaded(FrameLoop& frames, PreloadFrames& figures)
{
    const auto preloader = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent());
    while (!preloader->isFinished()) {
        const auto start = BenchClock::now();
        drawFrame(frames);
        ++figures.count;
        figures.longestMs
            = std::max(figures.longestMs, std::chrono::duration<double, std::milli>(BenchClock::now() - start).count());
        figures.longestPostedWorkMs = std::max(figures.longestPostedWorkMs, frames.context().getLastPostedClosuresMs());
    }
    Display::navStack.pop();
    preloader->getLoading()->waitForThread();
}

// The loading screen from its first frame until it hands over; the longest frame is a counter.
// One run: the assets are loaded once per process.
static void BM_PreloadRenderAssets(benchmark::State& state)
{
    FrameLoop* frames = benchFrames(state);
    if (!frames)
        return;
    PreloadFrames figures;
    for (auto _ : state) {
        std::vector<PreloaderDisplay::Task> tasks;
        addRenderAssetTasks(frames->context(), tasks);
        QuietStdout quiet;
        Display::navPush<PreloaderDisplay>(nullptr, std::move(tasks));
        drawUntilPreloaded(*frames, figures);
    }
    state.counters["longestFrameMs"] = figures.longestMs;
    state.counters["longestPostedWorkMs"] = figures.longestPostedWorkMs;
}
BENCHMARK(BM_PreloadRenderAssets)->Iterations(1)->Unit(benchmark::kMillisecond);

// The loading screen over the generated assets tree, from its first frame until it hands over,
// once per iteration with a fresh block registry (an atlas takes its palette once): the registry
// is filled and listTasks lists the run's tasks before the clock runs; the device is idle and
// the registry gone before the next. The tasks, the frames per run, the longest frame and the
// longest posted work are counters; with measureIdle, so are the idle frames drawn before the runs.
void benchPreloadOverGeneratedTree(benchmark::State& state, const char* folderPattern, const char* label,
    bool measureIdle,
    const std::function<void(FrameLoop&, ArtLoader&, BlockRegistry&, std::vector<PreloaderDisplay::Task>&)>& listTasks)
{
    FrameLoop* frames = benchFrames(state);
    if (!frames)
        return;
    const std::string savedAssets = envVars.assetsDir;
    std::string pattern = folderPattern;
    const std::filesystem::path tree = std::filesystem::path(mkdtemp(pattern.data())) / "assets";
    if (const std::string error = generateAssets(tree); !error.empty()) {
        state.SkipWithError(("generating the assets failed: " + error).c_str());
        return;
    }
    benchKinds::registerFluidsOnce();
    PreloadFrames figures;
    size_t taskCount = 0;
    const IdleFrames idle = measureIdle ? measureIdleFrames(*frames) : IdleFrames {};
    for (auto _ : state) {
        state.PauseTiming();
        envVars.assetsDir = tree.string();
        auto registry = std::make_unique<BlockRegistry>();
        {
            QuietStdout quiet;
            registry->registerAllBlocks();
        }
        ArtLoader artLoader(frames->context());
        std::vector<PreloaderDisplay::Task> tasks;
        listTasks(*frames, artLoader, *registry, tasks);
        taskCount = tasks.size();
        state.ResumeTiming();
        {
            QuietStdout quiet;
            Display::navPush<PreloaderDisplay>(nullptr, std::move(tasks));
            drawUntilPreloaded(*frames, figures);
        }
        state.PauseTiming();
        frames->context().getDevice()->waitIdle();
        registry.reset();
        envVars.assetsDir = savedAssets;
        state.ResumeTiming();
    }
    std::filesystem::remove_all(tree.parent_path());
    state.counters["tasks"] = static_cast<double>(taskCount);
    state.counters["frames"] = static_cast<double>(figures.count) / static_cast<double>(state.iterations());
    state.counters["longestFrameMs"] = figures.longestMs;
    state.counters["longestPostedWorkMs"] = figures.longestPostedWorkMs;
    if (measureIdle) {
        state.counters["idleLongestFrameMs"] = idle.longestMs;
        state.counters["idleMeanFrameMs"] = idle.meanMs;
    }
    state.SetLabel(label);
}

// The block registry's share of the loading screen: one task per block kind (sprites, icon, item
// model), the fluids and the voxel palette.
static void BM_PreloadBlockArt(benchmark::State& state)
{
    benchPreloadOverGeneratedTree(state, "/tmp/quarrytide-bench-blocks-XXXXXX",
        "every block task over the generated tree, target <= 5 s", false,
        [](FrameLoop&, ArtLoader& artLoader, BlockRegistry& registry, std::vector<PreloaderDisplay::Task>& tasks) {
            registry.addLoadingTasks(tasks, artLoader);
        });
}
BENCHMARK(BM_PreloadBlockArt)->Iterations(1)->Unit(benchmark::kMillisecond);

// The client's whole loading list (materials, animations, sounds, cube maps, models, font, then
// the registry's blocks, fluids and palette). The longest frame while it runs is the figure to
// watch: target <= 33 ms, two frame budgets.
static void BM_PreloadGeneratedTree(benchmark::State& state)
{
    benchPreloadOverGeneratedTree(state, "/tmp/quarrytide-bench-preload-XXXXXX",
        "the client's whole list over the generated tree; longest frame target <= 33 ms", true,
        [](FrameLoop& frames, ArtLoader& artLoader, BlockRegistry& registry,
            std::vector<PreloaderDisplay::Task>& tasks) {
            addClientLoadingTasks(frames.context(), artLoader, tasks, registry);
        });
}
BENCHMARK(BM_PreloadGeneratedTree)->Iterations(1)->Unit(benchmark::kMillisecond);

// The main menu's frame on the CPU: laying out and recording its tree (logo, version, four
// buttons) into a GUI pass at 1280 x 720, in the main thread's CPU time (target <= 1 ms).
static void BM_MainMenuFrameCpu(benchmark::State& state)
{
    FrameLoop* frames = benchFrames(state);
    if (!frames)
        return;
    SDL_SetWindowSize(frames->context().getWindow(), 1280, 720);
    frames->context().onResized();
    if (!Material::singleplayer.gpuData) {
        QuietStdout quiet;
        std::vector<PreloaderDisplay::Task> tasks;
        addRenderAssetTasks(frames->context(), tasks);
        Display::navPush<PreloaderDisplay>(nullptr, std::move(tasks));
        const auto preloader = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent());
        while (!preloader->isFinished())
            drawFrame(*frames);
        Display::navStack.pop();
    }
    const auto menu = std::make_shared<MainMenuDisplay>();
    ThreadClock clock;
    Display::navPush<BenchDisplay>();
    static_cast<BenchDisplay&>(*Display::getCurrent()).script = [&](FrameLoop& given) {
        clock.reset();
        menu->draw(given);
        const int64_t nanoseconds = clock.getDuration();
        state.SetIterationTime(static_cast<double>(nanoseconds) / 1e9);
    };
    for (auto _ : state)
        while (!drawFrame(*frames)) { }
    Display::navStack.pop();
    state.SetLabel("layout and recording of the main menu, CPU time, target <= 1 ms");
}
BENCHMARK(BM_MainMenuFrameCpu)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
