// The world frame drawn on the usual path and on the reference path (the shaders' plain
// computation, see WorldRenderObjects) shows the same picture: four scenes through the client's
// own start and main loop, over the generated assets with the validation layer on, in a window of
// 320 x 180 at the default picture settings (full resolution, ambient occlusion, shadows, 40
// god-ray samples, FXAA). Each scene is drawn on the usual path, then twice on the reference path,
// with the world left untouched in between and the frame clock fixed: the two reference pictures
// must be identical, and the usual one must keep at least 99.5 % of its pixels within 2/255 of the
// reference in every channel and none beyond 16/255. Each picture is checked to show its scene, so
// that a blank frame cannot pass. The pictures and a difference image are written to the folder
// QUARRYTIDE_KEEP_SCREENSHOTS names when it is set, and on a failure to a folder in the temporary
// directory otherwise.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "app/TerrainDumpWorlds.h"
#include "blocks/Block.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/HangGuard.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "view/ChunkWindow.h"
#include "view/FrameDrawer.h"
#include "view/FrameRecords.h"
#include "view/TreeLeaf.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"
#include "world/LocalWorld.h"
#include "world/World.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide {

namespace {

// Ticks of the time of day: 0 is sunrise, a tick a second.
constexpr int morningTicks = 6000;
constexpr int noonTicks = 21600;
constexpr int midnightTicks = 64800;

// The criterion, per channel in bytes of the window's picture.
constexpr int nearChannel = 2;
constexpr int farChannel = 16;
constexpr double leastNearShare = 0.995;

// How far the usual picture is from the reference one.
struct PictureDifference {
    // Shares of the pixels with a channel more than nearChannel and more than farChannel apart.
    double beyondNear = 0.0;
    double beyondFar = 0.0;
    int largest = 0;
    glm::uvec2 largestAt { 0 };
    // Each channel's difference times 8.
    Bitmap image { { 1, 1 }, nullptr };

    bool passes() const { return beyondNear <= 1.0 - leastNearShare && beyondFar == 0.0; }
    std::string describe() const
    {
        std::ostringstream out;
        out << beyondNear * 100.0 << " % of the pixels beyond " << nearChannel << "/255, " << beyondFar * 100.0
            << " % beyond " << farChannel << "/255, the largest difference " << largest << "/255 at (" << largestAt.x
            << ", " << largestAt.y << ")";
        return out.str();
    }
};

PictureDifference compare(const Bitmap& usual, const Bitmap& reference)
{
    PictureDifference difference;
    const glm::uvec2 size = usual.getSize();
    difference.image = Bitmap(size, nullptr);
    size_t near = 0;
    size_t far = 0;
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) {
            const RGBABytes a = usual.getColor({ x, y });
            const RGBABytes b = reference.getColor({ x, y });
            const int channels[4]
                = { std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a) };
            const int most = *std::max_element(std::begin(channels), std::end(channels));
            near += most > nearChannel ? 1 : 0;
            far += most > farChannel ? 1 : 0;
            if (most > difference.largest) {
                difference.largest = most;
                difference.largestAt = { x, y };
            }
            const auto scaled = [](int channel) { return static_cast<uint8_t>(std::min(255, channel * 8)); };
            difference.image.setColor({ x, y }, scaled(channels[0]), scaled(channels[1]), scaled(channels[2]), 255);
        }
    const double pixels = static_cast<double>(size.x) * size.y;
    difference.beyondNear = static_cast<double>(near) / pixels;
    difference.beyondFar = static_cast<double>(far) / pixels;
    return difference;
}

// The mean colour (0 to 255) of the pixels within radius of the centre that lie in the picture.
glm::vec3 meanAround(const Bitmap& picture, glm::ivec2 centre, int radius)
{
    glm::dvec3 sum(0.0);
    int counted = 0;
    for (int y = centre.y - radius; y <= centre.y + radius; ++y)
        for (int x = centre.x - radius; x <= centre.x + radius; ++x) {
            if (x < 0 || y < 0 || x >= int(picture.getSize().x) || y >= int(picture.getSize().y))
                continue;
            const RGBABytes pixel = picture.getColor({ uint32_t(x), uint32_t(y) });
            sum += glm::dvec3(pixel.r, pixel.g, pixel.b);
            ++counted;
        }
    return counted ? glm::vec3(sum / double(counted)) : glm::vec3(0.0f);
}

float brightness(glm::vec3 colour) { return (colour.r + colour.g + colour.b) / 3.0f; }

// The client in a 320 x 180 window showing the world of its command line, with what a scene
// needs to wait for the world and to draw it both ways.
class ShownWorld {
public:
    ShownWorld(ClientMainLoop& loop, FrameLoop& frames, std::shared_ptr<WorldDisplay> display)
        : loop(loop)
        , frames(frames)
        , display(std::move(display))
    {
    }

    WorldDisplay& shown() const { return *display; }
    Player& player() const { return *display->getPlayer(); }
    World& world() const { return *display->getWorld(); }

    // Main-loop passes (each ticks the world as due and draws a frame) until the condition holds;
    // the player is put back at its place and look before each pass.
    bool runUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            hold();
            loop.runPass();
            hold();
            if (condition())
                return true;
        }
        return false;
    }
    // As runUntil, but the condition is checked after each pass's updates and before its frame is
    // drawn; when it holds, the pass returns without drawing.
    bool runUntilBeforeDrawing(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            hold();
            loop.handleEvents();
            loop.runFastUpdate();
            loop.runFixedUpdates(SDL_GetTicks64());
            hold();
            if (condition())
                return true;
            drawFrame(frames);
        }
        return false;
    }
    FrameLoop& frameLoop() const { return frames; }
    void holdAt(glm::dvec3 position, float yaw, float pitch)
    {
        held = Pose { position, yaw, pitch };
        hold();
    }

    // Every chunk of the view box is linked and the octree's changes are on the GPU.
    bool settled()
    {
        ChunkWindow& window = display->getChunkWindow();
        if (window.areBoxRequestsPending() || !window.getLoadingChunks().empty() || !window.getBoxCompleteSeconds())
            return false;
        for (int k = 0; k < ChunkWindow::numEncodingQueues; ++k)
            if (!window.getEncodingQueue(k).empty())
                return false;
        return window.getVoxelTree().getQueuedUpdateCount() == 0;
    }

    // What the last frame's terrain pass did with the rays held from the frames before.
    WorldRenderObjects::HeldHitMode heldHitMode() const
    {
        return display->getFrameDrawer(frames.getThisFrameIndex())->getRenderObjects().heldHits.lastMode;
    }

    // The window pixel that shows the world point in the last drawn frame, if it is in front of
    // the camera.
    std::optional<glm::ivec2> pixelOf(glm::dvec3 point) const
    {
        const FrameUniforms& record = display->getFrameDrawer(frames.getThisFrameIndex())->getFrameRecord();
        const glm::dvec3 camera
            = (glm::dvec3(glm::ivec3(record.cameraVoxel)) + glm::dvec3(record.cameraVoxelFraction)) / 8.0;
        const glm::vec4 clip = record.projection * record.view * glm::vec4(glm::vec3(point - camera), 1.0f);
        if (clip.w <= 0.0f)
            return std::nullopt;
        const glm::vec2 at = (glm::vec2(clip) / clip.w * 0.5f + 0.5f)
            * glm::vec2(frames.swapchain().getExtent().width, frames.swapchain().getExtent().height);
        return glm::ivec2(at);
    }

    // The point `distance` blocks from the camera along the ray through the window's point `at`
    // (-1 to 1 across, the centre at 0) in the last drawn frame.
    glm::dvec3 pointAhead(glm::vec2 at, double distance) const
    {
        const FrameUniforms& record = display->getFrameDrawer(frames.getThisFrameIndex())->getFrameRecord();
        const glm::dvec3 camera
            = (glm::dvec3(glm::ivec3(record.cameraVoxel)) + glm::dvec3(record.cameraVoxelFraction)) / 8.0;
        const glm::vec4 far = record.inverseViewProjection * glm::vec4(at, -1.0f, 1.0f);
        return camera + distance * glm::normalize(glm::dvec3(glm::vec3(far) / far.w));
    }

    // Draws the scene as it stands on the usual path and twice on the reference path, at one fixed
    // frame time and without a tick between, and holds the pictures against each other. The
    // usual picture is returned for the scene's own checks. With `fromHeldRays`, the usual path
    // first draws two frames of the same view at a frame time 0.7 s earlier (animated voxels and
    // waves elsewhere), so that the usual picture is drawn from the rays they found and held.
    std::optional<Bitmap> drawBothWays(const std::string& scene, bool fromHeldRays = false)
    {
        hold();
        display->setReferencePath(false);
        if (fromHeldRays) {
            display->setFixedFrameTime(SDL_GetTicks() - 700);
            drawOneFrame(frames);
            drawOneFrame(frames);
        }
        display->setFixedFrameTime(SDL_GetTicks());
        const std::optional<Bitmap> usual = drawAndShoot(frames);
        if (fromHeldRays) {
            EXPECT_EQ(heldHitMode(), WorldRenderObjects::HeldHitMode::read)
                << scene << ": the usual picture was not drawn from the held rays";
        }
        display->setReferencePath(true);
        const std::optional<Bitmap> reference = drawAndShoot(frames);
        const std::optional<Bitmap> again = drawAndShoot(frames);
        display->setReferencePath(false);
        display->setFixedFrameTime(std::nullopt);
        EXPECT_TRUE(usual && reference && again) << scene << ": a picture was not taken";
        if (!usual || !reference || !again)
            return std::nullopt;
        EXPECT_EQ(usual->getSize(), glm::uvec2(320, 180));

        const PictureDifference repeated = compare(*again, *reference);
        const PictureDifference difference = compare(*usual, *reference);
        std::cout << scene << ": " << difference.describe() << "\n";
        EXPECT_EQ(repeated.largest, 0) << scene << ": the reference path drawn twice differs, " << repeated.describe();
        EXPECT_TRUE(difference.passes()) << scene << ": the usual path is not the reference path's picture, "
                                         << difference.describe();
        const char* const keep = std::getenv("QUARRYTIDE_KEEP_SCREENSHOTS");
        if (keep || !difference.passes() || repeated.largest != 0) {
            const std::filesystem::path folder
                = keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path() / "reference-path-failed";
            std::filesystem::create_directories(folder);
            usual->writeToPNG((folder / (scene + "-usual.png")).string());
            reference->writeToPNG((folder / (scene + "-reference.png")).string());
            again->writeToPNG((folder / (scene + "-reference-again.png")).string());
            difference.image.writeToPNG((folder / (scene + "-difference.png")).string());
            std::cout << scene << ": the pictures are in " << folder << "\n";
        }
        return usual;
    }

private:
    struct Pose {
        glm::dvec3 position;
        float yaw;
        float pitch;
    };
    void hold()
    {
        if (!held)
            return;
        Player& standing = player();
        standing.position = held->position;
        standing.velocity = {};
        standing.yaw = held->yaw;
        standing.pitch = held->pitch;
    }

    ClientMainLoop& loop;
    FrameLoop& frames;
    std::shared_ptr<WorldDisplay> display;
    std::optional<Pose> held;
};

// Starts the client in process on the command line's world with the settings file's lines (the
// validation layer on and the picture settings at their defaults), loads every asset, shows the
// world in a 320 x 180 window and runs the body over it; the log must hold no warning after.
void withShownWorld(const std::string& worldFile, const std::string& settingsLines,
    const std::function<void()>& writeWorld, const std::function<void(ShownWorld&)>& body)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf", "validationLayers=on\n" + settingsLines);
    runInProcessClient({ "quarrytide", "--singleplayer", worldFile }, [&](InProcessClient& client) {
        ASSERT_NO_FATAL_FAILURE(writeWorld());
        SmallClientWindow window;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(window));
        std::unique_ptr<FrameLoop>& frames = window.frames;
        {
            ArtLoader artLoader(*window.context);
            ClientMainLoop loop(*frames);
            std::shared_ptr<WorldDisplay> display = loadIntoWorld(loop, client, *window.context, artLoader);
            ASSERT_TRUE(display);
            ShownWorld shown(loop, *frames, display);
            display.reset();
            ASSERT_TRUE(shown.runUntil([&] { return shown.shown().getRenderExtent() == glm::uvec2(320, 180); }));
            // The settings that choose what the passes compute are the defaults.
            const WorldRenderSettings drawn = shown.shown().getRenderSettings();
            const WorldRenderSettings defaults;
            EXPECT_EQ(drawn.framebufferResolution, defaults.framebufferResolution);
            EXPECT_EQ(drawn.ambientOcclusion, defaults.ambientOcclusion);
            EXPECT_EQ(drawn.shadows, defaults.shadows);
            EXPECT_EQ(drawn.godRaySamples, defaults.godRaySamples);
            EXPECT_EQ(drawn.fxaa, defaults.fxaa);
            EXPECT_EQ(drawn.particleEffects, defaults.particleEffects);
            body(shown);
        }
        const std::string log = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(warningsAndErrors(log), "") << log;
        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
    });
}

} // namespace

// A new survival world of seed 42 at noon, seen by its new player standing where it started and
// looking level: sky above, ground below.
TEST(ReferencePath, ANewSurvivalWorldAtNoonIsTheReferencePicture)
{
    withShownWorld(
        "survival.quarrytide", "horizontalViewDistance=3\nverticalViewDistance=2\n",
        [] { makeTypedWorld("survival.quarrytide", "main:survival", SurvivalWorldType::Settings(42)); },
        [](ShownWorld& shown) {
            const glm::dvec3 start = shown.player().position;
            shown.holdAt(start, shown.player().yaw, 0.0f);
            shown.world().setTimeOfDay(noonTicks);
            ASSERT_TRUE(shown.runUntil([&] { return shown.settled(); })) << "the view box was never shown";
            shown.world().setTimeOfDay(noonTicks);
            const std::optional<Bitmap> picture = shown.drawBothWays("survival-noon", true);
            ASSERT_TRUE(picture);
            const auto [top, bottom] = topAndBottom(*picture);
            const auto sky = [](glm::vec3 colour) { return colour.b > colour.r && colour.b > 100.0f; };
            EXPECT_TRUE(sky(top)) << top.r << " " << top.g << " " << top.b;
            EXPECT_FALSE(sky(bottom)) << bottom.r << " " << bottom.g << " " << bottom.b;
            EXPECT_EQ(countMagenta(*picture), 0);
        });
}

// A flat world with a torch, a small tree and a pool around a player on the grass at the origin:
// the torch at midnight, lighting the ground around it; the tree against the morning sun, seen from
// close by through its leaves; the pool at noon, looked down into.
TEST(ReferencePath, AFlatWorldsTorchTreeAndPoolAreTheReferencePictures)
{
    const glm::dvec3 standing(0.5, 0.5, 0.0);
    withShownWorld(
        "flat.quarrytide", "horizontalViewDistance=2\nverticalViewDistance=2\n",
        [&] { writeFlatWorldWithPlayer("flat.quarrytide", standing, 0.0f, 0.0f); },
        [&](ShownWorld& shown) {
            shown.holdAt(standing, 0.0f, 0.0f);
            auto* const local = dynamic_cast<LocalWorld*>(&shown.world());
            ASSERT_NE(local, nullptr);
            LocalWorld& world = *local;
            ASSERT_TRUE(shown.runUntil([&] {
                return shown.settled() && world.getBlockAt({ 0, 0, -1 });
            })) << "the ground never loaded";

            // The torch north-west of the player, a stone beside it; a log 4 blocks away, a little
            // left of where the morning sun stands, with leaves around its top; north of the
            // player a pool one block deep with a stone at the bottom of its middle.
            world.setTimeOfDay(morningTicks);
            const glm::vec3 sun
                = glm::normalize(glm::vec3(shown.player().getSkyboxTransform() * glm::vec4(0, 1, 0, 0)));
            const float sunYaw = std::atan2(sun.x, sun.y);
            const float sunPitch = -std::asin(sun.z);
            const float treeYaw = sunYaw - 0.45f;
            const glm::ivec3 trunk(int(std::floor(standing.x + 4.0 * std::sin(treeYaw))),
                int(std::floor(standing.y + 4.0 * std::cos(treeYaw))), 0);
            const glm::ivec3 torch(-3, 7, 0);
            // East of the torch a stone, whose shadow in the torch's light falls to the east.
            const glm::ivec3 blocker = torch + glm::ivec3(1, 0, 0);
            std::vector<glm::ivec3> placed { torch, blocker };
            world.setBlockAt(torch, "main:torch", 4, true);
            world.setBlockAt(blocker, "main:stone", 0, true);
            for (int z = 0; z < 3; ++z) {
                world.setBlockAt(trunk + glm::ivec3(0, 0, z), "main:oakLog", 0, true);
                placed.push_back(trunk + glm::ivec3(0, 0, z));
            }
            for (int x = -1; x <= 1; ++x)
                for (int y = -1; y <= 1; ++y)
                    for (int z = 2; z <= 3; ++z)
                        if (glm::ivec3(x, y, z) != glm::ivec3(0, 0, 2)) {
                            world.setBlockAt(trunk + glm::ivec3(x, y, z), "main:leaves", 0, true);
                            placed.push_back(trunk + glm::ivec3(x, y, z));
                        }
            world.setBlockAt({ 0, 4, -2 }, "main:stone", 0, true);
            placed.push_back({ 0, 4, -2 });
            for (int x = -1; x <= 1; ++x)
                for (int y = 3; y <= 5; ++y)
                    for (int z = -1; z <= -1; ++z) {
                        world.setBlockAt({ x, y, z }, "main:waterBlock", 255, true);
                        placed.push_back({ x, y, z });
                    }
            ChunkWindow& window = shown.shown().getChunkWindow();
            const auto allShown = [&] {
                return std::all_of(placed.begin(), placed.end(), [&](glm::ivec3 block) {
                    const uint32_t leaf = treeLeafAt(window.getVoxelTree(), block);
                    const Block* const there = world.getBlockAt(block);
                    return there && there->getId() != "main:air" && leaf != VoxelTree::air;
                });
            };
            ASSERT_TRUE(shown.runUntil([&] { return allShown() && window.getActiveLights() > 0 && shown.settled(); }))
                << "the placed blocks never reached the window";

            {
                SCOPED_TRACE("the torch at midnight");
                shown.holdAt(standing, 0.0f, 0.5f);
                world.setTimeOfDay(midnightTicks);
                const std::optional<Bitmap> picture = shown.drawBothWays("flat-torch-midnight", true);
                ASSERT_TRUE(picture);
                // The ground south of the torch against its mirror image across the line of sight.
                const glm::dvec3 beside(torch.x + 0.5, torch.y - 0.5, 0.0);
                const glm::dvec3 mirrored(2.0 * standing.x - beside.x, beside.y, 0.0);
                const std::optional<glm::ivec2> lit = shown.pixelOf(beside);
                const std::optional<glm::ivec2> dark = shown.pixelOf(mirrored);
                ASSERT_TRUE(lit && dark);
                const float near = brightness(meanAround(*picture, *lit, 3));
                const float far = brightness(meanAround(*picture, *dark, 3));
                EXPECT_GT(near, 2.0f * far + 10.0f) << "near " << near << ", far " << far;
            }
            {
                SCOPED_TRACE("the tree in the morning");
                shown.holdAt(standing, sunYaw, sunPitch);
                world.setTimeOfDay(morningTicks);
                const std::optional<Bitmap> picture = shown.drawBothWays("flat-tree-morning", true);
                ASSERT_TRUE(picture);
                // The sun at the centre (right of the crosshair), the leaves beside it.
                const glm::vec3 glare = meanAround(*picture, { 168, 90 }, 1);
                EXPECT_GT(brightness(glare), 200.0f) << glare.r << " " << glare.g << " " << glare.b;
                const std::optional<glm::ivec2> leaves = shown.pixelOf(glm::dvec3(trunk) + glm::dvec3(0.5, 0.5, 3.0));
                ASSERT_TRUE(leaves);
                const glm::vec3 colour = meanAround(*picture, *leaves, 4);
                EXPECT_GT(colour.g, colour.b) << colour.r << " " << colour.g << " " << colour.b;
            }
            {
                SCOPED_TRACE("the pool at noon");
                shown.holdAt(standing, 0.0f, 0.5f);
                world.setTimeOfDay(noonTicks);
                const std::optional<Bitmap> picture = shown.drawBothWays("flat-pool-noon", true);
                ASSERT_TRUE(picture);
                const std::optional<glm::ivec2> water = shown.pixelOf({ 0.5, 4.5, 0.0 });
                const std::optional<glm::ivec2> grass = shown.pixelOf({ 2.5, 2.5, 0.0 });
                ASSERT_TRUE(water && grass);
                const glm::vec3 pool = meanAround(*picture, *water, 4);
                const glm::vec3 ground = meanAround(*picture, *grass, 4);
                EXPECT_GT(pool.b - pool.r, ground.b - ground.r + 10.0f)
                    << "pool " << pool.r << " " << pool.g << " " << pool.b << ", grass " << ground.r << " " << ground.g
                    << " " << ground.b;
            }
        });
}

// Frames drawn with the camera still may reuse what the frame before found along its rays. The
// frame in which the view changes must not: a flat world seen looking a little up, held still for
// a few frames, then a stone placed where the sky was, then the camera turned. The frame that
// first shows each change is the reference picture, and the stone is in it.
TEST(ReferencePath, TheFrameAfterAStillCameraShowsAPlacedBlockAndATurnAsTheReferenceDoes)
{
    const glm::dvec3 standing(0.5, 0.5, 0.0);
    withShownWorld(
        "flat.quarrytide", "horizontalViewDistance=2\nverticalViewDistance=2\n",
        [&] { writeFlatWorldWithPlayer("flat.quarrytide", standing, 0.0f, 0.0f); },
        [&](ShownWorld& shown) {
            const float lookingUp = -0.15f;
            shown.holdAt(standing, 0.0f, lookingUp);
            auto* const local = dynamic_cast<LocalWorld*>(&shown.world());
            ASSERT_NE(local, nullptr);
            LocalWorld& world = *local;
            world.setTimeOfDay(noonTicks);
            ASSERT_TRUE(shown.runUntil([&] {
                return shown.settled() && world.getBlockAt({ 0, 0, -1 });
            })) << "the ground never loaded";
            const auto stillFrames = [&] {
                int frames = 0;
                return shown.runUntil([&] { return ++frames == 6; });
            };

            SCOPED_TRACE("a stone placed where the sky was");
            ASSERT_TRUE(stillFrames());
            const std::optional<Bitmap> before = drawAndShoot(shown.frameLoop());
            ASSERT_TRUE(before);
            const glm::ivec3 stone(0, 6, 2);
            const std::optional<glm::ivec2> stoneAt = shown.pixelOf(glm::dvec3(stone) + glm::dvec3(0.5, 0.0, 0.5));
            ASSERT_TRUE(stoneAt);
            const glm::vec3 sky = meanAround(*before, *stoneAt, 2);
            EXPECT_TRUE(sky.b > sky.r && sky.b > 100.0f) << sky.r << " " << sky.g << " " << sky.b;
            ASSERT_TRUE(stillFrames());
            world.setBlockAt(stone, "main:stone", 0, true);
            ChunkWindow& window = shown.shown().getChunkWindow();
            // Main-loop passes until the stone is in the octree's words on the CPU side, with the
            // upload for the GPU still queued: the next frame drawn is the first that shows it.
            ASSERT_TRUE(shown.runUntilBeforeDrawing([&] {
                return treeLeafAt(window.getVoxelTree(), stone) != VoxelTree::air
                    && window.getVoxelTree().getQueuedUpdateCount() > 0;
            })) << "the stone never reached the window";
            // The sun where it stood, whatever the time the passes took.
            world.setTimeOfDay(noonTicks);
            const std::optional<Bitmap> placed = shown.drawBothWays("flat-stone-in-the-sky");
            ASSERT_TRUE(placed);
            const glm::vec3 seen = meanAround(*placed, *stoneAt, 2);
            EXPECT_GT(glm::length(seen - sky), 40.0f)
                << "the stone is not drawn: " << seen.r << " " << seen.g << " " << seen.b;

            SCOPED_TRACE("the camera turned");
            ASSERT_TRUE(stillFrames());
            float yaw = 0.4f;
            shown.holdAt(standing, yaw, lookingUp);
            world.setTimeOfDay(noonTicks);
            const std::optional<Bitmap> turned = shown.drawBothWays("flat-stone-turned");
            ASSERT_TRUE(turned);

            // Frames that each turn the camera a little: the frame before's beams were computed for
            // other directions and must not stand for this frame's.
            const auto turningFrames = [&](int count) {
                for (int i = 0; i < count; ++i) {
                    yaw += 0.03f;
                    shown.holdAt(standing, yaw, lookingUp);
                    if (!shown.runUntil([] { return true; }))
                        return false;
                }
                return true;
            };
            SCOPED_TRACE("the camera turning a little each frame");
            ASSERT_TRUE(stillFrames());
            ASSERT_TRUE(turningFrames(3));
            yaw += 0.03f;
            shown.holdAt(standing, yaw, lookingUp);
            world.setTimeOfDay(noonTicks);
            ASSERT_TRUE(shown.drawBothWays("flat-turning"));

            SCOPED_TRACE("a stone placed where the sky was, shown in a turning frame");
            ASSERT_TRUE(stillFrames());
            ASSERT_TRUE(turningFrames(3));
            const std::optional<Bitmap> ahead = drawAndShoot(shown.frameLoop());
            ASSERT_TRUE(ahead);
            const glm::ivec3 second(glm::floor(shown.pointAhead({ 0.5f, -0.2f }, 6.5)));
            const std::optional<glm::ivec2> secondBefore = shown.pixelOf(glm::dvec3(second) + 0.5);
            ASSERT_TRUE(secondBefore);
            const glm::vec3 skyAhead = meanAround(*ahead, *secondBefore, 2);
            ASSERT_TRUE(skyAhead.b > skyAhead.r && skyAhead.b > 100.0f)
                << skyAhead.r << " " << skyAhead.g << " " << skyAhead.b;
            world.setBlockAt(second, "main:stone", 0, true);
            ASSERT_TRUE(shown.runUntilBeforeDrawing([&] {
                return treeLeafAt(window.getVoxelTree(), second) != VoxelTree::air
                    && window.getVoxelTree().getQueuedUpdateCount() > 0;
            })) << "the second stone never reached the window";
            yaw += 0.03f;
            shown.holdAt(standing, yaw, lookingUp);
            world.setTimeOfDay(noonTicks);
            const std::optional<Bitmap> turnedOntoStone = shown.drawBothWays("flat-stone-while-turning");
            ASSERT_TRUE(turnedOntoStone);
            const std::optional<glm::ivec2> secondAt = shown.pixelOf(glm::dvec3(second) + 0.5);
            ASSERT_TRUE(secondAt);
            const glm::vec3 seenAhead = meanAround(*turnedOntoStone, *secondAt, 2);
            EXPECT_GT(glm::length(seenAhead - skyAhead), 40.0f)
                << "the second stone is not drawn: " << seenAhead.r << " " << seenAhead.g << " " << seenAhead.b;
        });
}

} // namespace quarrytide
