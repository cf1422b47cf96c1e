// The world frame on Mesa's software driver with the validation layer on (an invalid use, a
// missing barrier included, ends the process): the render objects built and chained frame after
// frame, rebuilt once per change, the frame record and the stages, and the terrain and combine
// shaders read back on hand-built octrees and palettes and compared with a CPU reference.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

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
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "view/ChunkWindow.h"
#include "view/CombineStage.h"
#include "view/DrawStage.h"
#include "view/FrameDrawer.h"
#include "view/LightingStage.h"
#include "view/ParticlesStage.h"
#include "view/TerrainReference.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace localWorldTest {
namespace {

class WorldFrame : public LocalWorldFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        // A small window keeps the software rasteriser quick.
        SDL_SetWindowSize(context->getWindow(), 320, 180);
        context->onResized();
        frames = std::make_unique<FrameLoop>(*context);
        std::atomic<uint32_t> progress { 0 };
        Cubemap::sky.load(*context, progress);
        Cubemap::sunmap.load(*context, progress);
        context->runPostedClosures();
        context->runPostedClosures();
        ASSERT_EQ(progress.load(), 2u);
        savedResolution = settings.framebufferResolution;
        createWorld();
        handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
        display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        ASSERT_TRUE(display);
    }
    void TearDown() override
    {
        settings.framebufferResolution = savedResolution;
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
    // Draws until a frame was drawn; a slot still busy skips, which a bounded retry covers.
    void drawOne()
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
            if (drawFrame(*frames))
                return;
        FAIL() << "no frame was drawn";
    }

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    std::shared_ptr<WorldDisplay> display;
    int32_t savedResolution = 100;
};

TEST_F(WorldFrame, RenderObjectsChainFrameAfterFrameAndARebuildFollowsEachChangeOnce)
{
    settings.framebufferResolution = 100;
    for (int i = 0; i < 4; ++i)
        drawOne();
    EXPECT_EQ(display->getGraphicsBuilds(), 1);
    const VkExtent2D window = frames->swapchain().getExtent();
    EXPECT_EQ(display->getRenderExtent(), glm::uvec2(window.width, window.height));

    settings.framebufferResolution = 50;
    drawOne();
    EXPECT_EQ(display->getGraphicsBuilds(), 2);
    EXPECT_EQ(display->getRenderExtent(), glm::uvec2(window.width / 2, window.height / 2));
    for (int i = 0; i < 3; ++i)
        drawOne();
    EXPECT_EQ(display->getGraphicsBuilds(), 2);
    ASSERT_TRUE(display->getFrameDrawer(0) && display->getFrameDrawer(1));
    EXPECT_NE(display->getFrameDrawer(0), display->getFrameDrawer(1));
}

// The chunk window's arrays go onto the device with the first frame; each frame then uploads what
// changed before its passes (the validation layer checks the barriers) and draws both arrays.
TEST_F(WorldFrame, TheChunkWindowsLightsAndParticlesAreUploadedBeforeEachFrameDrawsThem)
{
    ChunkWindow& window = display->getChunkWindow();
    window.addBlockLight(LightingStage::LightSource({ 8, 8, 8 }, { 1, 0.5f, 0 }, 0));
    ParticlesStage::Particle particle;
    particle.startSize = particle.endSize = 0.1f;
    particle.deathTime = 0xFFFFFFFFu;
    window.emitParticle(particle);
    EXPECT_FALSE(window.getBlockLights().isAttached());
    drawOne();
    EXPECT_TRUE(window.getBlockLights().isAttached());
    EXPECT_FALSE(window.getBlockLights().isFullCopyPending());
    EXPECT_FALSE(window.getParticles().isFullCopyPending());

    window.addBlockLight(LightingStage::LightSource({ 16, 8, 8 }, { 1, 1, 1 }, 0));
    window.setBlockLight(0, LightingStage::LightSource({ 24, 8, 8 }, { 1, 1, 1 }, 0));
    EXPECT_TRUE(window.getBlockLights().isFullCopyPending()) << "grew to 2";
    drawOne();
    window.setBlockLight(1, LightingStage::LightSource({ 32, 8, 8 }, { 1, 1, 1 }, 0));
    EXPECT_EQ(window.getBlockLights().getDirtyRegions().size(), 1u);
    drawOne();
    EXPECT_TRUE(window.getBlockLights().getDirtyRegions().empty());
    EXPECT_FALSE(window.getBlockLights().isFullCopyPending());
}

TEST_F(WorldFrame, StagesAreNamedInOrderAndTheirFirstUseAddsNoTimeSample)
{
    drawOne();
    FrameDrawer& first = *display->getFrameDrawer(frames->getThisFrameIndex());
    std::vector<std::string> names;
    for (const DrawStage* stage : first.getStages())
        names.push_back(stage->getName());
    EXPECT_EQ(names, (std::vector<std::string> { "Terrain", "Models", "Particles", "Lighting", "Combine" }));
    drawOne();
    // Each drawer has been used once: no stage has a sample yet.
    for (const int index : { 0, 1 }) {
        std::ostringstream lines;
        display->getFrameDrawer(index)->writeStageDebugLines(lines);
        EXPECT_EQ(lines.str(),
            "  Terrain: 0.01ms\n  Models: 0.01ms\n  Particles: 0.01ms\n  Lighting: 0.01ms\n"
            "  Combine: 0.01ms\n");
    }
    drawOne();
    drawOne();
    const bool timed = context->getDevice()->areTimerQueriesEnabled();
    for (const DrawStage* stage : display->getFrameDrawer(0)->getStages())
        EXPECT_EQ(stage->getAverageTime() != 0.01, timed) << stage->getName();
}

TEST_F(WorldFrame, EntityLightsStopAt256WithOneWarningAFrame)
{
    int lightsToAdd = 257;
    uint64_t stored = 0;
    WorldScene scene;
    scene.draw = [&](FrameDrawer& drawer) {
        for (int i = 0; i < lightsToAdd; ++i)
            drawer.lightingStage->addEntityLight(LightingStage::LightSource({ 8, 8, 8 }, { 1, 1, 1 }, 0));
        stored = drawer.lightingStage->getEntityLightCount();
    };
    display->setScene(scene);
    CaptureStdout capture;
    drawOne();
    drawOne();
    lightsToAdd = 0;
    drawOne();
    const std::string log = capture.finish();
    EXPECT_EQ(stored, 0u);
    const std::string warning = "The number of entity lights maxed out in the current frame!";
    size_t warnings = 0;
    for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u) << log;
    lightsToAdd = 3;
    drawOne();
    EXPECT_EQ(stored, 3u);
}

TEST_F(WorldFrame, TheCombineRecordFollowsTheSettingsAndTheThirdPersonView)
{
    settings.fxaa = false;
    settings.godRaySamples = 7;
    display->setGpuDebugMode(3);
    display->setThirdPersonView(true);
    drawOne();
    FrameDrawer& drawer = *display->getFrameDrawer(frames->getThisFrameIndex());
    const CombineUniforms& record = drawer.combineStage->getRecord();
    EXPECT_EQ(record.fxaa, 0);
    EXPECT_EQ(record.godRaySamples, 7);
    EXPECT_EQ(record.debugMode, 3);
    EXPECT_EQ(record.viewDistance, 16.0f * settings.horizontalViewDistance);
    EXPECT_EQ(record.verticalViewDistance, 16.0f * settings.verticalViewDistance);
    EXPECT_EQ(record.projection, drawer.projection);
    const glm::mat4 camera = display->getPlayer()->getCameraTransform();
    EXPECT_EQ(record.view[0][0], -camera[0][0]);
    EXPECT_EQ(record.view[3][2], 0.0f);
    EXPECT_EQ(drawer.view[3][2], -drawer.getFrameInputs().thirdPersonDistance);
    settings.fxaa = true;
    settings.godRaySamples = 40;
}

// The G-buffer of the last frame, read back: colours decoded to linear, depth as stored.
struct GBuffer {
    glm::uvec2 size { 0 };
    std::vector<glm::vec4> particle;
    std::vector<glm::vec4> albedo;
    std::vector<glm::vec4> normal;
    std::vector<glm::vec4> position;
    std::vector<glm::vec4> light;
    std::vector<glm::vec4> sun;
    std::vector<float> depth;
    size_t at(uint32_t x, uint32_t y) const { return size_t { y } * size.x + x; }
};

// Sets the octree and palette the terrain pass reads, through host-visible storage buffers.
class HandBuiltScene {
public:
    HandBuiltScene(GraphicsContext& context, const reference::Tree& tree, const std::vector<reference::Entry>& palette)
    {
        const std::shared_ptr<Vk::Device>& device = context.getDevice();
        constexpr uint32_t host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        const uint64_t treeBytes = tree.nodes.size() * 4;
        const uint64_t paletteBytes = palette.size() * sizeof(reference::Entry);
        treeBuffer = std::make_shared<Vk::Buffer>(device, treeBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, host);
        std::memcpy(treeBuffer->hostdata(), tree.nodes.data(), treeBytes);
        paletteBuffer = std::make_shared<Vk::Buffer>(device, paletteBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, host);
        std::memcpy(paletteBuffer->hostdata(), palette.data(), paletteBytes);
        pool = Vk::DescriptorPool::Builder().addDescriptorType(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2).build(device, 2);
        treeSet = std::make_shared<Vk::DescriptorSet>(device, pool, *context.arrayDescriptorSetLayout());
        treeSet->setStorageBuffer(0, *treeBuffer, 0, treeBytes);
        paletteSet = std::make_shared<Vk::DescriptorSet>(device, pool, *context.voxelPaletteDescriptorSetLayout());
        paletteSet->setStorageBuffer(0, *paletteBuffer, 0, paletteBytes);
    }
    WorldScene scene() const
    {
        return { [this](Vk::CommandBuffer&) -> const Vk::DescriptorSet& { return *treeSet; },
            [this]() -> const Vk::DescriptorSet& { return *paletteSet; }, {} };
    }

private:
    std::shared_ptr<Vk::Buffer> treeBuffer;
    std::shared_ptr<Vk::Buffer> paletteBuffer;
    std::shared_ptr<Vk::DescriptorPool> pool;
    std::shared_ptr<Vk::DescriptorSet> treeSet;
    std::shared_ptr<Vk::DescriptorSet> paletteSet;
};

constexpr uint32_t groundRef = 0x80000000u | 1u;

// Air above z = 0, the palette's entry 1 below it (the upper half of the root in z wraps to
// negative z).
reference::Tree flatGround()
{
    reference::Tree tree;
    for (uint32_t k = 4; k < 8; ++k)
        tree.nodes[k] = groundRef;
    return tree;
}

std::vector<reference::Entry> grassPalette()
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
        WorldFrame::SetUp();
        SDL_SetWindowSize(context->getWindow(), 65, 37);
        context->onResized();
        settings.fxaa = false;
        settings.ambientOcclusion = false;
        settings.shadows = false;
        settings.framebufferResolution = 100;
    }
    void TearDown() override
    {
        settings.fxaa = true;
        settings.ambientOcclusion = true;
        settings.shadows = true;
        settings.godRaySamples = 40;
        scene.reset();
        WorldFrame::TearDown();
    }

    // Puts the eye at the position, looking with the angles, and draws two frames of the scene.
    void drawScene(const reference::Tree& tree, const std::vector<reference::Entry>& palette, glm::dvec3 eye,
        float pitch, float yaw)
    {
        this->tree = tree;
        this->palette = palette;
        // The device is idle after every drawScene, so the previous buffers can go.
        scene = std::make_unique<HandBuiltScene>(*context, this->tree, this->palette);
        display->setScene(scene->scene());
        Player& player = *display->getPlayer();
        player.position += eye - player.getEyePos();
        player.pitch = pitch;
        player.yaw = yaw;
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

    GBuffer readBack();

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

    std::unique_ptr<HandBuiltScene> scene;
    reference::Tree tree;
    std::vector<reference::Entry> palette;
};

GBuffer TerrainShader::readBack()
{
    WorldRenderObjects& objects = display->getRenderObjects();
    GBuffer result;
    result.size = objects.extent;
    const size_t count = size_t { objects.extent.x } * objects.extent.y;
    const std::shared_ptr<Vk::Device>& device = context->getDevice();
    constexpr uint32_t host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    struct Target {
        Vk::Image* image;
        VkImageLayout layout;
        uint32_t aspect;
        uint32_t texelBytes;
        std::shared_ptr<Vk::Buffer> buffer;
    };
    std::vector<Target> targets {
        { objects.albedoImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 4, nullptr },
        { objects.normalImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 16, nullptr },
        { objects.positionImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 16,
            nullptr },
        { objects.lightImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 16, nullptr },
        { objects.sunImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 4, nullptr },
        { objects.depthImage.get(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, 4,
            nullptr },
        { objects.particleImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 4,
            nullptr },
    };
    EXPECT_EQ(objects.depthFormat, VK_FORMAT_D32_SFLOAT);
    const auto commands = context->createAsyncCommandBuffer();
    commands->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    for (Target& target : targets) {
        target.buffer
            = std::make_shared<Vk::Buffer>(device, count * target.texelBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, host);
        VkImageMemoryBarrier barrier {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.oldLayout = target.layout;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = target.image->inner();
        barrier.subresourceRange = { target.aspect, 0, 1, 0, 1 };
        vkCmdPipelineBarrier(commands->inner(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
            0, nullptr, 0, nullptr, 1, &barrier);
        VkBufferImageCopy region {};
        region.imageSubresource = { target.aspect, 0, 0, 1 };
        region.imageExtent = { objects.extent.x, objects.extent.y, 1 };
        vkCmdCopyImageToBuffer(commands->inner(), target.image->inner(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            target.buffer->inner(), 1, &region);
    }
    VkMemoryBarrier toHost {};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands->inner(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
        0, nullptr, 0, nullptr);
    commands->end();
    const Vk::Fence fence(device, 0);
    commands->submit(&fence);
    fence.wait(std::numeric_limits<uint64_t>::max());

    const auto bytes = [&](int index) { return static_cast<const uint8_t*>(targets[index].buffer->hostdata()); };
    const auto floats = [&](int index, std::vector<glm::vec4>& out) {
        out.resize(count);
        std::memcpy(out.data(), bytes(index), count * 16);
    };
    const auto srgb = [&](int index, std::vector<glm::vec4>& out) {
        out.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* texel = bytes(index) + i * 4;
            out[i] = { reference::fromSrgbByte(texel[0]), reference::fromSrgbByte(texel[1]),
                reference::fromSrgbByte(texel[2]), texel[3] / 255.0f };
        }
    };
    srgb(0, result.albedo);
    floats(1, result.normal);
    floats(2, result.position);
    floats(3, result.light);
    srgb(4, result.sun);
    result.depth.resize(count);
    std::memcpy(result.depth.data(), bytes(5), count * 4);
    srgb(6, result.particle);
    return result;
}

TEST_F(TerrainShader, AnEmptyTreeIsAllSkyAtDepthOneAndStraightDownIsThePlainSkyColour)
{
    const std::vector<reference::Entry> air(1);
    drawScene(reference::Tree(), air, { 0.5, 0.5, 10.0 }, 0.0f, 0.0f);
    GBuffer level = readBack();
    EXPECT_EQ(level.size, glm::uvec2(65, 37));
    for (size_t i = 0; i < level.depth.size(); ++i) {
        ASSERT_EQ(level.depth[i], 1.0f) << i;
        ASSERT_EQ(level.position[i], glm::vec4(0.0f)) << i;
        ASSERT_EQ(level.light[i], glm::vec4(1.0f)) << i;
    }
    EXPECT_EQ(compareWithReference(level), 0);

    drawScene(reference::Tree(), air, { 0.5, 0.5, 10.0 }, 1.5707f, 0.0f);
    const GBuffer down = readBack();
    const glm::vec3 skyColour = sky().skyColor;
    for (const glm::vec4& albedo : down.albedo)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(albedo[c], skyColour[c], 0.01f);
    EXPECT_EQ(compareWithReference(down), 0);
}

TEST_F(TerrainShader, FlatGroundMatchesTheReferenceAlsoWhereARayComponentIsZeroOnACellFace)
{
    // The eye's x is 0 (a cell face of every level) and the middle column looks straight along
    // +y: its rays have an x component of exactly 0.
    drawScene(flatGround(), grassPalette(), { 0.0, 0.5, 1.625 }, 0.3f, 0.0f);
    const GBuffer ground = readBack();
    EXPECT_LE(compareWithReference(ground), 2);
    int hits = 0;
    for (uint32_t y = 0; y < ground.size.y; ++y) {
        const size_t middle = ground.at(32, y);
        EXPECT_TRUE(std::isfinite(ground.depth[middle]) && ground.depth[middle] >= 0.0f) << y;
        hits += ground.depth[middle] < 1.0f ? 1 : 0;
        EXPECT_TRUE(std::isfinite(ground.position[middle].x)) << y;
    }
    EXPECT_GT(hits, 10);
    // The bottom row is grass, the top row sky.
    EXPECT_GT(ground.albedo[ground.at(32, 36)].g, ground.albedo[ground.at(32, 36)].r);
    EXPECT_EQ(ground.depth[ground.at(32, 0)], 1.0f);
}

TEST_F(TerrainShader, OcclusionAndShadowsFollowTheReference)
{
    settings.ambientOcclusion = true;
    settings.shadows = true;
    reference::Tree tree = flatGround();
    // A pillar beside the look direction to occlude and shade the ground.
    for (uint32_t z = 0; z < 16; ++z)
        tree.set({ 8, 40, z }, 0, groundRef);
    drawScene(tree, grassPalette(), { 0.0, 0.5, 1.625 }, 0.4f, 0.2f);
    EXPECT_LE(compareWithReference(readBack()), 2);
}

TEST_F(TerrainShader, ACameraInsideAnOpaqueVoxelSeesOutAndInsideWaterItAbsorbs)
{
    std::vector<reference::Entry> palette = grassPalette();
    reference::Entry water;
    water.colour = reference::packBytes(0x20, 0x40, 0xC0, 0x80);
    water.refract = reference::packBytes(0, 34, 0, 0);
    palette.push_back(water);
    const uint32_t waterRef = 0x80000000u | 2u;

    reference::Tree stone;
    stone.set({ 4, 4, 80 }, 0, groundRef);
    // Off the voxel's faces: a level ray on a face may leave through it at once or not, by a
    // rounding of its direction.
    drawScene(stone, palette, { 0.53, 0.53, 10.03 }, 0.0f, 0.0f);
    const GBuffer inside = readBack();
    for (const float depth : inside.depth)
        ASSERT_EQ(depth, 1.0f);
    EXPECT_EQ(compareWithReference(inside), 0);

    reference::Tree pool = flatGround();
    pool.set({ 0, 0, 0 }, 7, waterRef); // 16 blocks of water above the ground around the eye
    drawScene(pool, palette, { 3.3, 2.7, 2.0 }, 0.6f, 0.5f);
    const GBuffer underwater = readBack();
    // Rays reflected inside the water's surface travel far along it, where a rounding decides
    // between ground and sky: allow 1% of the pixels.
    EXPECT_LE(compareWithReference(underwater), 24);
    // Seen through water the ground is darker than without it.
    drawScene(flatGround(), palette, { 3.3, 2.7, 2.0 }, 0.6f, 0.5f);
    const GBuffer dry = readBack();
    const size_t bottom = dry.at(32, 36);
    EXPECT_LT(underwater.albedo[bottom].g, dry.albedo[bottom].g);
}

TEST_F(TerrainShader, AnimatedEntriesFollowTheClockAndTheStepCapShowsTheSky)
{
    std::vector<reference::Entry> palette = grassPalette();
    // No jitter: far grazing hits may land on a neighbouring voxel by a rounding.
    palette[1].bias = 0;
    reference::Entry second = palette[1];
    second.colour = reference::packBytes(0xC0, 0x20, 0x20, 0xFF);
    palette[1].duration = 100;
    palette.push_back(second);
    reference::Entry glass;
    glass.colour = reference::packBytes(0xF0, 0xF0, 0xF0, 0x10);
    palette.push_back(glass);
    const uint32_t animatedRef = 0x80000000u | (1u << 28) | 1u;
    const uint32_t glassRef = 0x80000000u | 3u;

    reference::Tree tree;
    for (uint32_t k = 4; k < 8; ++k)
        tree.nodes[k] = animatedRef;
    // Along +y from the eye: 300 single glass voxels, every other one, then a wall; the middle
    // ray crosses more than 256 cells before the wall and shows the sky.
    for (uint32_t y = 8; y < 608; y += 2)
        tree.set({ 4, y, 84 }, 0, glassRef);
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t z = 76; z < 92; ++z)
            tree.set({ x, 640, z }, 0, groundRef);
    drawScene(tree, palette, { 0.5625, 0.5, 10.5625 }, 0.0f, 0.0f);
    const GBuffer shot = readBack();
    EXPECT_LE(compareWithReference(shot), 2);
    const FrameUniforms record = lastDrawer().getFrameRecord();
    const reference::Marcher marcher(tree, palette, record, sky());
    uint32_t steps = 0;
    const reference::Pixel middle = marcher.shade(marcher.cameraRay(32, 18, 65, 37), &steps);
    EXPECT_EQ(steps, 256u);
    EXPECT_FALSE(middle.hit);
    EXPECT_EQ(shot.depth[shot.at(32, 18)], 1.0f);
    // The ground shows the frame of the clock.
    const bool secondFrame = (record.timeMs / 100) & 1;
    const glm::vec4 ground = shot.albedo[shot.at(32, 36)];
    EXPECT_EQ(ground.r > ground.g, secondFrame) << record.timeMs;
}

TEST_F(TerrainShader, ParticlesOffRecordNoParticleDrawAndTheTargetIsStillCleared)
{
    const std::shared_ptr<Vk::Device>& device = context->getDevice();
    // One particle record of the stage's array, in front of the eye.
    const auto particles = std::make_shared<Vk::Buffer>(device, 112, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    std::vector<float> record(28, 1.0f);
    std::memcpy(particles->hostdata(), record.data(), 112);
    const auto pool
        = Vk::DescriptorPool::Builder().addDescriptorType(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1).build(device, 1);
    const auto set = std::make_shared<Vk::DescriptorSet>(device, pool, *context->arrayDescriptorSetLayout());
    set->setStorageBuffer(0, *particles, 0, 112);
    settings.particleEffects = false;
    drawScene(flatGround(), grassPalette(), { 0.3, 0.4, 1.625 }, 0.15f, 0.3f);
    WorldScene withParticles = scene->scene();
    int draws = 0;
    withParticles.draw = [&](FrameDrawer& drawer) {
        drawer.particlesStage->draw(*set, 1);
        ++draws;
    };
    display->setScene(withParticles);
    drawOne();
    drawOne();
    context->getDevice()->waitIdle();
    const GBuffer gpu = readBack();
    settings.particleEffects = true;
    EXPECT_EQ(draws, 2);
    for (const glm::vec4& texel : gpu.particle)
        ASSERT_EQ(texel, glm::vec4(0.0f));
}

TEST_F(TerrainShader, TheCombinePassMatchesTheReferenceInEveryModeWithFogGodRaysAndFxaa)
{
    settings.horizontalViewDistance = 2; // fog from 16 blocks on, full about 7 blocks later
    settings.verticalViewDistance = 2;
    drawScene(flatGround(), grassPalette(), { 0.3, 0.4, 1.625 }, 0.15f, 0.3f);
    struct Case {
        int32_t debugMode;
        bool fxaa;
        int32_t godRaySamples;
    };
    const Case cases[] = { { 0, false, 40 }, { 0, false, 0 }, { 0, false, -3 }, { 0, false, 150 }, { 1, false, 40 },
        { 2, false, 40 }, { 3, false, 40 }, { 4, false, 40 }, { 9, false, 40 }, { 0, true, 40 }, { 2, true, 12 } };
    // The HUD's hotbar column is drawn over the left edge (its cells end 16 GUI pixels in); the
    // combined image is compared right of it.
    constexpr uint32_t hotbarEdge = 16 * 4;
    for (const Case& c : cases) {
        display->setGpuDebugMode(static_cast<uint32_t>(c.debugMode));
        settings.fxaa = c.fxaa;
        settings.godRaySamples = c.godRaySamples;
        const std::optional<Bitmap> shot = drawAndShoot(*frames);
        ASSERT_TRUE(shot);
        const GBuffer gpu = readBack();
        reference::Targets targets;
        targets.size = gpu.size;
        targets.albedo = gpu.albedo;
        targets.light = gpu.light;
        targets.particle = gpu.particle;
        targets.normal = gpu.normal;
        targets.position = gpu.position;
        targets.sun = gpu.sun;
        const CombineUniforms record = lastDrawer().combineStage->getRecord();
        ASSERT_EQ(record.debugMode, c.debugMode);
        const reference::Combiner combiner(targets, record);
        int differing = 0;
        for (uint32_t y = 0; y < gpu.size.y; ++y)
            for (uint32_t x = hotbarEdge; x < gpu.size.x; ++x) {
                const glm::vec4 got = shot->getLinearColor({ x, y });
                const glm::vec3 expected = glm::clamp(combiner.output(x, y), 0.0f, 1.0f);
                for (int channel = 0; channel < 3; ++channel)
                    if (std::abs(got[channel] - expected[channel]) > 0.02f) {
                        if (++differing <= 3)
                            ADD_FAILURE()
                                << "mode " << c.debugMode << " fxaa " << c.fxaa << " rays " << c.godRaySamples << " at "
                                << x << "," << y << ": " << got[channel] << " vs " << expected[channel];
                        break;
                    }
            }
        EXPECT_EQ(differing, 0) << "mode " << c.debugMode << " fxaa " << c.fxaa << " rays " << c.godRaySamples;
        if (c.debugMode == 9) {
            for (uint32_t y = 0; y < gpu.size.y; ++y)
                for (uint32_t x = hotbarEdge; x < gpu.size.x; ++x)
                    ASSERT_EQ(shot->getRGBA8({ x, y }), 0x000000FFu);
        }
    }
    settings.horizontalViewDistance = 16;
    settings.verticalViewDistance = 16;
}

} // namespace
} // namespace localWorldTest
} // namespace quarrytide
