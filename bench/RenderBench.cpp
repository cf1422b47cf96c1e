// The client's drawing on the software driver (run the program under xvfb-run): recording 1,000
// glyphs and 1,000 rectangles into a frame, and the loading screen's run over a small assets tree
// of every catalogue material, the font, the cube maps and the animations (total time, and the
// longest frame while the upload closures run).

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <benchmark/benchmark.h>

#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/GraphicsContext.h"
#include "screens/PreloaderDisplay.h"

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
    std::function<void(GraphicsContext&)> script;
    void draw(GraphicsContext& context) override { script(context); }
    void update() override { }
};

// One context for the whole program, over the bench assets.
GraphicsContext* benchContext()
{
    static std::unique_ptr<GraphicsContext> context = [] {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return std::unique_ptr<GraphicsContext>();
        envVars.assetsDir = writeBenchAssets().string();
        return GraphicsContext::create();
    }();
    return context.get();
}

// The context, or null after marking the benchmark skipped when there is no display or device.
GraphicsContext* benchContext(benchmark::State& state)
{
    GraphicsContext* const context = benchContext();
    if (!context)
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
    return context;
}

// Records one frame in which the body's time alone is measured.
double timeInsideFrame(GraphicsContext& context, const std::function<void(GraphicsContext&)>& body)
{
    double seconds = 0;
    Display::navPush<BenchDisplay>();
    static_cast<BenchDisplay&>(*Display::getCurrent()).script = [&](GraphicsContext& given) {
        given.clearGui({ 0, 0, 0, 1 });
        given.beginGui();
        const auto start = BenchClock::now();
        body(given);
        seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        given.endGui();
    };
    while (!context.drawFrame()) { }
    Display::navStack.pop();
    return seconds;
}

void loadBenchFont()
{
    // The upload closure counts on it at a later frame, so it must outlive this call.
    static std::atomic<uint32_t> progress { 0 };
    static const bool loaded = [] {
        const int saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        Font::generic.load("generic", progress);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(null);
        close(saved);
        return true;
    }();
    (void)loaded;
}
} // namespace

static void BM_RecordDrawTextOf1000Glyphs(benchmark::State& state)
{
    GraphicsContext* context = benchContext(state);
    if (!context)
        return;
    loadBenchFont();
    std::string text;
    for (int glyph = 0; glyph < 1000; ++glyph)
        text += static_cast<char>('A' + glyph % 26);
    for (auto _ : state)
        state.SetIterationTime(timeInsideFrame(
            *context, [&](GraphicsContext& given) { given.drawText(Font::generic, 0, 0, text, false); }));
}
BENCHMARK(BM_RecordDrawTextOf1000Glyphs)->UseManualTime()->Unit(benchmark::kMicrosecond);

static void BM_RecordDrawRectOf1000Rectangles(benchmark::State& state)
{
    GraphicsContext* context = benchContext(state);
    if (!context)
        return;
    for (auto _ : state)
        state.SetIterationTime(timeInsideFrame(*context, [](GraphicsContext& given) {
            for (int rectangle = 0; rectangle < 1000; ++rectangle)
                given.drawRect(rectangle % 100, rectangle / 100, 3, 3);
        }));
}
BENCHMARK(BM_RecordDrawRectOf1000Rectangles)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The loading screen from its first frame until it hands over; the longest frame is a counter.
// One run: the assets are loaded once per process.
static void BM_PreloadRenderAssets(benchmark::State& state)
{
    GraphicsContext* context = benchContext(state);
    if (!context)
        return;
    double longestFrameMs = 0;
    for (auto _ : state) {
        std::vector<PreloaderDisplay::Task> tasks;
        addRenderAssetTasks(tasks);
        const int saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        Display::navPush<PreloaderDisplay>(nullptr, std::move(tasks));
        auto& preloader = static_cast<PreloaderDisplay&>(*Display::getCurrent());
        while (!preloader.isFinished()) {
            const auto start = BenchClock::now();
            context->drawFrame();
            longestFrameMs = std::max(
                longestFrameMs, std::chrono::duration<double, std::milli>(BenchClock::now() - start).count());
            preloader.update();
        }
        Display::navStack.pop();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(null);
        close(saved);
    }
    state.counters["longestFrameMs"] = longestFrameMs;
}
BENCHMARK(BM_PreloadRenderAssets)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace quarrytide
