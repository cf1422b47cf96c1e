#include "app/ClientMainLoop.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/QuarrytideSession.h"
#include "foundation/FixedUpdateSchedule.h"
#include "foundation/Running.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/Display.h"
#include "screens/PreloaderDisplay.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
std::vector<std::string> journal;

class RecordingDisplay : public Display {
public:
    explicit RecordingDisplay(std::string name)
        : name(std::move(name))
    {
    }
    void draw(FrameLoop&) override { journal.push_back(name + " draw"); }
    void update() override { journal.push_back(name + " update"); }
    void fastUpdate() override { journal.push_back(name + " fastUpdate"); }
    void onEvent(SDL_Event& event) override
    {
        if (event.type == SDL_KEYDOWN)
            journal.push_back(name + " key " + SDL_GetScancodeName(event.key.keysym.scancode));
        if (event.type == SDL_USEREVENT)
            journal.push_back(name + " user " + std::to_string(event.user.code));
    }

    const std::string name;
};

// Pushes a screen over itself on its first key press.
class OpeningDisplay : public RecordingDisplay {
public:
    using RecordingDisplay::RecordingDisplay;
    void onEvent(SDL_Event& event) override
    {
        RecordingDisplay::onEvent(event);
        if (event.type == SDL_KEYDOWN)
            navPush<RecordingDisplay>("opened");
    }
};

class ReplacingDisplay : public RecordingDisplay {
public:
    using RecordingDisplay::RecordingDisplay;
    void update() override
    {
        RecordingDisplay::update();
        setCurrent<RecordingDisplay>("replacement");
    }
};

// Each update takes the loop's whole update budget, as a world streaming in a large view box on a
// busy machine may.
class SlowDisplay : public RecordingDisplay {
public:
    using RecordingDisplay::RecordingDisplay;
    void update() override
    {
        RecordingDisplay::update();
        const auto end = std::chrono::steady_clock::now() + ClientMainLoop::updateBudget;
        while (std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }
};

class QuittingDisplay : public RecordingDisplay {
public:
    using RecordingDisplay::RecordingDisplay;
    void update() override
    {
        RecordingDisplay::update();
        endGame();
    }
};

void pushKey(SDL_Scancode scancode, bool repeat = false, Uint16 modifiers = KMOD_NONE)
{
    SDL_Event event {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = modifiers;
    event.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&event);
}

void pushUserEvent(int code)
{
    SDL_Event event {};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    SDL_PushEvent(&event);
}

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create();
        ASSERT_TRUE(context);
        frames = std::make_unique<FrameLoop>(*context);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        journal.clear();
    }
    void TearDown() override
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
        context.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        running = true;
    }

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

} // namespace

TEST_F(MainLoop, EventsGoToTheDisplayCurrentAtEachEventAndF10TakesAScreenshot)
{
    Display::navPush<OpeningDisplay>("menu");
    ClientMainLoop loop(*frames);
    pushKey(SDL_SCANCODE_F10);
    pushKey(SDL_SCANCODE_A);
    pushKey(SDL_SCANCODE_F10, true, KMOD_LCTRL);
    pushKey(SDL_SCANCODE_F11);
    pushUserEvent(7);
    loop.handleEvents();

    EXPECT_TRUE(frames->isScreenshotRequested());
    EXPECT_EQ(journal, (std::vector<std::string> { "menu key A", "opened key F11", "opened user 7" }));
    EXPECT_TRUE(context->isFullscreen()) << "F11 reaches the display after the loop applied it";
}

// The window reports its own resizes too; the pushed events stand for them. Only the sizes SDL
// reports are compared, since a window manager may place the window late.
TEST_F(MainLoop, EveryF11PressTogglesFullscreenAndAResizeIsReadFromTheWindow)
{
    Display::navPush<RecordingDisplay>("menu");
    ClientMainLoop loop(*frames);
    pushKey(SDL_SCANCODE_F11);
    loop.handleEvents();
    EXPECT_TRUE(context->isFullscreen());
    pushKey(SDL_SCANCODE_F11, true);
    loop.handleEvents();
    EXPECT_FALSE(context->isFullscreen());

    SDL_SetWindowSize(context->getWindow(), 640, 480);
    SDL_Event resized {};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_RESIZED;
    SDL_PushEvent(&resized);
    loop.handleEvents();
    int width = 0, height = 0;
    SDL_GetWindowSize(context->getWindow(), &width, &height);
    ASSERT_NE(width, 1000) << "the window kept the size F11 restored";
    EXPECT_EQ(context->getWindowWidth(), width);
    EXPECT_EQ(context->getWindowHeight(), height);
    EXPECT_EQ(journal, (std::vector<std::string> { "menu key F11", "menu key F11" }));
}

TEST_F(MainLoop, RemainingUpdatesOfABatchGoToTheReplacement)
{
    Display::navPush<ReplacingDisplay>("menu");
    ClientMainLoop loop(*frames);
    loop.runFixedUpdates(48); // three whole steps since the start
    // A device that draws one frame at a time has the steps a pass leaves to a frame that could
    // begin run in the next passes.
    loop.runFixedUpdates(48);
    loop.runFixedUpdates(48);
    EXPECT_EQ(journal, (std::vector<std::string> { "menu update", "replacement update", "replacement update" }));

    journal.clear();
    loop.runFixedUpdates(50); // before the next boundary at 64
    loop.runFastUpdate();
    EXPECT_EQ(journal, (std::vector<std::string> { "replacement fastUpdate" }));
}

TEST_F(MainLoop, ALatePassCatchesUpOnlyWithinTheUpdateBudget)
{
    Display::navPush<SlowDisplay>("world");
    ClientMainLoop loop(*frames);
    loop.runFixedUpdates(48); // three whole steps since the start, but the first takes the budget
    EXPECT_EQ(journal, (std::vector<std::string> { "world update" }));

    // The dropped steps are not owed: the next pass runs only what fell due since.
    journal.clear();
    loop.runFixedUpdates(64);
    EXPECT_EQ(journal, (std::vector<std::string> { "world update" }));
}

// On a device that draws one frame at a time, a late pass whose frame could begin runs its first
// step and leaves the rest of a small batch due, so the device does not wait behind them: the next
// passes run them, one each while a frame could still begin, and none is lost. A backlog larger
// than maxDeferredUpdates is caught up at once down to that many.
TEST_F(MainLoop, OnADeviceThatDrawsOneFrameAtATimeALatePassLeavesItsStepsToTheNextPasses)
{
    if (frames->getPresentOrder() != PresentOrder::OneAtATime)
        GTEST_SKIP() << "a GPU draws its frames while the updates run";
    ASSERT_TRUE(frames->isNextSlotFree());
    Display::navPush<RecordingDisplay>("world");
    ClientMainLoop loop(*frames);
    const auto updates = [] { return std::count(journal.begin(), journal.end(), "world update"); };
    constexpr uint64_t step = FixedUpdateSchedule::stepMilliseconds;
    loop.runFixedUpdates(3 * step);
    EXPECT_EQ(updates(), 1);
    loop.runFixedUpdates(3 * step);
    loop.runFixedUpdates(3 * step);
    EXPECT_EQ(updates(), 3) << "the deferred steps run in the next passes";
    loop.runFixedUpdates(3 * step);
    EXPECT_EQ(updates(), 3) << "no step runs twice";

    // Twelve steps late: the pass catches up until eight remain.
    journal.clear();
    const uint64_t late = 15 * step;
    loop.runFixedUpdates(late);
    EXPECT_EQ(updates(), static_cast<long>(12 - ClientMainLoop::maxDeferredUpdates));
    for (int pass = 0; pass < 20; ++pass)
        loop.runFixedUpdates(late);
    EXPECT_EQ(updates(), 12);
}

TEST_F(MainLoop, QuitDuringAnUpdateFinishesThePassWithItsFrame)
{
    Display::navPush<QuittingDisplay>("game");
    ClientMainLoop loop(*frames);
    // Let at least one step fall due.
    const uint64_t start = SDL_GetTicks64();
    while (SDL_GetTicks64() < start + 20)
        SDL_Delay(5);
    loop.run();
    EXPECT_FALSE(running);
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal.front(), "game fastUpdate");
    EXPECT_EQ(journal.back(), "game draw");
    for (size_t i = 1; i + 1 < journal.size(); ++i)
        EXPECT_EQ(journal[i], "game update");
}

TEST(ClientRunGpu, RunsThePreloaderUntilTheGameEndsAndShutsDown)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeTestAssets(work / "assets");
    QuarrytideClient client;
    client.args = { "quarrytide-client" };
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        endGame();
    });
    CaptureStdout capture;
    const int exitCode = client.run();
    const std::string log = capture.finish();
    quitter.join();

    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(log.find("[INFO] Audio manager initialized.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] Failed to open `servers.dat`, assuming server list empty.\n"), std::string::npos) << log;
    // The screens (and the worlds they hold) are released before the run returns.
    EXPECT_TRUE(Display::navStack.empty());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    running = true;
}

} // namespace quarrytide
