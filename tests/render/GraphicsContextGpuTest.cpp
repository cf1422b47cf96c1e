#include "render/GraphicsContext.h"

#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "foundation/Material.h"
#include "render/FrameLoop.h"
#include "render/MaterialGpu.h"
#include "render/MaterialLoading.h"
#include "screens/Display.h"
#include "support/CaptureStdout.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
class PlainDisplay : public Display {
public:
    void draw(FrameLoop&) override { }
    void update() override { }
};

class PostedClosures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override
    {
        if (context)
            Display::navStack.pop();
        frames.reset();
        context.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void openContext()
    {
        context = GraphicsContext::create();
        ASSERT_TRUE(context);
        frames = std::make_unique<FrameLoop>(*context);
        Display::navPush<PlainDisplay>();
    }
    // Posts count closures that append their number to the journal.
    void post(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int number = posted++;
            GraphicsContext::onNextFrame([this, number](GraphicsContext& given) {
                EXPECT_EQ(&given, context.get());
                journal.push_back(number);
            });
        }
    }

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    std::vector<int> journal;
    int posted = 0;
};

using ContextLifetime = PostedClosures;
} // namespace

// The context owns every object made on its device (layouts, pipeline, samplers, shader modules,
// unit cube, the GPU side of loaded materials): once it and its frame loop are gone, nothing may
// keep the device alive, and the next context builds all of them afresh on its own device.
TEST_F(ContextLifetime, NothingOutlivesTheContextThatMadeItsDevice)
{
    writeSolidImage(assets.path() / "images" / "stick.png", { 4, 4 }, 0x204060FF);
    std::weak_ptr<Vk::Device> device;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        openContext();
        EXPECT_TRUE(context->materialLayout() && context->voxelPaletteDescriptorSetLayout()
            && context->arrayDescriptorSetLayout() && context->svoUpdatePipeline());
        std::atomic<uint32_t> counter { 0 };
        {
            CaptureStdout quiet;
            loadMaterial(*context, Material::stick, counter);
        }
        while (counter.load() == 0)
            drawFrame(*frames);
        EXPECT_NE(findMaterialGpu(Material::stick), nullptr);
        device = context->getDevice();
        Display::navStack.pop();
        frames.reset();
        context.reset();
        EXPECT_TRUE(device.expired());
        EXPECT_EQ(findMaterialGpu(Material::stick), nullptr);
    }
}

TEST_F(PostedClosures, WaitForAContextAndRunOnePerFrameInOrder)
{
    post(3);
    EXPECT_EQ(GraphicsContext::getPendingSubmissions(), 3);
    openContext();
    EXPECT_TRUE(journal.empty()) << "closures run at frames, not when the context opens";

    drawFrame(*frames);
    EXPECT_EQ(journal, std::vector<int> { 0 });
    drawFrame(*frames);
    drawFrame(*frames);
    EXPECT_EQ(journal, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(GraphicsContext::getPendingSubmissions(), 0);
    drawFrame(*frames);
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(PostedClosures, LongerQueuesRunMoreClosuresPerFrame)
{
    openContext();
    // pending closures at the start of a frame, closures that frame runs
    const std::pair<int, size_t> budgets[]
        = { { 20, 1 }, { 21, 2 }, { 100, 2 }, { 101, 4 }, { 200, 4 }, { 201, 8 }, { 500, 8 } };
    for (const auto& [pending, budget] : budgets) {
        SCOPED_TRACE(pending);
        post(pending - GraphicsContext::getPendingSubmissions());
        const size_t before = journal.size();
        drawFrame(*frames);
        EXPECT_EQ(journal.size() - before, budget);
        EXPECT_EQ(GraphicsContext::getPendingSubmissions(), pending - static_cast<int>(budget));
    }
    while (GraphicsContext::getPendingSubmissions() > 0)
        drawFrame(*frames);
    ASSERT_EQ(journal.size(), static_cast<size_t>(posted));
    for (int i = 0; i < posted; ++i)
        ASSERT_EQ(journal[i], i);
}

TEST_F(PostedClosures, AClosureMayPostAnother)
{
    openContext();
    GraphicsContext::onNextFrame([this](GraphicsContext&) {
        journal.push_back(0);
        GraphicsContext::onNextFrame([this](GraphicsContext&) { journal.push_back(1); });
    });
    drawFrame(*frames);
    EXPECT_EQ(journal, std::vector<int> { 0 });
    drawFrame(*frames);
    EXPECT_EQ(journal, (std::vector<int> { 0, 1 }));
}

TEST(FirstWindowSize, TheInitialSizeCappedToTheDisplaysFreeArea)
{
    struct Case {
        glm::ivec2 usable;
        glm::ivec2 first;
    };
    const Case cases[] = {
        { { 1920, 1080 }, { 1600, 800 } },
        { { 1280, 720 }, { 1280, 720 } }, // the test's X server
        { { 1366, 740 }, { 1366, 740 } }, // a laptop under a task bar
        { { 1600, 800 }, { 1600, 800 } },
        { { 0, 0 }, { 1600, 800 } }, // unknown
        { { -1, 600 }, { 1600, 800 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsContext::firstWindowSize(c.usable), c.first) << c.usable.x << " x " << c.usable.y;
}

// Without a window manager nothing keeps a window on the screen: the window starts inside the
// display, cannot be made smaller than every screen needs, and full screen gives back the size
// the window had.
TEST_F(PostedClosures, TheWindowFitsTheDisplayHasAMinimumAndLeavesFullScreenAtItsSize)
{
    ASSERT_NO_FATAL_FAILURE(openContext());
    SDL_Rect usable {};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    EXPECT_LE(context->getWindowWidth(), usable.w);
    EXPECT_LE(context->getWindowHeight(), usable.h);
    int minimumWidth = 0;
    int minimumHeight = 0;
    SDL_GetWindowMinimumSize(context->getWindow(), &minimumWidth, &minimumHeight);
    EXPECT_EQ(minimumWidth, GraphicsContext::minimumWindowWidth);
    EXPECT_EQ(minimumHeight, GraphicsContext::minimumWindowHeight);

    SDL_SetWindowSize(context->getWindow(), 1000, 600);
    context->onResized();
    context->toggleFullscreen();
    EXPECT_TRUE(context->isFullscreen());
    context->toggleFullscreen();
    EXPECT_FALSE(context->isFullscreen());
    EXPECT_EQ(context->getWindowWidth(), 1000);
    EXPECT_EQ(context->getWindowHeight(), 600);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(context->getWindow(), &width, &height);
    EXPECT_EQ(glm::ivec2(width, height), glm::ivec2(1000, 600));
}

} // namespace quarrytide
