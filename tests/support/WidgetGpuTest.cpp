#include "support/WidgetGpuTest.h"

#include <SDL2/SDL.h>

#include <atomic>

#include <gtest/gtest.h>

#include "render/Font.h"
#include "support/CaptureStdout.h"

namespace quarrytide {

void WidgetGpuTest::SetUp()
{
    WidgetTestBase::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    context = GraphicsContext::create(ValidationLayers::On);
    ASSERT_TRUE(context);
    frames = std::make_unique<FrameLoop>(*context);
    std::atomic<uint32_t> progress { 0 };
    CaptureStdout quiet;
    // The test assets' font in place of the one the widget tests make up.
    Font::generic.glyphs.clear();
    Font::generic.load(*context, "generic", progress);
}

void WidgetGpuTest::TearDown()
{
    frames.reset();
    WidgetTestBase::TearDown();
    Font::generic.sheet.clear();
    context.reset();
    // Only this test's hold on the video subsystem, as the other GPU fixtures do.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace quarrytide
