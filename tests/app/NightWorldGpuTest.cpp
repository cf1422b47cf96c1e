// A flat single-player world at night through the client's own start and main loop, over the
// generated assets with the validation layer on: a torch lights the ground around it and sends up
// flame particles, a dropped stone turns, the selector outlines the block under the crosshair
// (red with a bare hand on stone, white with a chisel), a driven belt moves its frames, and the
// third-person camera shows the avatar's face with the ground behind it. The world frame's targets
// are read back after each drawn frame; the position target says which point of the world every
// pixel shows.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/ItemEntity.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Side.h"
#include "foundation/Utilities.h"
#include "items/ItemStack.h"
#include "machines/MBeltMotor.h"
#include "machines/belts/Belt.h"
#include "machines/belts/BeltView.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "view/ChunkWindow.h"
#include "view/FrameDrawer.h"
#include "view/GBufferReadback.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {

// Midnight: the hour 0 of the "time" command.
constexpr int nightTicks = 64800;

// One drawn frame's targets with the camera they were drawn from (the eye in first person).
struct NightFrame {
    GBuffer targets;
    glm::dvec3 eye { 0.0 };

    bool shows(size_t i) const { return targets.depth[i] < 1.0f; }
    glm::dvec3 worldAt(size_t i) const { return eye + glm::dvec3(glm::vec3(targets.position[i])); }
    size_t pixels() const { return targets.albedo.size(); }
};

// Where the frame's camera stood: its record's camera voxel (eighths of a block) and fraction.
glm::dvec3 cameraOf(const FrameUniforms& record)
{
    return (glm::dvec3(glm::ivec3(record.cameraVoxel)) + glm::dvec3(record.cameraVoxelFraction)) / 8.0;
}

// The target pixel that shows the world point in the frame of the record, if it is on screen.
std::optional<size_t> pixelOf(const FrameUniforms& record, const GBuffer& targets, glm::dvec3 point)
{
    const glm::vec4 clip = record.projection * record.view * glm::vec4(glm::vec3(point - cameraOf(record)), 1.0f);
    if (clip.w <= 0.0f)
        return std::nullopt;
    const glm::vec2 at = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(targets.size);
    if (at.x < 0.0f || at.y < 0.0f || at.x >= float(targets.size.x) || at.y >= float(targets.size.y))
        return std::nullopt;
    return targets.at(uint32_t(at.x), uint32_t(at.y));
}

bool insideBox(glm::dvec3 point, glm::dvec3 low, glm::dvec3 high)
{
    return glm::all(glm::greaterThanEqual(point, low)) && glm::all(glm::lessThanEqual(point, high));
}

// The mean light on the top face of the ground within radius of the column's centre.
float meanGroundLight(const NightFrame& frame, glm::dvec2 centre, double radius, int& counted)
{
    double sum = 0.0;
    counted = 0;
    for (size_t i = 0; i < frame.pixels(); ++i) {
        const glm::dvec3 at = frame.worldAt(i);
        if (!frame.shows(i) || frame.targets.normal[i].z < 0.9f || std::abs(at.z) > 0.05
            || glm::distance(glm::dvec2(at), centre) > radius)
            continue;
        const glm::vec4 light = frame.targets.light[i];
        sum += (light.r + light.g + light.b) / 3.0;
        ++counted;
    }
    return counted ? static_cast<float>(sum / counted) : 0.0f;
}

// The pixels whose albedo differs between the frames (both must show the same view), split by
// whether either frame's point lies in the box.
struct AlbedoChanges {
    int inside = 0;
    int outside = 0;
    // Where the first few changes outside the box are.
    std::string strays;
};

AlbedoChanges albedoChanges(const NightFrame& a, const NightFrame& b, glm::dvec3 low, glm::dvec3 high,
    const std::function<bool(glm::dvec3)>& ignored = {})
{
    AlbedoChanges changes;
    for (size_t i = 0; i < a.pixels(); ++i) {
        if (glm::distance(a.targets.albedo[i], b.targets.albedo[i]) < 0.02f)
            continue;
        const bool inBox
            = (a.shows(i) && insideBox(a.worldAt(i), low, high)) || (b.shows(i) && insideBox(b.worldAt(i), low, high));
        if (inBox)
            ++changes.inside;
        else if (!ignored || !((a.shows(i) && ignored(a.worldAt(i))) || (b.shows(i) && ignored(b.worldAt(i))))) {
            if (++changes.outside <= 5) {
                const glm::dvec3 at = a.worldAt(i);
                changes.strays += formatString("($+, $+, $+) ", at.x, at.y, at.z);
            }
        }
    }
    return changes;
}

} // namespace

TEST(NightWorld, ATorchLightsAndSmokesAStoneSpinsTheSelectorOutlinesTheAimedBlockABeltRunsAndThirdPersonFacesTheAvatar)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=100\n");
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        // On the grass at the origin, looking north and down at the ground three blocks ahead.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.5f));
        SmallClientWindow small;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(small));
        const std::unique_ptr<GraphicsContext>& context = small.context;
        std::unique_ptr<FrameLoop>& frames = small.frames;
        ArtLoader artLoader(*context);
        ClientMainLoop loop(*frames);
        std::shared_ptr<WorldDisplay> display = loadIntoWorld(loop, client, *context, artLoader);
        ASSERT_TRUE(display);
        auto* const world = dynamic_cast<LocalWorld*>(display->getWorld().get());
        ASSERT_NE(world, nullptr);
        Player& player = *display->getPlayer();

        const auto runUntil = [&loop](const std::function<bool()>& condition, std::chrono::seconds limit) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (std::chrono::steady_clock::now() < end) {
                loop.runPass();
                if (condition())
                    return true;
            }
            return false;
        };
        const auto runFor = [&runUntil](std::chrono::milliseconds length) {
            const auto end = std::chrono::steady_clock::now() + length;
            runUntil([&end] { return std::chrono::steady_clock::now() >= end; }, std::chrono::seconds(60));
        };
        const auto frameRecord = [&] { return display->getFrameDrawer(frames->getThisFrameIndex())->getFrameRecord(); };
        // Draws one frame and reads back what it drew. A pass draws nothing while its frame slot
        // is still taken (its last frame not yet presented, which a busy host delays), so passes
        // run until one draws.
        const auto drawAndRead = [&] {
            const auto end = std::chrono::steady_clock::now() + hangGuard;
            while (!loop.runPass() && std::chrono::steady_clock::now() < end) { }
            context->getDevice()->waitIdle();
            return NightFrame { readGBuffer(*context, display->getRenderObjects()), cameraOf(frameRecord()) };
        };

        const glm::ivec3 torch(-3, 7, 0);
        const glm::ivec3 motor(1, 5, 0);
        ASSERT_TRUE(runUntil(
            [&] {
                return player.onGround && world->getBlockAt(torch) && world->getBlockAt(motor)
                    && world->getBlockAt(glm::ivec3(0, 3, -1));
            },
            hangGuard))
            << "the ground around the player never loaded";
        world->setTimeOfDay(nightTicks);
        const glm::dvec3 eye = player.getEyePos();

        // The torch, upright on the grass, and the dark ground before it stood there, once the
        // window shows the ground under the crosshair and around the torch's cell.
        NightFrame dark;
        const glm::dvec2 beside(torch.x + 0.5, torch.y + 0.5);
        int darkCount = 0;
        ASSERT_TRUE(runUntil(
            [&] {
                dark = drawAndRead();
                meanGroundLight(dark, beside, 1.2, darkCount);
                return darkCount > 20 && dark.shows(dark.targets.at(dark.targets.size.x / 2, dark.targets.size.y / 2));
            },
            hangGuard))
            << "the ground never showed";
        world->setBlockAt(torch, "main:torch", 4, true);
        ASSERT_EQ(world->getBlockAt(torch)->getId(), "main:torch");
        // The window takes the light and the flame's effect once the chunk is encoded again.
        ChunkWindow& window = display->getChunkWindow();
        ASSERT_TRUE(
            runUntil([&] { return window.getActiveLights() > 0 && window.getParticles().count > 0; }, hangGuard))
            << "the torch's light and flame never reached the window";
        runFor(std::chrono::milliseconds(200));
        {
            SCOPED_TRACE("the torch");
            const NightFrame lit = drawAndRead();
            // Beside the torch and on the mirror image of that place across the line of sight:
            // the player's own light falls on both alike.
            const glm::dvec2 mirrored(2.0 * eye.x - beside.x, beside.y);
            int nearCount = 0;
            int farCount = 0;
            const float nearLight = meanGroundLight(lit, beside, 1.2, nearCount);
            const float farLight = meanGroundLight(lit, mirrored, 1.2, farCount);
            const float before = meanGroundLight(dark, beside, 1.2, darkCount);
            EXPECT_GT(nearCount, 20);
            EXPECT_GT(farCount, 20);
            EXPECT_GT(nearLight, 2.0f * farLight + 0.02f) << "near " << nearLight << ", far " << farLight;
            EXPECT_GT(nearLight, 2.0f * before + 0.02f) << "lit " << nearLight << ", before " << before;

            // Flame particles live in the window and reach the particle target around the
            // torch's head, and nowhere else.
            const FrameUniforms record = frameRecord();
            const glm::vec4 clip = record.projection * record.view
                * glm::vec4(glm::vec3(glm::dvec3(torch) + glm::dvec3(0.5, 0.5, 0.85) - eye), 1.0f);
            ASSERT_GT(clip.w, 0.0f);
            const glm::vec2 flame = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(lit.targets.size);
            int particles = 0;
            int strays = 0;
            for (uint32_t y = 0; y < lit.targets.size.y; ++y)
                for (uint32_t x = 0; x < lit.targets.size.x; ++x) {
                    if (glm::length(glm::vec3(lit.targets.particle[lit.targets.at(x, y)])) < 0.01f)
                        continue;
                    const bool nearFlame = glm::distance(glm::vec2(x, y), flame) < lit.targets.size.x * 0.25f;
                    particles += nearFlame ? 1 : 0;
                    strays += nearFlame ? 0 : 1;
                }
            EXPECT_GT(particles, 0);
            EXPECT_EQ(strays, 0);
        }

        // The selector on a stone block under the crosshair: red while the bare hand cannot dig
        // it, white with a chisel. Only its outline changes between the two frames.
        const RayHit aimed = world->castRay(eye, glm::dvec3(player.getForwardVector()), 8.0);
        ASSERT_TRUE(aimed.hit);
        world->setBlockAt(aimed.blockPos, "main:stone", 0, true);
        // Drawn once the crosshair's pixel no longer shows the grass it showed before.
        const size_t crosshair = dark.targets.at(dark.targets.size.x / 2, dark.targets.size.y / 2);
        ASSERT_TRUE(runUntil(
            [&] {
                return glm::distance(drawAndRead().targets.albedo[crosshair], dark.targets.albedo[crosshair]) > 0.02f;
            },
            hangGuard))
            << "the stone never showed under the crosshair";
        {
            SCOPED_TRACE("the selector");
            ASSERT_FALSE(player.canDig(aimed.blockPos));
            const NightFrame bare = drawAndRead();
            player.setStackInSlot(player.getSelectedSlot(), ItemStack("main:chisel", 1));
            ASSERT_TRUE(player.canDig(aimed.blockPos));
            const NightFrame chisel = drawAndRead();
            const glm::dvec3 low = glm::dvec3(aimed.blockPos) - 0.02;
            const glm::dvec3 high = glm::dvec3(aimed.blockPos) + 1.02;
            const AlbedoChanges outline = albedoChanges(bare, chisel, low, high);
            EXPECT_GT(outline.inside, 10);
            EXPECT_EQ(outline.outside, 0) << outline.strays;
            // The middle of the top face keeps the stone's colour in both frames.
            const glm::dvec3 middle = glm::dvec3(aimed.blockPos) + glm::dvec3(0.5, 0.5, 1.0);
            const AlbedoChanges centre = albedoChanges(
                bare, chisel, middle - glm::dvec3(0.25, 0.25, 0.02), middle + glm::dvec3(0.25, 0.25, 0.02));
            EXPECT_EQ(centre.inside, 0);
            // The crosshair's pixel shows the aimed block.
            EXPECT_TRUE(insideBox(chisel.worldAt(crosshair), low, high));
        }

        // A dropped stone, out of the player's reach, settles and turns: between two frames only
        // its own pixels change.
        const std::shared_ptr<ItemEntity> stone = world->spawn<ItemEntity>(
            glm::dvec3(-1.5, 4.0, 0.3), glm::vec3(0.0f), blockRegistry.getBlockByName("main:stone")->toItemStack(1));
        ASSERT_TRUE(runUntil([&] { return stone->onGround; }, hangGuard));
        runFor(std::chrono::milliseconds(200));
        {
            SCOPED_TRACE("the dropped stone");
            const NightFrame first = drawAndRead();
            runFor(std::chrono::milliseconds(300));
            const NightFrame second = drawAndRead();
            const glm::dvec3 at = stone->position;
            const AlbedoChanges turned = albedoChanges(first, second, at - 0.6, at + 0.6);
            EXPECT_GT(turned.inside, 5);
            EXPECT_EQ(turned.outside, 0) << turned.strays;
        }

        // A belt motor with energy drives four conveyors east with stone on them; the cells show
        // the belt's frames, which differ between two frames a few steps apart.
        world->setBlockAt(motor, "main:beltMotor", Side::East.value, true);
        for (int x = 1; x <= 4; ++x)
            world->setBlockAt(motor + glm::ivec3(x, 0, 0), "main:conveyorBelt", Side::East.value, true);
        auto driving = std::dynamic_pointer_cast<MBeltMotor>(world->getMachine(motor));
        ASSERT_TRUE(driving);
        driving->getComponent<ElectricComponent>().addEnergy(1000000);
        ItemStack load = blockRegistry.getBlockByName("main:stone")->toItemStack(1);
        driving->onItemStackEntering(Side::West, load);
        const auto motorMeta = [&] { return *world->getBlockMeta(motor); };
        ASSERT_TRUE(runUntil([&] { return (motorMeta() & MBeltMotor::runningBit) != 0; }, hangGuard))
            << "the motor never ran";
        {
            SCOPED_TRACE("the belt");
            // Where the carried stones are when a frame is drawn: they move along as well.
            const std::shared_ptr<Belt> belt = driving->getComponent<BeltComponent>().getOutputBelt(Side::East);
            std::vector<glm::dvec3> carried;
            const auto drawBelt = [&] {
                NightFrame frame = drawAndRead();
                for (const Belt::Element& element : belt->items)
                    carried.push_back(getBeltItemPosition(*belt, element));
                return frame;
            };
            const NightFrame first = drawBelt();
            // The motor's meta holds the belt's clock, whose last two bits pick the frame.
            const uint8_t firstState = motorMeta();
            const glm::dvec3 low = glm::dvec3(motor + glm::ivec3(1, 0, 0)) - 0.02;
            const glm::dvec3 high = glm::dvec3(motor + glm::ivec3(5, 1, 1)) + 0.02;
            // The motor shows the belt's frames too; the carried and the dropped stones move.
            const glm::dvec3 dropped = stone->position;
            const auto moving = [&](glm::dvec3 point) {
                return insideBox(point, glm::dvec3(motor) - 0.02, glm::dvec3(motor) + 1.02)
                    || glm::distance(point, dropped) < 1.0
                    || std::any_of(carried.begin(), carried.end(),
                        [&point](glm::dvec3 item) { return glm::distance(point, item) < 0.5; });
            };
            // The belt's clock steps in the world's ticks and the conveyors' sprites follow on the
            // next frames. Two neighbouring pictures of the belt may differ in a few pixels only, so
            // a frame is drawn at each of the clock's next steps (its four pictures come round) and
            // the conveyor pixels that differ from the first frame in any of them are counted.
            std::vector<bool> changedOnce(first.pixels(), false);
            int conveyorPixels = 0;
            uint8_t lastState = firstState;
            for (int attempt = 0; attempt < 6 && conveyorPixels <= 10; ++attempt) {
                ASSERT_TRUE(runUntil([&] { return (motorMeta() & 12) != (lastState & 12); }, hangGuard))
                    << "the belt stood still";
                lastState = motorMeta();
                loop.runPass();
                const NightFrame second = drawBelt();
                const AlbedoChanges changes = albedoChanges(first, second, low, high, moving);
                EXPECT_EQ(changes.outside, 0) << changes.strays;
                // The conveyors' own pixels change, the carried stones left out.
                for (size_t i = 0; i < first.pixels(); ++i)
                    if (!changedOnce[i] && first.shows(i) && insideBox(first.worldAt(i), low, high)
                        && !moving(first.worldAt(i))
                        && glm::distance(first.targets.albedo[i], second.targets.albedo[i]) >= 0.02f) {
                        changedOnce[i] = true;
                        ++conveyorPixels;
                    }
            }
            EXPECT_GT(conveyorPixels, 10);
        }

        // Third person, looking level to the north: the camera stands 4 blocks ahead of the eye
        // and looks back at the avatar's face, with the ground below the horizon behind it and the
        // sky above.
        player.pitch = 0.0f;
        player.yaw = 0.0f;
        display->setThirdPersonView(true);
        {
            SCOPED_TRACE("third person");
            const NightFrame front = drawAndRead();
            const FrameUniforms record = frameRecord();
            const glm::dvec3 camera = player.getEyePos() + glm::dvec3(0.0, 4.0, 0.0);
            EXPECT_LT(glm::distance(front.eye, camera), 1e-3)
                << front.eye.x << " " << front.eye.y << " " << front.eye.z;
            // The avatar's skin below its eyes, on the front of its head (voxel 4, 5, 15 of the
            // sprite, whose front face is 0.25 ahead of the player's centre).
            const glm::dvec3 face = player.position + glm::dvec3(0.0625, 0.25, 1.9375);
            const std::optional<size_t> facePixel = pixelOf(record, front.targets, face);
            ASSERT_TRUE(facePixel);
            ASSERT_TRUE(front.shows(*facePixel));
            EXPECT_LT(glm::distance(front.worldAt(*facePixel), face), 0.1);
            const glm::vec4 skin = front.targets.albedo[*facePixel];
            EXPECT_GT(skin.r, 0.4f) << "not the face's skin: " << skin.r << " " << skin.g << " " << skin.b;
            EXPECT_GT(skin.g, 0.2f) << "not the face's skin: " << skin.r << " " << skin.g << " " << skin.b;
            // The grass behind the player, beside its shadow on the screen.
            const glm::dvec3 ground(2.5, -3.0, 0.0);
            const std::optional<size_t> groundPixel = pixelOf(record, front.targets, ground);
            ASSERT_TRUE(groundPixel);
            ASSERT_TRUE(front.shows(*groundPixel)) << "sky below the horizon";
            EXPECT_LT(glm::distance(front.worldAt(*groundPixel), ground), 0.2);
            EXPECT_GT(front.targets.normal[*groundPixel].z, 0.9f);
            // 20 degrees above the horizon.
            const std::optional<size_t> skyPixel = pixelOf(record, front.targets, camera + glm::dvec3(0.0, -20.0, 7.3));
            ASSERT_TRUE(skyPixel);
            EXPECT_FALSE(front.shows(*skyPixel)) << "terrain above the horizon";
        }
        display->setThirdPersonView(false);

        // Nothing the world or the loading said was a warning or an error.
        const std::string log = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(warningsAndErrors(log), "") << log;

        display.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
    });
}

} // namespace quarrytide
