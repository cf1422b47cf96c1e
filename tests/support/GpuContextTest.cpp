#include "support/GpuContextTest.h"

#include <SDL2/SDL.h>

#include <limits>

#include "render/Font.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "screens/Display.h"
#include "support/CaptureStdout.h"
#include "support/ScriptedDisplay.h"

namespace quarrytide {

void loadTestFont(GraphicsContext& context)
{
    std::atomic<uint32_t> progress { 0 };
    CaptureStdout quiet;
    Font::generic.glyphs.clear();
    Font::generic.load(context, "generic", progress);
    context.runAllPostedClosures();
    EXPECT_EQ(progress.load(), 1u) << "the font's upload ran";
}

void GpuContextTest::SetUp()
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    context = GraphicsContext::create(ValidationLayers::On);
    ASSERT_TRUE(context);
    frames = std::make_unique<FrameLoop>(*context);
    Display::navPush<ScriptedDisplay>();
}

void GpuContextTest::TearDown()
{
    if (context)
        Display::navStack.pop();
    frames.reset();
    context.reset();
    // Only this test's hold on the video subsystem: a window that another test of the program
    // keeps for the whole process must outlive it (SDL_Quit would close its display).
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WidgetGpuTest::SetUp()
{
    WidgetTestBase::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    context = GraphicsContext::create(ValidationLayers::On);
    ASSERT_TRUE(context);
    frames = std::make_unique<FrameLoop>(*context);
    loadTestFont(*context);
}

void WidgetGpuTest::TearDown()
{
    while (!Display::navStack.empty())
        Display::navStack.pop();
    // The frames in flight still use the font's descriptor set.
    frames.reset();
    Widget::closePopup();
    Widget::doPostUpdateCleanup();
    Font::generic.sheet.clear();
    context.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    WidgetTestBase::TearDown();
}

void GpuContextTest::runOnGpu(const std::function<void(Vk::CommandBuffer&)>& commands)
{
    const auto buffer = context->createAsyncCommandBuffer();
    buffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    commands(*buffer);
    buffer->end();
    const Vk::Fence fence(context->getDevice(), 0);
    buffer->submit(&fence);
    fence.wait(std::numeric_limits<uint64_t>::max());
}

} // namespace quarrytide
