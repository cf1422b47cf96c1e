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

TEST_F(DisplayWithContext, EveryF11KeyPressTogglesFullscreen)
{
    SDL_Event f11 {};
    f11.type = SDL_KEYDOWN;
    f11.key.keysym.sym = SDLK_F11;
    Display::getCurrent()->onEvent(f11);
    EXPECT_TRUE(context->isFullscreen());
    f11.key.repeat = 1;
    Display::getCurrent()->onEvent(f11);
    EXPECT_FALSE(context->isFullscreen());
    EXPECT_EQ(context->getWindowWidth(), 1000);
    EXPECT_EQ(context->getWindowHeight(), 800);
}

TEST_F(DisplayWithContext, ResizedWindowIsPassedToTheContext)
{
    SDL_SetWindowSize(context->getWindow(), 640, 480);
    int width = 0, height = 0;
    SDL_GetWindowSize(context->getWindow(), &width, &height);
    ASSERT_NE(width, 1600);

    SDL_Event moved {};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    Display::getCurrent()->onEvent(moved);
    EXPECT_EQ(context->getWindowWidth(), 1600);

    SDL_Event resized = moved;
    resized.window.event = SDL_WINDOWEVENT_RESIZED;
    Display::getCurrent()->onEvent(resized);
    EXPECT_EQ(context->getWindowWidth(), width);
    EXPECT_EQ(context->getWindowHeight(), height);
}

TEST_F(DisplayWithContext, AFrameDrawsTheCurrentDisplayAndServesScreenshotRequests)
{
    EXPECT_EQ(GraphicsContext::instance, context.get());
    const TempDir work;
    const ScopedWorkingDirectory inWork(work.path());
    frames->requestScreenshot();
    EXPECT_TRUE(drawFrame(*frames));
    EXPECT_FALSE(frames->isScreenshotRequested());
}

}  // namespace quarrytide
