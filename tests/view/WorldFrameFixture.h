#pragma once
// The world frame on Mesa's software driver with the validation layer on (an invalid use, a
// missing barrier included, ends the process): a single-player world shown in a small window,
// hand-built octrees and palettes for the terrain and lighting passes, and the G-buffer of the
// last frame read back.
#include "app/ClientMainLoop.h"
#include "app/Settings.h"
#include "foundation/Running.h"
#include "render/CubemapAnimation.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "sprites/VoxelTree.h"
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "view/ChunkWindow.h"
#include "view/CombineStage.h"
#include "view/DrawStage.h"
#include "view/FrameDrawer.h"
#include "view/GBufferReadback.h"
#include "view/LightingStage.h"
#include "view/ParticlesStage.h"
#include "view/TerrainReference.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"
#include "world/LocalWorldFixture.h"
#include <SDL2/SDL.h>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace quarrytide {

namespace localWorldTest {

class WorldFrame : public LocalWorldFixture {
protected:
    void SetUp() override
    {
        savedResolution = settings.framebufferResolution;
        if (kept) {
            // The suite's cases draw with the display the case before them left.
            context = std::move(kept->context);
            frames = std::move(kept->frames);
            display = std::move(kept->display);
            ASSERT_TRUE(context && frames && display);
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(context->getWindow(), &width, &height);
            ASSERT_EQ(glm::ivec2(width, height), windowSize());
            return;
        }
        std::filesystem::path world = worldPath();
        if (keepsDisplayForTheSuite()) {
            kept = std::make_unique<Kept>();
            world = kept->dir / "world.qtw";
        }
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        // A small window keeps the software rasteriser quick.
        SDL_SetWindowMinimumSize(context->getWindow(), 1, 1);
        SDL_SetWindowSize(context->getWindow(), windowSize().x, windowSize().y);
        context->onResized();
        frames = std::make_unique<FrameLoop>(*context);
        std::atomic<uint32_t> progress { 0 };
        Cubemap::sky.load(*context, progress);
        Cubemap::sunmap.load(*context, progress);
        context->runAllPostedClosures();
        ASSERT_EQ(progress.load(), 2u);
        createWorldFile(world, false);
        handleClientCommandLine({ "client", "--singleplayer", world.string() });
        display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        ASSERT_TRUE(display);
    }
    void TearDown() override
    {
        settings.framebufferResolution = savedResolution;
        if (kept && context && frames && display) {
            // What a case may have set on the display goes back to how a new display starts; the
            // next case sets its own scene before it draws.
            context->getDevice()->waitIdle();
            display->setScene({});
            display->setReferencePath(false);
            display->setFixedFrameTime(std::nullopt);
            display->setThirdPersonView(false);
            display->setGpuDebugMode(0);
            kept->context = std::move(context);
            kept->frames = std::move(frames);
            kept->display = std::move(display);
            return;
        }
        close(context, frames, display);
    }
    // Closes the display the suite's cases shared.
    static void TearDownTestSuite()
    {
        if (kept)
            close(kept->context, kept->frames, kept->display);
        kept.reset();
    }
    static void close(std::unique_ptr<GraphicsContext>& context, std::unique_ptr<FrameLoop>& frames,
        std::shared_ptr<WorldDisplay>& display)
    {
        if (display)
            display->onQuit();
        display.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
        running = true;
        Cubemap::sky.view.reset();
        Cubemap::sky.image.reset();
        Cubemap::sunmap.view.reset();
        Cubemap::sunmap.image.reset();
        frames.reset();
        context.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void drawOne() { drawOneFrame(*frames); }
    // The window's size when the world display is made. A fixture that draws at another size
    // says so here, so that the display builds its render objects once for it (on the software
    // driver a build of the world's pipelines costs seconds) rather than once more for a resize.
    virtual glm::ivec2 windowSize() const { return { 320, 180 }; }
    // Whether the suite's cases draw with one window, device and world display, made by its first
    // case and closed after its last (on the software driver the device and the world's pipelines
    // cost seconds each time they are made). Each case then finds the display as a new one starts,
    // except for the world it shows, the player's pose and the time of day, which a case that
    // needs them sets itself.
    virtual bool keepsDisplayForTheSuite() const { return false; }

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    std::shared_ptr<WorldDisplay> display;
    int32_t savedResolution = 100;

private:
    struct Kept {
        TempDir dir;
        std::unique_ptr<GraphicsContext> context;
        std::unique_ptr<FrameLoop> frames;
        std::shared_ptr<WorldDisplay> display;
    };
    inline static std::unique_ptr<Kept> kept;
};

// Sets the octree and palette the terrain pass reads, through host-visible texel buffers; the
// octree's block leaf table covers its first `tableNodes` nodes.
class HandBuiltScene {
public:
    HandBuiltScene(GraphicsContext& context, const reference::Tree& tree, const std::vector<reference::Entry>& palette,
        uint64_t tableNodes = UINT64_MAX)
        : treeSet(VoxelTree::makeHostSet(
            context.getDevice(), *context.voxelTreeDescriptorSetLayout(), tree.nodes, tableNodes))
        , paletteSet(Vk::makeHostWordSet(context.getDevice(), *context.voxelPaletteDescriptorSetLayout(),
              palette.data(), palette.size() * sizeof(reference::Entry)))
    {
    }
    // The scene's octree never changes: its count of uploads is a number no other scene of the
    // process has, so that frames of one scene may hold rays for the next (a scene made where the
    // last one was freed may have sets at the same addresses).
    WorldScene scene() const
    {
        const uint64_t uploads = sceneNumber;
        return { [this](Vk::CommandBuffer&) -> const Vk::DescriptorSet& { return *treeSet; },
            [this]() -> const Vk::DescriptorSet& { return *paletteSet; }, {}, [uploads] { return uploads; }, {} };
    }

private:
    inline static uint64_t scenesMade = 0;
    const uint64_t sceneNumber = ++scenesMade;
    std::shared_ptr<Vk::DescriptorSet> treeSet;
    std::shared_ptr<Vk::DescriptorSet> paletteSet;
};

inline constexpr uint32_t groundRef = 0x80000000u | 1u;

// Air above z = 0, the palette's entry 1 below it (the upper half of the root in z wraps to
// negative z).
inline reference::Tree flatGround()
{
    reference::Tree tree;
    for (uint32_t k = 4; k < 8; ++k)
        tree.nodes[k] = groundRef;
    return tree;
}

inline std::vector<reference::Entry> grassPalette()
{
    std::vector<reference::Entry> palette(2);
    palette[1].colour = reference::packBytes(0x50, 0xA0, 0x30, 0xFF);
    palette[1].light = reference::packBytes(0, 0, 0, 40);
    palette[1].bias = reference::packBytes(10, 20, 30, 0);
    palette[1].refract = 0;
    return palette;
}

// The shader tests draw into a window of 65 x 37: the middle column and row have a camera ray
// with an x or z component of exactly zero.
class TerrainShader : public WorldFrame {
protected:
    void SetUp() override
    {
        // Set before the display builds its render objects, which follow them.
        settings.fxaa = false;
        settings.ambientOcclusion = false;
        settings.shadows = false;
        savedViewDistances = { settings.horizontalViewDistance, settings.verticalViewDistance };
        WorldFrame::SetUp();
        settings.framebufferResolution = 100;
        // Morning, with the sun high enough that the player carries no light of its own into the
        // light target.
        display->getWorld()->setTimeOfDay(5000);
    }
    glm::ivec2 windowSize() const override { return { 65, 37 }; }
    bool keepsDisplayForTheSuite() const override { return true; }
    void TearDown() override
    {
        settings.fxaa = true;
        settings.ambientOcclusion = true;
        settings.shadows = true;
        settings.godRaySamples = 40;
        settings.particleEffects = true;
        settings.horizontalViewDistance = savedViewDistances.x;
        settings.verticalViewDistance = savedViewDistances.y;
        // The scene's sets go once no frame reads them.
        if (context)
            context->getDevice()->waitIdle();
        scene.reset();
        WorldFrame::TearDown();
    }

    // Puts the eye at the position, looking with the angles, and draws three frames of the scene:
    // the last is drawn from the rays the one before held (WorldRenderObjects::heldHits).
    void drawScene(const reference::Tree& tree, const std::vector<reference::Entry>& palette, glm::dvec3 eye,
        float pitch, float yaw)
    {
        this->tree = tree;
        this->palette = palette;
        // The device is idle after every drawScene, so the previous buffers can go.
        scene = std::make_unique<HandBuiltScene>(*context, this->tree, this->palette, tableNodes);
        display->setScene(scene->scene());
        Player& player = *display->getPlayer();
        player.position += eye - player.getEyePos();
        player.pitch = pitch;
        player.yaw = yaw;
        drawOne();
        drawOne();
        drawOne();
        context->getDevice()->waitIdle();
    }

    // The drawer of the frame drawn last.
    FrameDrawer& lastDrawer() { return *display->getFrameDrawer(frames->getThisFrameIndex()); }

    reference::Sky sky()
    {
        const FrameInputs& inputs = lastDrawer().getFrameInputs();
        reference::Sky result;
        result.skyboxTransform = inputs.skyboxTransform;
        result.inverseSkyboxTransform = glm::inverse(inputs.skyboxTransform);
        result.skyColor = inputs.skyColor;
        // The test cube maps are 0x4060A0FF on every face, stored as sRGB.
        const glm::vec3 map(
            reference::fromSrgbByte(0x40), reference::fromSrgbByte(0x60), reference::fromSrgbByte(0xA0));
        result.skyMap = map;
        result.sunMap = glm::vec4(map, 1.0f);
        return result;
    }

    GBuffer readBack() { return readGBuffer(*context, display->getRenderObjects()); }

    // Compares every pixel with the reference; returns the number of pixels whose hit or miss
    // differs (rays grazing an edge may fall either way in single precision).
    int compareWithReference(const GBuffer& gpu, float tolerance = 0.01f)
    {
        const FrameUniforms record = lastDrawer().getFrameRecord();
        const reference::Sky expectedSky = sky();
        const reference::Marcher marcher(tree, palette, record, expectedSky);
        int differing = 0;
        for (uint32_t y = 0; y < gpu.size.y; ++y)
            for (uint32_t x = 0; x < gpu.size.x; ++x) {
                const size_t i = gpu.at(x, y);
                const reference::Pixel expected = marcher.shade(marcher.cameraRay(x, y, gpu.size.x, gpu.size.y));
                const bool gpuHit = gpu.depth[i] < 1.0f;
                if (gpuHit != expected.hit) {
                    ++differing;
                    continue;
                }
                const auto near = [&](glm::vec4 a, glm::vec4 b, float within, const char* what) {
                    for (int c = 0; c < 4; ++c)
                        if (std::abs(a[c] - b[c]) > within) {
                            ADD_FAILURE() << what << " at " << x << "," << y << " channel " << c << ": gpu " << a[c]
                                          << " reference " << b[c];
                            return;
                        }
                };
                near(gpu.albedo[i], glm::clamp(expected.albedo, 0.0f, 1.0f), tolerance, "albedo");
                near(gpu.position[i], expected.position, 2e-3f, "position");
                near(gpu.normal[i], expected.normal, 1e-3f, "normal");
                near(gpu.light[i], expected.light, tolerance, "light");
                EXPECT_NEAR(gpu.depth[i], expected.depth, 1e-4f) << x << "," << y;
            }
        return differing;
    }

    glm::ivec2 savedViewDistances { 16, 16 };
    std::unique_ptr<HandBuiltScene> scene;
    // How many of the tree's nodes the next drawScene's block leaf table covers.
    uint64_t tableNodes = UINT64_MAX;
    reference::Tree tree;
    std::vector<reference::Entry> palette;
};

} // namespace localWorldTest
} // namespace quarrytide
