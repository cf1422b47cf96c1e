// A world shown through the client's own start and main loop, entered behind the loading screen as
// the client enters it, over the generated assets with the validation layer on (a render area past
// its framebuffer, or any other invalid use, ends the process): the window shrinks to another
// shape, grows past its first size and then the game's resolution changes. Each change rebuilds
// the world's render objects on a thread of their own; the test holds each rebuild until frames
// have been presented meanwhile, and every picture presented while it runs shows the world whole:
// sky and grass where the picture drawn with the new objects has them, stretched over the window.
#include <SDL2/SDL.h>

#include <chrono>
#include <filesystem>
#include <iterator>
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
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCore.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "support/TimedLatch.h"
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

// Points across the picture, clear of the horizon's band, at fractions of its width and height.
std::vector<glm::vec2> samplePoints()
{
    std::vector<glm::vec2> points;
    for (const float y : { 0.03f, 0.1f, 0.2f, 0.8f, 0.9f, 0.97f })
        for (const float x : { 0.03f, 0.3f, 0.55f, 0.75f, 0.97f })
            points.push_back({ x, y });
    return points;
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

} // namespace

TEST(WindowResize, EveryPictureWhileTheWorldsObjectsAreRebuiltShowsTheWorldWholeAndFramesKeepComing)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=50\n"
        "fxaa=on\ngodRaySamples=0\n");
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        // On the grass at the origin, looking a little down: sky above, grass below.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.25f));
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

        // Each change: held rebuilds' frames keep coming and are whole, then the new objects draw.
        const auto rebuildAfter
            = [&](const std::string& change, const std::function<void()>& make, glm::uvec2 window, bool scaled) {
                  SCOPED_TRACE(change);
                  const int buildsBefore = display->getGraphicsBuilds();
                  const glm::uvec2 extentBefore = display->getRenderExtent();
                  TimedLatch release;
                  WorldDisplay::graphicsBuildGate = [&release] { release.wait(); };
                  make();
                  takeScreenshots();
                  // The first pass with the window's new swapchain starts the rebuild, which the gate
                  // holds; the frames after it are looked at.
                  const auto swapchainOf = [&] {
                      const VkExtent2D extent = frames.swapchain().getExtent();
                      return glm::uvec2(extent.width, extent.height);
                  };
                  // A screenshot of each of the six frames presented from then on.
                  constexpr uint64_t heldFrames = 6;
                  std::optional<uint64_t> framesAtChange;
                  bool drewScaled = false;
                  ASSERT_TRUE(user.passUntil(
                      [&] {
                          if (!framesAtChange && swapchainOf() == window)
                              framesAtChange = FrameLoop::getFrameCounter();
                          if (!framesAtChange)
                              return false;
                          if (const FrameDrawer* drawer = display->getFrameDrawer(frames.getThisFrameIndex()))
                              drewScaled = drewScaled || drawer->getFrameInputs().shownScaledTo.has_value();
                          if (FrameLoop::getFrameCounter() - *framesAtChange >= heldFrames)
                              return true;
                          frames.requestScreenshot();
                          return false;
                      },
                      hangGuard))
                      << "frames kept being presented while the objects were rebuilt";
                  EXPECT_EQ(display->getGraphicsBuilds(), buildsBefore) << "the rebuild was held";
                  EXPECT_EQ(display->getRenderExtent(), extentBefore);
                  EXPECT_EQ(drewScaled, scaled) << "the old objects' picture was stretched over the window";
                  release.countDown();
                  WorldDisplay::graphicsBuildGate = {};
                  ASSERT_TRUE(user.passUntil([&] { return display->getGraphicsBuilds() > buildsBefore; }, hangGuard));
                  // The held frames' pictures are written as their slots come round.
                  ASSERT_TRUE(user.passUntil([] { return screenshotCount() >= heldFrames; }, hangGuard));
                  const std::vector<Bitmap> whileRebuilt = takeScreenshots();

                  // The picture with the new objects in, which have drawn since the pass that put
                  // them in.
                  frames.requestScreenshot();
                  ASSERT_TRUE(user.passUntil([] { return screenshotCount() >= 1; }, hangGuard));
                  const std::vector<Bitmap> rebuiltShots = takeScreenshots();
                  ASSERT_EQ(rebuiltShots.size(), 1u);
                  const Bitmap& rebuilt = rebuiltShots.front();
                  ASSERT_EQ(rebuilt.getSize(), swapchainOf());
                  int skyPoints = 0;
                  int grassPoints = 0;
                  for (const glm::vec2 point : points) {
                      skyPoints += seenAt(rebuilt, point) == Seen::Sky ? 1 : 0;
                      grassPoints += seenAt(rebuilt, point) == Seen::Grass ? 1 : 0;
                  }
                  EXPECT_GE(skyPoints, 5) << "the sky above";
                  EXPECT_GE(grassPoints, 5) << "the grass below";
                  for (size_t index = 0; index < whileRebuilt.size(); ++index) {
                      const Bitmap& picture = whileRebuilt[index];
                      EXPECT_EQ(picture.getSize(), rebuilt.getSize());
                      for (const glm::vec2 point : points) {
                          const Seen expected = seenAt(rebuilt, point);
                          if (expected == Seen::Other)
                              continue;
                          const Seen seen = seenAt(picture, point);
                          EXPECT_EQ(seen, expected) << "picture " << index << " at (" << point.x << ", " << point.y
                                                    << ") shows " << nameOf(seen) << " for " << nameOf(expected);
                          if (seen != expected) {
                              picture.writeToPNG(
                                  (std::filesystem::temp_directory_path() / "window-resize-held.png").string());
                              rebuilt.writeToPNG(
                                  (std::filesystem::temp_directory_path() / "window-resize-final.png").string());
                              return;
                          }
                      }
                  }
              };
        const auto resizeTo = [&context](glm::ivec2 size) {
            return [&context, size] {
                SDL_SetWindowSize(context.getWindow(), size.x, size.y);
                context.onResized();
            };
        };
        // From 320 x 180 to another shape, then past the first size.
        ASSERT_NO_FATAL_FAILURE(rebuildAfter("shrunk", resizeTo({ 200, 150 }), { 200, 150 }, true));
        ASSERT_NO_FATAL_FAILURE(rebuildAfter("grown", resizeTo({ 480, 270 }), { 480, 270 }, true));
        ASSERT_NO_FATAL_FAILURE(rebuildAfter(
            "resolution", [] { settings.framebufferResolution = 100; }, { 480, 270 }, false));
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
