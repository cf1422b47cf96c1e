// Entering a world through the client's own start and main loop, behind the loading screen, with
// the validation layer on: a flat world opened from the command line, whose first world frame the
// device is held in (an event nobody sets, as a software device is held by a first draw that
// compiles its shaders' code). The loading screen is presented until then; while the device holds
// that frame the loop's passes go on and the window answers a key, nothing more is presented and
// the world is not taken as shown; once the frame has been presented "The world is shown" is
// logged, after that presentation. A chat line stamped long before (as one written while a slow
// loading screen showed) is still drawn at full strength when the world appears. The loading
// frames marched the first frame's rays in bands: that frame reads the hits they held, and the
// picture drawn from them is the one every ray marched afresh draws.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "app/WorldDisplayBindings.h"
#include "entities/Player.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/PresentThread.h"
#include "render/RecordingGuiPainter.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "screens/Display.h"
#include "support/HangGuard.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "ui/WidgetPlatform.h"
#include "view/DriverShaderWarmup.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

namespace {
constexpr const char* shownLine = "] The world is shown after ";
constexpr const char* writtenLong = "A line written while the world loaded.";
// A small world behind the validation layer: a view of 2 chunks, a quarter of the window's pixels.
constexpr const char* enteringSettings
    = "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\n"
      "fxaa=off\ngodRaySamples=0\n";

// The presented count of the last "Presented N frames." line before the position in the log.
uint64_t lastPresentedLineBefore(const std::string& log, size_t position)
{
    static const std::regex presentedLine("\\] Presented ([0-9]+) frames\\.");
    uint64_t last = 0;
    const std::string before = log.substr(0, position);
    for (auto match = std::sregex_iterator(before.begin(), before.end(), presentedLine);
         match != std::sregex_iterator(); ++match)
        last = std::stoull((*match)[1].str());
    return last;
}

// One pass of the client's loop, with the frame drawn as drawFrame draws it; the hold, when
// given, is recorded into the end of the frame that the display drew the world in first.
void runPass(ClientMainLoop& loop, FrameLoop& frames, const std::function<void(FrameLoop&)>& holdWorldFrame)
{
    loop.handleEvents();
    loop.runFastUpdate();
    loop.runFixedUpdates(SDL_GetTicks64());
    if (!frames.beginFrame())
        return;
    const std::shared_ptr<Display> display = Display::getCurrent();
    display->draw(frames);
    holdWorldFrame(frames);
    frames.endFrame();
}
} // namespace

TEST(EnteringWorld, TheLoadingScreenShowsUntilTheWorldsFirstFrameIsPresentedAndTheWindowAnswersMeanwhile)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf", enteringSettings);
    setenv(logPresentedFramesVariable, "1", 1);
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.0f));
        SmallClientWindow window;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(window));
        FrameLoop& frames = *window.frames;
        ArtLoader artLoader(*window.context);
        installClientScreenHooks();
        // The shaders' warm-up beside the window is held after two of its draws until the world has
        // all else it needs: the hold is asked before the warm-up begins and before each draw.
        const auto warmupHeld = std::make_shared<std::atomic<bool>>(true);
        const auto holdAsked = std::make_shared<std::atomic<int>>(0);
        DriverShaderWarmup::hold = [warmupHeld, holdAsked] { return ++*holdAsked > 3 && warmupHeld->load(); };
        const std::shared_ptr<void> letWarmupGo(nullptr, [warmupHeld](void*) {
            DriverShaderWarmup::hold = nullptr;
            *warmupHeld = false;
        });
        // As the client's own loop opens and enters worlds.
        enterWorldsBehindLoadingScreen = true;
        ClientMainLoop loop(frames);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*window.context, artLoader, tasks);
        ASSERT_TRUE(runLoadingScreen(loop, client, std::move(tasks), std::chrono::minutes(4)));

        const VkDevice device = window.context->getDevice()->inner();
        VkEventCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        VkEvent gate = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateEvent(device, &info, nullptr, &gate), VK_SUCCESS);
        // Whatever fails below, the device is let go, so the frame loop can end.
        const std::shared_ptr<void> release(nullptr, [&window, device, gate](void*) {
            vkSetEvent(device, gate);
            window.context->waitForDevice();
            vkDestroyEvent(device, gate, nullptr);
        });
        std::shared_ptr<WorldDisplay> shown;
        uint64_t worldFrame = 0;
        std::optional<WorldRenderObjects::HeldHitMode> firstFrameMode;
        const auto holdWorldFrame = [&](FrameLoop& given) {
            if (worldFrame != 0 || !shown || shown->isEntering() || Display::getCurrent() != shown)
                return;
            worldFrame = given.getFrameNumber();
            firstFrameMode = shown->getRenderObjects().heldHits.lastMode;
            vkCmdWaitEvents(given.cmdbuf().inner(), 1, &gate, VK_PIPELINE_STAGE_HOST_BIT,
                VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
        };
        const auto passUntil = [&](const std::function<bool()>& condition) {
            const auto deadline = std::chrono::steady_clock::now() + hangGuard;
            while (!condition() && std::chrono::steady_clock::now() < deadline)
                runPass(loop, frames, holdWorldFrame);
            return condition();
        };

        ASSERT_TRUE(passUntil([&] {
            return (shown = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent())) != nullptr;
        })) << "the world display comes after its opening screen";
        ASSERT_TRUE(shown->isEntering());
        const uint64_t presentedAtEntering = PresentThread::getPresentedCount();
        // Everything but the warm-up's draws after its second is in: the loading bar shows the
        // warm-up's share in proportion to its draws, the world is still not drawn, and the loading
        // screen goes on being presented.
        ASSERT_FALSE(DriverShaderWarmup::isFirstFrameReady());
        ASSERT_TRUE(passUntil([&] {
            const auto [warmed, toWarm] = DriverShaderWarmup::getFirstBatchProgress();
            const auto [done, count] = shown->getEnteringProgress();
            return (warmed == 2 && toWarm > 2
                       && done + WorldDisplay::warmupSteps - 2 * WorldDisplay::warmupSteps / toWarm
                               + WorldDisplay::enteringFinishingSteps
                           == count)
                || !shown->isEntering();
        })) << "the world's objects, octree and nearby chunks come in while the warm-up is held";
        const uint64_t presentedWhileHeld = PresentThread::getPresentedCount();
        ASSERT_TRUE(passUntil([&] { return PresentThread::getPresentedCount() > presentedWhileHeld + 2; }))
            << "the loading screen is presented while the warm-up runs";
        EXPECT_TRUE(shown->isEntering()) << "the world waits for the shaders' warm-up";
        EXPECT_EQ(worldFrame, 0u);
        *warmupHeld = false;
        ASSERT_TRUE(passUntil([&] { return worldFrame != 0; })) << "the world's first frame is drawn";
        EXPECT_GE(PresentThread::getPresentedCount() - presentedAtEntering, 2u)
            << "the loading screen was presented while the world entered";
        // The frames before the held one are presented as the device draws them.
        ASSERT_TRUE(passUntil([&] { return frames.isPresented(worldFrame - 1); }));
        const uint64_t presentedBeforeWorld = PresentThread::getPresentedCount();

        // While the device holds the world's frame: passes go on, a key reaches the world, and
        // nothing is presented or taken as shown.
        Player& player = *shown->getPlayer();
        const int slotBefore = player.getSelectedSlot();
        const SDL_Keycode slotKey = slotBefore == 4 ? SDLK_2 : SDLK_5;
        for (int pass = 0; pass < 100; ++pass) {
            if (pass == 50) {
                SDL_Event press {};
                press.type = SDL_KEYDOWN;
                press.key.keysym.sym = slotKey;
                press.key.keysym.scancode = SDL_GetScancodeFromKey(slotKey);
                ASSERT_EQ(SDL_PushEvent(&press), 1);
            }
            runPass(loop, frames, holdWorldFrame);
        }
        EXPECT_NE(player.getSelectedSlot(), slotBefore) << "the key pressed while the frame was held was handled";
        EXPECT_EQ(PresentThread::getPresentedCount(), presentedBeforeWorld);
        EXPECT_FALSE(frames.isPresented(worldFrame));
        EXPECT_FALSE(shown->isWorldShown());
        EXPECT_EQ(readWholeFile("quarrytide-client.log").find(shownLine), std::string::npos);

        // A line stamped a minute ago, as one written at the start of a long loading screen.
        player.chatClock = [] { return IWidgetPlatform::current().getTicks() - 60000; };
        player.writeChat(writtenLong, glm::vec3(1.0f));
        player.chatClock = [] { return IWidgetPlatform::current().getTicks(); };

        vkSetEvent(device, gate);
        ASSERT_TRUE(passUntil([&] { return shown->isWorldShown(); })) << "the world is shown once presented";
        EXPECT_TRUE(frames.isPresented(worldFrame));
        const std::string log = readWholeFile("quarrytide-client.log");
        const size_t shownAt = log.find(shownLine);
        ASSERT_NE(shownAt, std::string::npos) << log;
        EXPECT_GT(lastPresentedLineBefore(log, shownAt), presentedBeforeWorld)
            << "the world's first frame was presented before the line";
        EXPECT_EQ(warningsAndErrors(log), "") << log;

        // The loading frames marched the first frame's rays in bands and held their hits: the
        // first frame read them (or kept those nearer than the chunks that came since).
        using Mode = WorldRenderObjects::HeldHitMode;
        EXPECT_EQ(shown->getRenderObjects().heldHits.aheadBands, WorldDisplay::marchAheadBands);
        EXPECT_TRUE(firstFrameMode == Mode::read || firstFrameMode == Mode::update)
            << "the first frame's mode: " << (firstFrameMode ? static_cast<int>(*firstFrameMode) : -1);
        // The picture drawn from those hits is the one every ray marched afresh draws, band for
        // band: a band left out or drawn twice shows as rows of another picture.
        const std::optional<Bitmap> fromBands = drawAndShoot(frames);
        ASSERT_TRUE(fromBands);
        shown->getRenderObjects().heldHits = {};
        const std::optional<Bitmap> marched = drawAndShoot(frames);
        ASSERT_TRUE(marched);
        ASSERT_EQ(fromBands->getSize(), marched->getSize());
        const glm::uvec2 size = marched->getSize();
        for (uint32_t y = 0; y < size.y; ++y) {
            uint32_t differing = 0;
            for (uint32_t x = 0; x < size.x; ++x) {
                const RGBABytes a = fromBands->getColor({ x, y });
                const RGBABytes b = marched->getColor({ x, y });
                differing += std::abs(int(a.r) - int(b.r)) > 8 || std::abs(int(a.g) - int(b.g)) > 8
                    || std::abs(int(a.b) - int(b.b)) > 8;
            }
            ASSERT_LE(differing, size.x / 50) << "row " << y << " of " << size.y;
        }

        // The world's GUI pass, laid out over the window as its frames are.
        const glm::ivec2 windowPixels(window.context->getWindowWidth(), window.context->getWindowHeight());
        RecordingGuiPainter painter(windowPixels, shown->getScale());
        shown->drawOverlays(painter);
        std::string drawnWhole;
        std::string drawn;
        for (const RecordingGuiPainter::Draw& draw : painter.getDraws()) {
            if (draw.kind != RecordingGuiPainter::Kind::Text)
                continue;
            drawn += "'" + draw.text + "' at alpha " + std::to_string(draw.colour.a) + "\n";
            if (draw.colour.a == 1.0f)
                drawnWhole += draw.text;
        }
        EXPECT_NE(drawnWhole.find(writtenLong), std::string::npos)
            << "the line written before the world appeared is read in it; drawn:\n"
            << drawn;
        enterWorldsBehindLoadingScreen = false;
        shown.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
    });
    unsetenv(logPresentedFramesVariable);
}

// A camera that turns behind the loading screen (the mouse moved, a player falling) ends the first
// frame's march ahead instead of starting it over for as long as it turns: the world is shown,
// its first frame marching every ray itself, with nothing said on the validation layer.
TEST(EnteringWorld, ACameraThatTurnsWhileTheWorldLoadsEndsTheMarchAheadAndTheWorldIsShown)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf", enteringSettings);
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.0f));
        SmallClientWindow window;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(window));
        FrameLoop& frames = *window.frames;
        ArtLoader artLoader(*window.context);
        installClientScreenHooks();
        enterWorldsBehindLoadingScreen = true;
        ClientMainLoop loop(frames);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*window.context, artLoader, tasks);
        ASSERT_TRUE(runLoadingScreen(loop, client, std::move(tasks), std::chrono::minutes(4)));

        // Every loading frame sees the camera turned a little further.
        std::shared_ptr<WorldDisplay> shown;
        std::optional<WorldRenderObjects::HeldHitMode> firstFrameMode;
        const auto turnWhileEntering = [&](FrameLoop&) {
            if (!shown || Display::getCurrent() != shown)
                return;
            if (shown->isEntering())
                shown->getPlayer()->yaw += 0.01f;
            else if (!firstFrameMode)
                firstFrameMode = shown->getRenderObjects().heldHits.lastMode;
        };
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!(shown && shown->isWorldShown()) && std::chrono::steady_clock::now() < deadline) {
            runPass(loop, frames, turnWhileEntering);
            if (!shown)
                shown = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        }
        ASSERT_TRUE(shown && shown->isWorldShown()) << "the world is shown though its camera turned while it loaded";
        using Mode = WorldRenderObjects::HeldHitMode;
        EXPECT_EQ(shown->getRenderObjects().heldHits.aheadBands, WorldDisplay::marchAheadBands);
        EXPECT_TRUE(firstFrameMode == Mode::none || firstFrameMode == Mode::write)
            << "the first frame read no hits of another view: "
            << (firstFrameMode ? static_cast<int>(*firstFrameMode) : -1);
        EXPECT_EQ(warningsAndErrors(readWholeFile("quarrytide-client.log")), "");
        enterWorldsBehindLoadingScreen = false;
        shown.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
    });
}

} // namespace quarrytide
