/*
 * Draws one frame of a real graphics context with an empty screen on top of the stack. The fixture
 * starts SDL video, then builds the context, the frame loop on it and the screen, and takes them
 * down in reverse.
 */
#include "screens/Display.h"
#include "support/TestAssets.h"

#include <SDL2/SDL.h>

#include <memory>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"

namespace quarrytide {

namespace {
class PlainDisplay : public Display {
public:
    void draw(FrameLoop&) override { }
    void update() override { }
};

class DisplayWithContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create();
        ASSERT_TRUE(context);
        frames = std::make_unique<FrameLoop>(*context);
        Display::navPush<PlainDisplay>();
    }
    void TearDown() override
    {
        // The stack is static and would outlive the fixture, so its screen goes first, then the
        // frame loop before its context.
        Display::navStack.pop();
        frames.reset();
        context.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};
} // namespace

TEST_F(DisplayWithContext, AFrameDrawsTheCurrentDisplayAndServesScreenshotRequests)
{
    const TempDir work;
    const ScopedWorkingDirectory inWork(work.path());
    // The request only sets a flag; the one frame drawn next must clear it.
    frames->requestScreenshot();
    EXPECT_TRUE(drawFrame(*frames));
    EXPECT_FALSE(frames->isScreenshotRequested());
}

} // namespace quarrytide
