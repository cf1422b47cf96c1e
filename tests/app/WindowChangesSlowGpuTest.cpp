// A world shown through the client's own start and main loop, entered behind the loading screen as
// the client enters it, over the generated assets with the validation layer on (a render area past
// its framebuffer, or any other invalid use, ends the process). The window changes while the
// world's loading screen stands and again inside the world: it shrinks to another shape, grows past
// its first size, is maximised to the screen, goes to full screen and back (F11), is minimised and
// brought back, and the game's resolution changes. The test holds the shaders' warm-up and the
// rebuild of the world's render objects that each change starts (on the loading screen from the
// start; in the world inside the pipelines' creation), and while they are held frames keep being
// presented, each covering the whole window: the loading screen laid out for the window's size,
// the world and the HUD over the whole window (the old objects' picture stretched over it, sky and
// grass where the picture drawn with the new objects has them). The first frame after each change
// shows the last picture stretched over the window at once, whatever the world's frame costs.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
#include "render/VkPipelines.h"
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
    // The window's size after it; none where the window system decides (full screen: the X server
    // of the tests has no window manager, and the window keeps its size).
    std::optional<glm::uvec2> window;
    // Whether the objects drawn meanwhile are of another window size, and so stretched over it,
    // and whether it rebuilds the objects once let go; for a change of no given size, both where
    // the size changed.
    bool stretched;
    bool rebuilds;
};

// The bounding box of the pixels that are not black: the loading screen's icon and bar.
std::optional<std::pair<glm::uvec2, glm::uvec2>> litBox(const Bitmap& picture)
{
    glm::uvec2 low(UINT32_MAX);
    glm::uvec2 high(0);
    bool any = false;
    for (uint32_t y = 0; y < picture.getSize().y; ++y)
        for (uint32_t x = 0; x < picture.getSize().x; ++x) {
            const RGBABytes pixel = picture.getColor({ x, y });
            if (pixel.r <= 8 && pixel.g <= 8 && pixel.b <= 8)
                continue;
            any = true;
            low = glm::min(low, glm::uvec2(x, y));
            high = glm::max(high, glm::uvec2(x, y));
        }
    if (!any)
        return std::nullopt;
    return std::pair { low, high };
}

// Whether the picture is the loading screen laid out for a window of its own size (or stretched
// from one laid out for another): the icon and the bar below it centred across, the icon at
// mid-height. A picture of another size left in a corner has them elsewhere.
bool showsLoadingScreenFor(const Bitmap& picture)
{
    const std::optional<std::pair<glm::uvec2, glm::uvec2>> box = litBox(picture);
    if (!box)
        return false;
    const glm::vec2 size(picture.getSize());
    const float centreX = (static_cast<float>(box->first.x) + static_cast<float>(box->second.x) + 1.0f) / 2.0f;
    const float centreY = (static_cast<float>(box->first.y) + static_cast<float>(box->second.y) + 1.0f) / 2.0f;
    return std::abs(centreX - size.x / 2.0f) <= 2.0f + size.x / 100.0f && centreY > size.y * 0.45f
        && centreY < size.y * 0.75f;
}

// Whether the condition comes to hold within the hang guard, the loop running a pass every 50 ms
// meanwhile: while the world's render objects are built on other threads, no picture is looked
// at, and frames drawn as fast as the device lets them would only take the cores from the build.
bool passSparinglyUntil(ScreenUser& user, const std::function<bool()>& condition)
{
    return user.passUntil(
        [&] {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        },
        hangGuard);
}

} // namespace

TEST(WindowChanges, WhileTheWarmupAndTheRebuildAreHeldFramesKeepComingAndEachCoversTheWindow)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=50\n"
        "fxaa=on\ngodRaySamples=0\n");
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        // On the grass at the origin, looking a little down: sky above, grass below.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.25f));
        // The holds read this. The warm-up and the builds started while it is set wait, until it is
        // cleared or they are told to end; so does each pipeline's creation off the main thread,
        // whatever it is told, as a driver call would.
        const auto held = std::make_shared<std::atomic<bool>>(true);
        const std::thread::id mainThread = std::this_thread::get_id();
        DriverShaderWarmup::hold = [held] { return held->load(); };
        WorldDisplay::graphicsBuildHold = [held] { return held->load(); };
        Vk::Pipeline::creationHold
            = [held, mainThread] { return held->load() && std::this_thread::get_id() != mainThread; };
        SmallClientWindow small;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(small));
        GraphicsContext& context = *small.context;
        FrameLoop& frames = *small.frames;
        ArtLoader artLoader(context);
        // As the client runs: worlds are entered behind the loading screen, whose loop starts
        // building the world's render objects ahead (held here from the start).
        enterWorldsBehindLoadingScreen = true;
        ClientMainLoop loop(frames);
        ScreenUser user(loop);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(context, artLoader, tasks);
        ASSERT_TRUE(runLoadingScreen(loop, client, std::move(tasks), std::chrono::minutes(4)));
        WorldDisplay* const display = user.runUntil<WorldDisplay>();
        ASSERT_TRUE(display) << "the command line's world is opened";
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
        const auto keepPicture = [](const Bitmap& picture, const char* name) {
            picture.writeToPNG((std::filesystem::temp_directory_path() / name).string());
        };
        // The change made while everything is held: the first frame after it (the last picture,
        // stretched), then each of the next six frames recorded once the window's new swapchain is
        // in, each written once its slot comes round; all while the holds stand.
        constexpr uint64_t shotFrames = 6;
        // The change made, and the window size it leaves: the size of the swapchain the frames
        // made for it (the surface's, which without a window manager full screen leaves as it is).
        const auto makeChange = [&](Change& change) {
            const glm::uvec2 before = swapchainOf();
            change.make(context, user);
            if (change.window)
                return;
            user.passes(2);
            change.window = swapchainOf();
            change.stretched = change.rebuilds = *change.window != before;
            std::cout << change.name << ": the window is " << change.window->x << " x " << change.window->y << "\n";
        };
        const auto framesWhileHeld = [&](Change& change, std::optional<Bitmap>& first, std::vector<Bitmap>& shots) {
            takeScreenshots();
            frames.requestScreenshot();
            makeChange(change);
            ASSERT_TRUE(user.passUntil([] { return screenshotCount() >= 1; }, hangGuard));
            std::vector<Bitmap> firstShots = takeScreenshots();
            ASSERT_EQ(firstShots.size(), 1u);
            first = std::move(firstShots.front());
            std::optional<uint64_t> framesAtChange;
            uint64_t presentedAtChange = 0;
            ASSERT_TRUE(user.passUntil(
                [&] {
                    if (!framesAtChange && !context.isMinimised() && swapchainOf() == *change.window) {
                        framesAtChange = FrameLoop::getFrameCounter();
                        presentedAtChange = PresentThread::getPresentedCount();
                    }
                    if (!framesAtChange)
                        return false;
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
            shots = takeScreenshots();
            EXPECT_EQ(shots.size(), shotFrames);
        };

        // The world's loading screen, with the warm-up and the objects' build held from the start.
        const auto onLoadingScreen = [&](Change& change) {
            SCOPED_TRACE(std::string("on the loading screen: ") + change.name);
            std::optional<Bitmap> first;
            std::vector<Bitmap> shots;
            ASSERT_NO_FATAL_FAILURE(framesWhileHeld(change, first, shots));
            EXPECT_TRUE(display->isEntering()) << "the loading screen stands";
            ASSERT_TRUE(first);
            EXPECT_EQ(first->getSize(), *change.window);
            if (!showsLoadingScreenFor(*first)) {
                ADD_FAILURE() << "the first frame after the change covers the window";
                keepPicture(*first, "window-change-loading-first.png");
            }
            for (const Bitmap& picture : shots) {
                EXPECT_EQ(picture.getSize(), *change.window);
                if (!showsLoadingScreenFor(picture)) {
                    ADD_FAILURE() << "the loading screen is laid out for the window";
                    keepPicture(picture, "window-change-loading.png");
                    return;
                }
            }
        };

        // The world shown, each change's warm-up and rebuild held.
        const auto inWorld = [&](Change& change) {
            SCOPED_TRACE(std::string("in the world: ") + change.name);
            const int buildsBefore = display->getGraphicsBuilds();
            const glm::uvec2 extentBefore = display->getRenderExtent();
            std::optional<Bitmap> before = change.rebuilds && change.window ? std::nullopt : shoot();
            *held = true;
            std::optional<Bitmap> first;
            std::vector<Bitmap> whileHeldPictures;
            bool drewStretched = false;
            ASSERT_NO_FATAL_FAILURE(framesWhileHeld(change, first, whileHeldPictures));
            if (const FrameDrawer* drawer = display->getFrameDrawer(frames.getThisFrameIndex()))
                drewStretched = drawer->getFrameInputs().shownScaledTo.has_value();
            EXPECT_EQ(display->getGraphicsBuilds(), buildsBefore) << "the rebuild was held";
            EXPECT_EQ(display->getRenderExtent(), extentBefore);
            EXPECT_EQ(drewStretched, change.stretched) << "the old objects' picture was stretched over the window";
            *held = false;

            // The picture with the new objects in, drawn since the pass that put them in, or the
            // one from before for a change that builds none.
            std::optional<Bitmap> shot = std::move(before);
            if (change.rebuilds) {
                shot.reset();
                ASSERT_TRUE(passSparinglyUntil(user, [&] { return display->getGraphicsBuilds() > buildsBefore; }));
                shot = shoot();
            }
            ASSERT_TRUE(shot);
            const Bitmap& reference = *shot;
            ASSERT_EQ(reference.getSize(), *change.window);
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
            // Every picture covers the window: the world where the reference has it. The first,
            // the last picture stretched, shows the old HUD stretched with it; the later ones draw
            // the HUD at the window's own scale over the stretched world.
            ASSERT_TRUE(first);
            whileHeldPictures.insert(whileHeldPictures.begin(), std::move(*first));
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
                EXPECT_TRUE(whole) << "no black region where the world belongs";
                const int hotbar = hotbarRows(picture);
                const bool hotbarAtScale
                    = index == 0 || (hotbar >= referenceHotbar * 9 / 10 && hotbar <= referenceHotbar * 11 / 10);
                EXPECT_TRUE(hotbarAtScale) << "the hotbar: " << hotbar << " rows for " << referenceHotbar;
                if (!whole || !hotbarAtScale) {
                    keepPicture(picture, "window-change-held.png");
                    keepPicture(reference, "window-change-final.png");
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
        // A window manager's maximise: the window takes the size it gives, and says so.
        const auto maximiseTo = [](glm::ivec2 size) {
            return [size](GraphicsContext& window, ScreenUser& player) {
                SDL_SetWindowSize(window.getWindow(), size.x, size.y);
                window.onResized();
                player.push(windowEvent(window, SDL_WINDOWEVENT_MAXIMIZED));
            };
        };
        const auto fullScreenKey = [](GraphicsContext&, ScreenUser& player) { player.press(SDLK_F11); };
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
            player.push(windowEvent(window, SDL_WINDOWEVENT_EXPOSED));
        };

        Change onLoading[] = {
            { "shrunk", resizeTo({ 200, 150 }), glm::uvec2(200, 150), false, false },
            { "grown", resizeTo({ 480, 270 }), glm::uvec2(480, 270), false, false },
            { "maximised", maximiseTo({ 640, 360 }), glm::uvec2(640, 360), false, false },
            { "full screen", fullScreenKey, std::nullopt, false, false },
            { "windowed again", fullScreenKey, std::nullopt, false, false },
            { "minimised and restored", minimiseAndRestore, glm::uvec2(640, 360), false, false },
            { "back to the first size", resizeTo({ 320, 180 }), glm::uvec2(320, 180), false, false },
        };
        for (Change& change : onLoading)
            ASSERT_NO_FATAL_FAILURE(onLoadingScreen(change));
        *held = false;
        ASSERT_TRUE(user.passUntil([&] { return !display->isEntering(); }, hangGuard)) << "the world is shown";

        Change changes[] = {
            // From 320 x 180 to another shape, then past the first size.
            { "shrunk", resizeTo({ 200, 150 }), glm::uvec2(200, 150), true, true },
            { "grown", resizeTo({ 480, 270 }), glm::uvec2(480, 270), true, true },
            { "resolution", [](GraphicsContext&, ScreenUser&) { settings.framebufferResolution = 100; },
                glm::uvec2(480, 270), false, true },
            { "full screen", fullScreenKey, std::nullopt, true, true },
            { "windowed again", fullScreenKey, std::nullopt, true, true },
            { "maximised", maximiseTo({ 640, 360 }), glm::uvec2(640, 360), true, true },
            { "minimised and restored", minimiseAndRestore, glm::uvec2(640, 360), false, false },
        };
        for (Change& change : changes)
            ASSERT_NO_FATAL_FAILURE(inWorld(change));
        EXPECT_EQ(display->getRenderExtent(), glm::uvec2(640, 360));

        // An error of the validation layer ends the process; none of its warnings came either.
        const std::string log = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(log.find("[Vulkan] [Validation]"), std::string::npos) << log;
        *held = false;
        DriverShaderWarmup::hold = nullptr;
        WorldDisplay::graphicsBuildHold = nullptr;
        enterWorldsBehindLoadingScreen = false;
        while (!Display::navStack.empty())
            Display::navStack.pop();
        small.frames.reset();
        Vk::Pipeline::creationHold = nullptr;
    });
}

} // namespace quarrytide
