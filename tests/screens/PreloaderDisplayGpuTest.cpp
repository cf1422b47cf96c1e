// The loading screen with the render assets' tasks over the test assets, on Mesa's software
// driver with the validation layer on.
#include "screens/PreloaderDisplay.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "foundation/Color.h"
#include "foundation/Running.h"

#include "app/ClientMainLoop.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
// A screen that draws an empty GUI: the one the preloader returns to.
class RecordingDisplayForPreloader : public Display {
public:
    void draw(FrameLoop& frame) override
    {
        frame.clearGui({ 0.0f, 0.0f, 0.0f, 1.0f });
        frame.beginGui();
        frame.endGui();
    }
    void update() override { }
};

// A linear colour as the sRGB swapchain stores it.
RGBABytes toSrgbBytes(glm::vec4 colour)
{
    const auto channel = [](float linear) {
        const float encoded = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        return static_cast<uint8_t>(std::lround(encoded * 255.0f));
    };
    return { channel(colour.r), channel(colour.g), channel(colour.b), 255 };
}

// A window with the test assets, a graphics context with the validation layer on and its frame
// loop; the loading screen under test is pushed by each test.
class PreloaderGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        frames = std::make_unique<FrameLoop>(*context);
    }
    void TearDown() override
    {
        frames.reset();
        context.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};
} // namespace

TEST_F(PreloaderGpu, WaitsForTheFirstFrameRunsEveryTaskInOrderThenReportsAndHandsOverOnce)
{
    int handovers = 0;
    std::vector<PreloaderDisplay::Task> tasks;
    addRenderAssetTasks(*context, tasks);
    ASSERT_EQ(tasks.size(), Material::catalogueSize + 5);
    CaptureStdout capture;
    Display::navPush<PreloaderDisplay>([&] { ++handovers; }, std::move(tasks));
    const auto preloader = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(preloader->hasStarted());
    EXPECT_EQ(preloader->getProgress(), 0u) << "nothing loads before the first frame";
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    // Finished, then handed over in a drawn frame (a busy device skips one).
    while ((!preloader->isFinished() || handovers == 0) && std::chrono::steady_clock::now() < deadline)
        drawFrame(*frames);
    const std::string log = capture.finish();
    EXPECT_TRUE(preloader->isFinished());
    EXPECT_EQ(handovers, 1);
    EXPECT_EQ(preloader->getProgress(), Material::catalogueSize + 5);
    EXPECT_NE(Material::plutoniumFissionCell.gpuData, nullptr);
    EXPECT_EQ(Font::generic.glyphHeight, 7);
    EXPECT_EQ(Animation::logo.frames.size(), 2u);
    EXPECT_NE(Cubemap::sunmap.view, nullptr);
    const size_t first = log.find("Loading material 'crosshair' ...");
    const size_t lastMaterial = log.find("Loading material 'plutoniumFissionCell' ...");
    const size_t sky = log.find("Loading cubemap 'sky' ...");
    const size_t sunmap = log.find("Loading cubemap 'sunmap' ...");
    EXPECT_LT(first, lastMaterial);
    EXPECT_LT(lastMaterial, sky);
    EXPECT_LT(sky, sunmap);
    EXPECT_NE(sunmap, std::string::npos) << log;
    // The report is one message: its first line carries the log's prefix, the others follow.
    const size_t report = log.find("[INFO] Preloading complete.\n");
    ASSERT_NE(report, std::string::npos) << log;
    std::istringstream lines(log.substr(report + std::strlen("[INFO] Preloading complete.\n")));
    std::string line;
    for (int i = 0; i < 12 && std::getline(lines, line); ++i) {
        ASSERT_GT(line.size(), 25u) << line;
        EXPECT_EQ(line.substr(0, 2), "  ") << line;
        EXPECT_EQ(line.find_first_not_of(' ', line.find(':') + 1), 25u) << line;
    }
    EXPECT_EQ(log.find("Load time:"), log.find("  Load time:             ") + 2);
    Display::navStack.pop();
}

TEST(Preloader, TheReportHasThirteenLinesWithLabelsOfTwentyFiveCharacters)
{
    const std::string report = PreloaderDisplay::makeReport(3 * 1024 * 1024, 1.5);
    std::istringstream lines(report);
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);)
        read.push_back(line);
    ASSERT_EQ(read.size(), 13u) << report;
    EXPECT_EQ(report.back(), '\n');
    EXPECT_EQ(read[0], "Preloading complete.");
    const char* const labels[]
        = { "VRAM usage:", "Load time:", "Blocks:", "Items:", "Fluids:", "Construction recipes:", "Block atlas nodes:",
              "Voxels in palette:", "Macerator rules:", "Smelting rules:", "Fuel rules:", "World types:" };
    for (size_t i = 0; i < 12; ++i) {
        const std::string label = "  " + std::string(labels[i]);
        EXPECT_EQ(read[i + 1].substr(0, label.size()), label);
        EXPECT_EQ(read[i + 1].find_first_not_of(' ', label.size()), 25u) << read[i + 1];
    }
    EXPECT_EQ(read[2], "  Load time:             1.5s");
}

TEST(Preloader, TheBarFillsWholeUnitsRoundedDown)
{
    const std::tuple<uint32_t, size_t, int> cases[] = {
        { 0, 5, 0 },
        { 4, 5, 51 },
        { 5, 5, 64 },
        { 2, 3, 42 },
        { 271, 272, 63 },
        { 9, 8, 64 },
        { 0, 0, 64 },
    };
    for (const auto& [progress, count, width] : cases)
        EXPECT_EQ(PreloaderDisplay::filledWidth(progress, count), width) << progress << " of " << count;
}

TEST_F(PreloaderGpu, DrawsTheIconAtTheCentreAndTheBarAtThreeQuartersFilledByTheTasksDone)
{
    // Two of three tasks done, the third held until the picture is taken: 42 of 64 units.
    std::atomic<bool> release { false };
    std::vector<PreloaderDisplay::Task> tasks;
    for (int i = 0; i < 2; ++i)
        tasks.push_back([](std::atomic<uint32_t>& progress) { ++progress; });
    tasks.push_back([&release](std::atomic<uint32_t>& progress) {
        while (!release)
            SDL_Delay(1);
        ++progress;
    });
    Display::navPush<PreloaderDisplay>(nullptr, std::move(tasks));
    const auto preloader = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent());
    // Loading starts with the first frame.
    while (preloader->getProgress() < 2)
        drawFrame(*frames);
    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    release = true;
    preloader->getLoading()->waitForThread();
    ASSERT_TRUE(shot);
    // Virtual pixels are 4 x 4 window pixels; each is read at its centre.
    const int width = context->getVirtualWidth();
    const int height = context->getVirtualHeight();
    const int barX = width / 2 - 32;
    const int barY = height * 3 / 4 - 2;
    const auto at = [&](int x, int y) {
        return shot->getColor({ static_cast<uint32_t>(x * 4 + 2), static_cast<uint32_t>(y * 4 + 2) });
    };
    const RGBABytes black { 0, 0, 0, 255 };
    const RGBABytes icon { 0x30, 0x80, 0xC0, 255 };
    // The bar's colours as the sRGB swapchain stores them.
    const RGBABytes filled = toSrgbBytes(Color::progressBar);
    const RGBABytes empty = toSrgbBytes(Color::progressBackground);
    const std::tuple<const char*, int, int, RGBABytes> expected[] = {
        { "corner", 0, 0, black },
        { "icon's top left", width / 2 - 32, height / 2 - 32, icon },
        { "icon's bottom right", width / 2 + 31, height / 2 + 31, icon },
        { "above the icon", width / 2, height / 2 - 33, black },
        { "under the icon", width / 2, height / 2 + 32, black },
        { "bar's start", barX, barY, filled },
        { "end of the part done", barX + 41, barY + 3, filled },
        { "start of the part to do", barX + 42, barY, empty },
        { "bar's end", barX + 63, barY + 3, empty },
        { "under the bar", barX, barY + 4, black },
        { "above the bar", barX, barY - 1, black },
        { "left of the bar", barX - 1, barY, black },
        { "right of the bar", barX + 64, barY, black },
    };
    for (const auto& [where, x, y, colour] : expected)
        EXPECT_EQ(at(x, y), colour) << where;
    Display::navStack.pop();
}

// The loader thread keeps its own share of the task list and the counter: a quit while a task
// runs lets that task finish and starts no other, and a screen replaced by the last count, which
// comes from the main thread, leaves the thread's running task intact.
TEST_F(PreloaderGpu, AQuitOrAReplacementWhileATaskRunsEndsTheLoadingCleanly)
{

    // Escape during loading: the program ends; the screen goes with the first task still running.
    std::atomic<bool> release { false };
    std::atomic<bool> firstStarted { false };
    std::atomic<bool> secondRan { false };
    std::vector<PreloaderDisplay::Task> tasks;
    tasks.push_back([&release, &firstStarted](std::atomic<uint32_t>& progress) {
        firstStarted = true;
        while (!release)
            SDL_Delay(1);
        ++progress;
    });
    tasks.push_back([&secondRan](std::atomic<uint32_t>& progress) {
        secondRan = true;
        ++progress;
    });
    Display::navPush<PreloaderDisplay>(nullptr, std::move(tasks));
    std::shared_ptr<PreloaderDisplay::Loading> loading
        = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent())->getLoading();
    // The loading thread starts with the screen's first drawn frame (a busy device skips one).
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (!firstStarted && std::chrono::steady_clock::now() < deadline)
        drawFrame(*frames);
    ASSERT_TRUE(firstStarted) << "the first task started";
    SDL_Event escape {};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    Display::getCurrent()->onEvent(escape);
    EXPECT_FALSE(running) << "Escape while loading ends the program";
    running = true;
    Display::navStack.pop();
    release = true;
    loading->waitForThread();
    EXPECT_EQ(loading->progress.load(), 1u);
    EXPECT_FALSE(secondRan) << "no task starts after the screen has gone";

    // The last count arrives from the main thread and replaces the screen while the task that
    // posted it still runs and reads what it holds.
    std::atomic<bool> screenGone { false };
    std::string heldByTheTask;
    tasks.clear();
    tasks.push_back([&screenGone, &heldByTheTask, text = std::string(1000, 'q')](std::atomic<uint32_t>& progress) {
        GraphicsContext::onNextFrame([&progress](GraphicsContext&) { ++progress; });
        while (!screenGone)
            SDL_Delay(1);
        heldByTheTask = text;
    });
    Display::navPush<RecordingDisplayForPreloader>();
    Display::navPush<PreloaderDisplay>([] { Display::navPop(); }, std::move(tasks));
    std::weak_ptr<Display> preloader = Display::getCurrent();
    loading = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent())->getLoading();
    EXPECT_TRUE(drawFramesUntil(*frames, [&] { return preloader.expired(); })) << "the last count replaced the screen";
    screenGone = true;
    loading->waitForThread();
    EXPECT_EQ(heldByTheTask, std::string(1000, 'q'));
    Display::navStack.pop();
}

} // namespace quarrytide
