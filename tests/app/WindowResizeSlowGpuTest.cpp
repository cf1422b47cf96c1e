// A world shown through the client's own start and main loop, entered behind the loading screen as
// the client enters it, over the generated assets with the validation layer on (a render area past
// its framebuffer, or any other invalid use, ends the process): the window shrinks to another
// shape, grows past its first size, the game's resolution changes, and the window is minimised and
// brought back. The test holds the shaders' warm-up and the rebuild of the world's render objects
// that each change starts, and while both are held frames keep being presented, each showing the
// world and the HUD over the whole window: sky and grass where the picture drawn with the new
// objects has them, the old objects' picture stretched over the window.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/InProcessClient.h"
#include "app/ScreenUser.h"
#include "app/Settings.h"
#include "app/WorldDisplayBindings.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/PresentThread.h"
#include "render/VkCore.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "view/DriverShaderWarmup.h"
#include "view/FrameDrawer.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {

enum class Seen { Sky, Grass, Other };

Seen seenAt(const Bitmap& picture, glm::vec2 at)
{
    const glm::uvec2 size = picture.getSize();
    const RGBABytes pixel = picture.getColor(glm::min(glm::uvec2(at * glm::vec2(size)), size - 1u));
    if (pixel.b > pixel.r && pixel.b > pixel.g)
        return Seen::Sky;
    if (pixel.g > pixel.r && pixel.g > pixel.b)
        return Seen::Grass;
    return Seen::Other;
}

const char* nameOf(Seen seen) { return seen == Seen::Sky ? "sky" : seen == Seen::Grass ? "grass" : "neither"; }

// Points across the picture, clear of the horizon's band and of the hotbar at the left edge, at
// fractions of its width and height.
std::vector<glm::vec2> samplePoints()
{
    std::vector<glm::vec2> points;
    for (const float y : { 0.03f, 0.1f, 0.2f, 0.8f, 0.9f, 0.97f })
        for (const float x : { 0.3f, 0.55f, 0.75f, 0.97f })
            points.push_back({ x, y });
    return points;
}

// Whether every pixel of a row band is black: what a window left uncovered shows.
bool blackBandAt(const Bitmap& picture, uint32_t firstRow, uint32_t rows)
{
    for (uint32_t y = firstRow; y < firstRow + rows && y < picture.getSize().y; ++y)
        for (uint32_t x = 0; x < picture.getSize().x; ++x) {
            const RGBABytes pixel = picture.getColor({ x, y });
            if (pixel.r > 8 || pixel.g > 8 || pixel.b > 8)
                return false;
        }
    return true;
}

// The left edge's column where the hotbar lies, vertically centred: its slots are neither sky nor
// grass.
int hotbarRows(const Bitmap& picture)
{
    int rows = 0;
    const glm::uvec2 size = picture.getSize();
    for (uint32_t y = 0; y < size.y; ++y)
        rows += seenAt(picture, { 4.0f / static_cast<float>(size.x), (static_cast<float>(y) + 0.5f) / size.y })
                == Seen::Other
            ? 1
            : 0;
    return rows;
}

size_t screenshotCount()
{
    if (!std::filesystem::is_directory("screenshots"))
        return 0;
    const std::filesystem::directory_iterator files("screenshots");
    return static_cast<size_t>(std::distance(begin(files), end(files)));
}

// The pictures the frame loop has written since the last call, which it then forgets.
std::vector<Bitmap> takeScreenshots()
{
    std::vector<Bitmap> pictures;
    if (!std::filesystem::is_directory("screenshots"))
        return pictures;
    for (const auto& entry : std::filesystem::directory_iterator("screenshots"))
        if (std::optional<Bitmap> picture = Bitmap::fromFile(entry.path().string()))
            pictures.push_back(std::move(*picture));
    std::filesystem::remove_all("screenshots");
    return pictures;
}

// A window event as the window system sends it for the client's window.
SDL_Event windowEvent(GraphicsContext& context, SDL_WindowEventID kind)
{
    SDL_Event event {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(context.getWindow());
    event.window.event = static_cast<uint8_t>(kind);
    return event;
}

// What a change does to the window, and what it asks of the world's render objects.
struct Change {
    const char* name;
    std::function<void(GraphicsContext&, ScreenUser&)> make;
    glm::uvec2 window;
    // Whether the objects drawn meanwhile are of another window size, and so stretched over it.
    bool stretched;
    // Whether it rebuilds the objects once let go.
    bool rebuilds;
};

} // namespace

TEST(WindowResize, WhileTheWarmupAndTheRebuildAreHeldFramesKeepComingAndEachShowsTheWorldAndTheHudWhole)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=50\n"
        "fxaa=on\ngodRaySamples=0\n");
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        // On the grass at the origin, looking a little down: sky above, grass below.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.25f));
        // Both holds read this; the warm-up and the builds started while it is set wait, until
        // it is cleared or they are told to end.
        const auto held = std::make_shared<std::atomic<bool>>(false);
        DriverShaderWarmup::hold = [held] { return held->load(); };
        WorldDisplay::graphicsBuildHold = [held] { return held->load(); };
        SmallClientWindow small;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(small));
        GraphicsContext& context = *small.context;
        FrameLoop& frames = *small.frames;
        ArtLoader artLoader(context);
        // As the client runs: worlds are entered behind the loading screen, whose loop starts
        // building the world's render objects ahead.
        enterWorldsBehindLoadingScreen = true;
        ClientMainLoop loop(frames);
        ScreenUser user(loop);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(context, artLoader, tasks);
        ASSERT_TRUE(runLoadingScreen(loop, client, std::move(tasks), std::chrono::minutes(4)));
        WorldDisplay* const display = user.runUntil<WorldDisplay>();
        ASSERT_TRUE(display) << "the command line's world is shown";
        ASSERT_TRUE(user.passUntil([&] { return !display->isEntering(); }, hangGuard));
        const std::vector<glm::vec2> points = samplePoints();
        const auto swapchainOf = [&] {
            const VkExtent2D extent = frames.swapchain().getExtent();
            return glm::uvec2(extent.width, extent.height);
        };
        // The picture the present objects draw, for a change that builds none.
        const auto shoot = [&] {
            takeScreenshots();
            frames.requestScreenshot();
            EXPECT_TRUE(user.passUntil([] { return screenshotCount() >= 1; }, hangGuard));
            std::vector<Bitmap> shots = takeScreenshots();
            EXPECT_EQ(shots.size(), 1u);
            return shots.empty() ? std::optional<Bitmap>() : std::move(shots.front());
        };

        const auto whileHeld = [&](const Change& change) {
            SCOPED_TRACE(change.name);
            const int buildsBefore = display->getGraphicsBuilds();
            const glm::uvec2 extentBefore = display->getRenderExtent();
            std::optional<Bitmap> before = change.rebuilds ? std::nullopt : shoot();
            *held = true;
            change.make(context, user);
            takeScreenshots();
            // From the first pass with the window's new swapchain on, a screenshot of each of the
            // next six frames recorded; each is written once its slot comes round.
            constexpr uint64_t shotFrames = 6;
            std::optional<uint64_t> framesAtChange;
            uint64_t presentedAtChange = 0;
            bool drewStretched = false;
            ASSERT_TRUE(user.passUntil(
                [&] {
                    if (!framesAtChange && !context.isMinimised() && swapchainOf() == change.window) {
                        framesAtChange = FrameLoop::getFrameCounter();
                        presentedAtChange = PresentThread::getPresentedCount();
                    }
                    if (!framesAtChange)
                        return false;
                    if (const FrameDrawer* drawer = display->getFrameDrawer(frames.getThisFrameIndex()))
                        drewStretched = drewStretched || drawer->getFrameInputs().shownScaledTo.has_value();
                    if (FrameLoop::getFrameCounter() - *framesAtChange >= shotFrames)
                        return screenshotCount() >= shotFrames;
                    frames.requestScreenshot();
                    return false;
                },
                hangGuard))
                << "frames kept being presented while the warm-up and the rebuild were held";
            const uint64_t presentedWhileHeld = PresentThread::getPresentedCount() - presentedAtChange;
            std::cout << change.name << ": " << presentedWhileHeld << " frames presented while held\n";
            EXPECT_GE(presentedWhileHeld, shotFrames);
            EXPECT_EQ(display->getGraphicsBuilds(), buildsBefore) << "the rebuild was held";
            EXPECT_EQ(display->getRenderExtent(), extentBefore);
            EXPECT_EQ(drewStretched, change.stretched) << "the old objects' picture was stretched over the window";
            EXPECT_FALSE(DriverShaderWarmup::isFirstFrameReady() && change.rebuilds) << "the warm-up was held";
            const std::vector<Bitmap> whileHeldPictures = takeScreenshots();
            EXPECT_EQ(whileHeldPictures.size(), shotFrames);
            *held = false;

            // The picture with the new objects in, drawn since the pass that put them in, or the
            // one from before for a change that builds none.
            std::optional<Bitmap> shot = std::move(before);
            if (change.rebuilds) {
                ASSERT_TRUE(user.passUntil([&] { return display->getGraphicsBuilds() > buildsBefore; }, hangGuard));
                shot = shoot();
            }
            ASSERT_TRUE(shot);
            const Bitmap& reference = *shot;
            ASSERT_EQ(reference.getSize(), change.window);
            int skyPoints = 0;
            int grassPoints = 0;
            for (const glm::vec2 point : points) {
                skyPoints += seenAt(reference, point) == Seen::Sky ? 1 : 0;
                grassPoints += seenAt(reference, point) == Seen::Grass ? 1 : 0;
            }
            EXPECT_GE(skyPoints, 5) << "the sky above";
            EXPECT_GE(grassPoints, 5) << "the grass below";
            const int referenceHotbar = hotbarRows(reference);
            EXPECT_GT(referenceHotbar, 0) << "the hotbar at the left edge";
            for (size_t index = 0; index < whileHeldPictures.size(); ++index) {
                const Bitmap& picture = whileHeldPictures[index];
                SCOPED_TRACE(formatString("picture $+ drawn while held", index));
                ASSERT_EQ(picture.getSize(), reference.getSize());
                const uint32_t band = std::max(1u, picture.getSize().y / 10);
                bool whole = !blackBandAt(picture, 0, band) && !blackBandAt(picture, picture.getSize().y - band, band);
                for (const glm::vec2 point : points) {
                    const Seen expected = seenAt(reference, point);
                    const Seen seen = seenAt(picture, point);
                    if (expected != Seen::Other && seen != expected) {
                        ADD_FAILURE() << "at (" << point.x << ", " << point.y << ") it shows " << nameOf(seen)
                                      << " for " << nameOf(expected);
                        whole = false;
                    }
                }
                // The hotbar is drawn at the window's own scale over the stretched world.
                const int hotbar = hotbarRows(picture);
                EXPECT_GE(hotbar, referenceHotbar * 9 / 10) << "the hotbar";
                EXPECT_LE(hotbar, referenceHotbar * 11 / 10) << "the hotbar";
                EXPECT_TRUE(whole) << "no black region where the world belongs";
                if (!whole || hotbar < referenceHotbar * 9 / 10) {
                    picture.writeToPNG((std::filesystem::temp_directory_path() / "window-resize-held.png").string());
                    reference.writeToPNG((std::filesystem::temp_directory_path() / "window-resize-final.png").string());
                    return;
                }
            }
        };
        const auto resizeTo = [](glm::ivec2 size) {
            return [size](GraphicsContext& window, ScreenUser&) {
                SDL_SetWindowSize(window.getWindow(), size.x, size.y);
                window.onResized();
            };
        };
        // The window system's events: minimised, then brought back at the same size. No frame is
        // drawn in between, and the objects are kept for the restore.
        const auto minimiseAndRestore = [&loop](GraphicsContext& window, ScreenUser& player) {
            player.push(windowEvent(window, SDL_WINDOWEVENT_MINIMIZED));
            ASSERT_TRUE(player.passUntil([&] { return window.isMinimised(); }, hangGuard));
            const uint64_t recorded = FrameLoop::getFrameCounter();
            for (int pass = 0; pass < 20; ++pass)
                loop.runPass();
            EXPECT_EQ(FrameLoop::getFrameCounter(), recorded) << "no frame while minimised";
            player.push(windowEvent(window, SDL_WINDOWEVENT_RESTORED));
        };
        const Change changes[] = {
            // From 320 x 180 to another shape, then past the first size.
            { "shrunk", resizeTo({ 200, 150 }), { 200, 150 }, true, true },
            { "grown", resizeTo({ 480, 270 }), { 480, 270 }, true, true },
            { "resolution", [](GraphicsContext&, ScreenUser&) { settings.framebufferResolution = 100; }, { 480, 270 },
                false, true },
            { "minimised and restored", minimiseAndRestore, { 480, 270 }, false, false },
        };
        for (const Change& change : changes)
            ASSERT_NO_FATAL_FAILURE(whileHeld(change));
        EXPECT_EQ(display->getRenderExtent(), glm::uvec2(480, 270));

        // An error of the validation layer ends the process; none of its warnings came either.
        const std::string log = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(log.find("[Vulkan] [Validation]"), std::string::npos) << log;
        enterWorldsBehindLoadingScreen = false;
        while (!Display::navStack.empty())
            Display::navStack.pop();
        small.frames.reset();
    });
}

} // namespace quarrytide
