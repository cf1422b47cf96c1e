// The world frame on Mesa's software driver with the validation layer on (an invalid use, a
// missing barrier included, ends the process): the render objects built and chained frame after
// frame, rebuilt once per change, the frame record and the stages, and the terrain and combine
// shaders read back on hand-built octrees and palettes and compared with a CPU reference.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "view/TerrainStage.h"
#include "view/WorldFrameFixture.h"

namespace quarrytide {

namespace localWorldTest {
namespace {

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
    // A use copies the timestamps of the use before it, which the next use reads: each drawer's
    // third use takes the first sample.
    for (int i = 0; i < 4; ++i)
        drawOne();
    const bool timed = context->getDevice()->areTimerQueriesEnabled();
    for (const DrawStage* stage : display->getFrameDrawer(0)->getStages()) {
        EXPECT_EQ(stage->getAverageTime() != 0.01, timed) << stage->getName();
        // A real GPU time: not negative, not a wrapped or unwritten timestamp.
        EXPECT_GE(stage->getAverageTime(), 0.0) << stage->getName();
        EXPECT_LT(stage->getAverageTime(), 60000.0) << stage->getName();
    }
    if (timed) {
        EXPECT_GT(display->getFrameDrawer(0)->getStages().front()->getAverageTime(), 0.0);
    }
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
    // The frame is drawn from the camera ahead of the eye: its view turns about the camera as the
    // combine stage's does, and the frame record's camera voxel is where the camera stands.
    EXPECT_EQ(drawer.view, record.view);
    const FrameInputs& inputs = drawer.getFrameInputs();
    const glm::dvec3 standing
        = cameraPosition(inputs.cameraTransform, inputs.eyePosition, true, inputs.thirdPersonDistance);
    EXPECT_GT(glm::distance(standing, inputs.eyePosition), 0.5);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(drawer.getFrameRecord().cameraVoxel[axis], splitEyeCoordinate(standing[axis]).voxel) << axis;
    settings.fxaa = true;
    settings.godRaySamples = 40;
}

// The G-buffer of the last frame, read back: colours decoded to linear, depth as stored.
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

// A child reference past the end of the node words reads as air, whichever way the device reads
// the words (through the texel view or by the buffer's address), rather than reading memory that
// is not the tree's.
TEST_F(TerrainShader, ANodeReferencePastTheEndOfTheTreeReadsAsAir)
{
    reference::Tree tree;
    for (uint32_t k = 0; k < 8; ++k)
        tree.nodes[k] = 0x00FFFFF0u;
    const std::vector<reference::Entry> air(1);
    for (const float pitch : { 0.0f, 1.5707f, -1.5707f }) {
        drawScene(tree, air, { 0.5, 0.5, 10.0 }, pitch, 0.0f);
        const GBuffer frame = readBack();
        for (size_t i = 0; i < frame.depth.size(); ++i)
            ASSERT_EQ(frame.depth[i], 1.0f) << pitch << " " << i;
    }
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

// The block leaf table covers the block art's nodes only: a block's node of the world's own (a
// belt's view) lies past its end, where the shaders descend it instead. Here the blocks of detail
// made second (single voxels and two-voxel cubes on the ground) lie past the table's end, beside
// blocks it covers, and every ray (the primary ray, occlusion and shadows) finds the same leaves.
TEST_F(TerrainShader, BlocksPastTheEndOfTheBlockLeafTableAreDescended)
{
    settings.ambientOcclusion = true;
    settings.shadows = true;
    reference::Tree tree = flatGround();
    const auto addDetail = [&tree](uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; ++i) {
            tree.set({ (i * 5) % 24, 12 + i * 3, i % 3 }, 0, groundRef);
            tree.set({ (i * 7) % 24, 14 + i * 3, 2 }, 1, groundRef);
        }
    };
    addDetail(0, 8);
    tableNodes = tree.nodes.size() / 8;
    addDetail(8, 8);
    drawScene(tree, grassPalette(), { 0.0, 0.5, 1.625 }, 0.4f, 0.2f);
    tableNodes = UINT64_MAX;
    EXPECT_LE(compareWithReference(readBack()), 2);
}

// A device that cannot read buffers by address runs the terrain shaders that read every word
// through texel fetches: the same pictures, drawn here on a device told not to use the feature.
class TerrainShaderThroughTexelReads : public TerrainShader {
protected:
    void SetUp() override
    {
        setenv(Vk::noBufferAddressesVariable, "1", 1);
        TerrainShader::SetUp();
        unsetenv(Vk::noBufferAddressesVariable);
    }
};

TEST_F(TerrainShaderThroughTexelReads, OcclusionAndShadowsFollowTheReferenceOnBothPaths)
{
    ASSERT_FALSE(context->getDevice()->hasBufferAddresses());
    settings.ambientOcclusion = true;
    settings.shadows = true;
    reference::Tree tree = flatGround();
    for (uint32_t z = 0; z < 16; ++z)
        tree.set({ 8, 40, z }, 0, groundRef);
    for (const bool referencePath : { false, true }) {
        display->setReferencePath(referencePath);
        drawScene(tree, grassPalette(), { 0.0, 0.5, 1.625 }, 0.4f, 0.2f);
        EXPECT_LE(compareWithReference(readBack()), 2) << referencePath;
    }
    display->setReferencePath(false);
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

// With the camera still, the frames after the first hold each ray's end and each hit's occlusion:
// a frame drawn from them is the frame marched afresh at its own time, to the bit. An animated
// voxel whose frames are opaque and clear in turn makes the rays that meet it be marched again,
// its primary rays and the occlusion rays of the ceiling it hangs from; so is the occlusion of a
// ceiling whose surface has waves. The same voxel in a wall with nothing but the sky behind it must
// not let the beams prove the sky through its clear frame, which the frames after would hold
// while it shows its opaque one.
TEST_F(TerrainShader, FramesFromHeldRaysAreTheFramesMarchedAfresh)
{
    settings.ambientOcclusion = true;
    std::vector<reference::Entry> palette(6);
    palette[1].colour = reference::packBytes(0xC0, 0x20, 0x20, 0xFF);
    palette[1].duration = 100;
    palette[2].duration = 100;
    palette[3].colour = reference::packBytes(0x50, 0xA0, 0x30, 0xFF);
    palette[4] = palette[3];
    palette[4].refract = reference::packBytes(0x60, 0, 0, 0);
    // Clear, bending light, with waves.
    palette[5].refract = reference::packBytes(0x60, 0x40, 0, 0);
    const uint32_t wallRef = 0x80000000u | (1u << 28) | 1u;
    const uint32_t grassRef = 0x80000000u | 3u;
    const uint32_t wavyRef = 0x80000000u | 4u;
    const uint32_t glassRef = 0x80000000u | 5u;
    reference::Tree underCeiling;
    for (uint32_t k = 4; k < 8; ++k)
        underCeiling.nodes[k] = grassRef;
    reference::Tree beforeTheSky = underCeiling;
    // Ahead of the eye along +y a wall of the animated voxel and a grass wall behind it, both
    // under a ceiling that the sun does not light, so that its occlusion shows: on the left of
    // still grass with voxels of the animated one hanging from every other cell, in the middle of
    // grass with waves and grass hanging from it, on the right of still grass with clear voxels
    // that bend light hanging from it.
    for (uint32_t x = 0; x < 48; ++x) {
        for (uint32_t z = 76; z < 92; ++z) {
            underCeiling.set({ x, 40, z }, 0, wallRef);
            underCeiling.set({ x, 80, z }, 0, grassRef);
        }
        for (uint32_t y = 16; y < 80; ++y) {
            underCeiling.set({ x, y, 92 }, 0, x >= 16 && x < 32 ? wavyRef : grassRef);
            if ((x + y) % 2 == 0)
                underCeiling.set({ x, y, 91 }, 0, x < 16 ? wallRef : (x < 32 ? grassRef : glassRef));
        }
    }
    // The wall alone, over most of the view, the sky behind it: cells of 32 voxels, each one leaf,
    // which the beams can cross whole.
    for (uint32_t x = 0; x < 64; x += 32)
        for (uint32_t z = 64; z < 128; z += 32)
            beforeTheSky.set({ x, 32, z }, 5, wallRef);

    const auto mode = [&] { return lastDrawer().getRenderObjects().heldHits.lastMode; };
    const glm::ivec2 middle(32, 18);
    for (const auto& [name, built] :
        { std::pair { "under a ceiling", &underCeiling }, { "before the sky", &beforeTheSky } }) {
        drawScene(*built, palette, { 2.9375, 0.5, 10.5625 }, 0.0f, 0.0f);
        // A scene of the same octree that no frame has held rays for.
        const auto freshScene = [&] {
            context->getDevice()->waitIdle();
            scene = std::make_unique<HandBuiltScene>(*context, this->tree, this->palette, tableNodes);
            display->setScene(scene->scene());
        };
        // The wall is opaque in the first 100 ms of every 200 and clear in the rest.
        for (const auto& [written, shown] : { std::pair { 50u, 150u }, { 150u, 250u }, { 250u, 250u } }) {
            SCOPED_TRACE(
                testing::Message() << name << ": written at " << written << " ms, shown at " << shown << " ms");
            freshScene();
            display->setFixedFrameTime(written);
            drawOne();
            drawOne();
            EXPECT_EQ(mode(), WorldRenderObjects::HeldHitMode::write);
            display->setFixedFrameTime(shown);
            drawOne();
            EXPECT_EQ(mode(), WorldRenderObjects::HeldHitMode::read);
            context->getDevice()->waitIdle();
            const GBuffer held = readBack();
            freshScene();
            drawOne();
            EXPECT_EQ(mode(), WorldRenderObjects::HeldHitMode::none);
            context->getDevice()->waitIdle();
            const GBuffer fresh = readBack();
            EXPECT_EQ(differingPixels(held, fresh), 0) << "of " << fresh.depth.size() << " pixels";
            // The wall's opaque frame is red; through its clear frame the grass or the sky shows.
            const size_t at = held.at(middle.x, middle.y);
            const glm::vec4 seen = held.albedo[at];
            const bool opaque = shown % 200u < 100u;
            EXPECT_EQ(seen.r > seen.g, opaque) << seen.r << " " << seen.g;
            if (built == &beforeTheSky) {
                EXPECT_EQ(held.depth[at] == 1.0f, !opaque) << held.depth[at];
            }
        }
    }
    display->setFixedFrameTime(std::nullopt);
}

namespace {
// Makes the cell of 2^level voxels at the position one leaf in both trees, as reference::Tree::set
// does, the octree's change inside a region: the cell's cube, or that of the first air leaf split
// on the way down to it.
void setInBoth(VoxelTree& tree, reference::Tree& reference, glm::uvec3 position, int level, uint32_t leaf)
{
    reference.set(position, level, leaf);
    const auto slot = [&position](int at) {
        const glm::uvec3 bits = (position >> static_cast<uint32_t>(at)) & 1u;
        return bits.x | (bits.y << 1) | (bits.z << 2);
    };
    int cubeLevel = level;
    for (uint32_t node = 0, at = 14; static_cast<int>(at) > level; --at) {
        node = tree.getChildNode(node, slot(static_cast<int>(at)));
        if (node & VoxelTree::voxelBit) {
            cubeLevel = static_cast<int>(at);
            break;
        }
    }
    const uint32_t side = 1u << cubeLevel;
    VoxelTree::ChangedRegion region(tree, { position & glm::uvec3(~(side - 1u)), side });
    uint32_t node = 0;
    for (int at = 14; at > level; --at) {
        uint32_t child = tree.getChildNode(node, slot(at));
        if (child & VoxelTree::voxelBit) {
            const uint32_t created = tree.createNode(child);
            tree.setChildNode(node, slot(at), created);
            child = created;
        }
        node = child;
    }
    tree.setChildNode(node, slot(level), leaf);
}
} // namespace

// A camera standing still while the octree changes (a view box streaming in): the frames keep the
// held hits nearer than the changes and march the other rays again, and each is the frame marched
// afresh, to the bit, with what changed in it. A change next to the camera, or one the octree
// cannot place, makes the frame march every ray.
TEST_F(TerrainShader, HeldRaysNearerThanTheOctreesChangesAreKeptAndTheFramesAreTheFramesMarchedAfresh)
{
    settings.ambientOcclusion = true;
    settings.shadows = true;
    std::vector<reference::Entry> palette = grassPalette();
    palette.push_back(palette[1]);
    palette[2].colour = reference::packBytes(0xC0, 0x20, 0x20, 0xFF);
    const uint32_t markRef = 0x80000000u | 2u;
    // Ground below z = 0, and three marks that split the octree's air around the eye: one beside
    // the line of sight 36 voxels ahead, one 256 voxels ahead beside where the far change comes,
    // and one behind the eye (the octree repeats past y = 0) beside where a change comes there.
    reference::Tree expected = flatGround();
    expected.set({ 32, 40, 80 }, 4, markRef);
    expected.set({ 32, 256, 64 }, 5, markRef);
    expected.set({ 32, VoxelTree::rootSide - 64, 64 }, 5, markRef);
    std::vector<VoxelTree::Node> nodes(expected.nodes.size() / 8);
    std::memcpy(nodes.data(), expected.nodes.data(), expected.nodes.size() * sizeof(uint32_t));
    VoxelTree tree(nodes);
    const std::shared_ptr<Vk::DescriptorSet> paletteSet = Vk::makeHostWordSet(context->getDevice(),
        *context->voxelPaletteDescriptorSetLayout(), palette.data(), palette.size() * sizeof(reference::Entry));
    const WorldScene treeScene { [&](Vk::CommandBuffer&) -> const Vk::DescriptorSet& {
                                    return tree.getDescSet(*frames);
                                },
        [&]() -> const Vk::DescriptorSet& { return *paletteSet; }, {}, [&] { return tree.getUploadCount(); },
        [&](uint64_t upload) { return tree.changesSince(upload); } };

    drawScene(expected, palette, { 2.9375, 0.5, 10.5625 }, 0.0f, 0.0f);
    display->setScene(treeScene);
    const auto mode = [&] { return lastDrawer().getRenderObjects().heldHits.lastMode; };
    using Mode = WorldRenderObjects::HeldHitMode;
    drawOne();
    drawOne();
    drawOne();
    ASSERT_EQ(mode(), Mode::read);

    // Draws the frame the held rays give, then the same octree afresh, and compares them. The
    // reach the first kept the held hits to, tile by tile, is kept in `reach`.
    std::array<float, HeldReach::columns * HeldReach::rows> reach {};
    const auto expectFresh = [&](Mode expectedMode) {
        drawOne();
        EXPECT_EQ(mode(), expectedMode);
        reach = lastDrawer().getRenderObjects().heldHits.lastReach;
        context->getDevice()->waitIdle();
        const GBuffer held = readBack();
        scene = std::make_unique<HandBuiltScene>(*context, expected, palette);
        display->setScene(scene->scene());
        drawOne();
        EXPECT_EQ(mode(), Mode::none);
        context->getDevice()->waitIdle();
        const GBuffer fresh = readBack();
        EXPECT_EQ(differingPixels(held, fresh), 0) << "of " << fresh.depth.size() << " pixels";
        display->setScene(treeScene);
        return held;
    };
    const glm::ivec2 middle(32, 18);
    const auto middleIsMark = [&](const GBuffer& shot) {
        const glm::vec4 seen = shot.albedo[shot.at(middle.x, middle.y)];
        return seen.r > seen.g;
    };

    const size_t middleTile = HeldReach::columns * (HeldReach::rows / 2) + HeldReach::columns / 2;
    const auto keptWhole
        = [&] { return std::count_if(reach.begin(), reach.end(), [](float tile) { return std::isinf(tile); }); };
    {
        SCOPED_TRACE("a mark comes 252 voxels ahead, in the line of sight");
        setInBoth(tree, expected, { 0, 256, 64 }, 5, markRef);
        const GBuffer shot = expectFresh(Mode::update);
        EXPECT_TRUE(middleIsMark(shot));
        // Only the tiles the far mark is seen through march beyond it again.
        EXPECT_GT(reach[middleTile], 200.0f);
        EXPECT_LT(reach[middleTile], 252.0f);
        EXPECT_GT(keptWhole(), static_cast<long>(reach.size() / 2));
    }
    {
        SCOPED_TRACE("nothing more changes");
        expectFresh(Mode::read);
    }
    {
        SCOPED_TRACE("a mark comes 36 voxels behind the eye");
        setInBoth(tree, expected, { 0, VoxelTree::rootSide - 64, 64 }, 5, markRef);
        expectFresh(Mode::read);
    }
    {
        SCOPED_TRACE("a mark comes 28 voxels ahead, in the line of sight");
        setInBoth(tree, expected, { 16, 40, 80 }, 4, markRef);
        const GBuffer shot = expectFresh(Mode::update);
        EXPECT_TRUE(middleIsMark(shot));
        EXPECT_LT(shot.depth[shot.at(middle.x, middle.y)], 1.0f);
    }
    {
        SCOPED_TRACE("the near mark goes again, in a region that holds the camera");
        setInBoth(tree, expected, { 16, 40, 80 }, 4, VoxelTree::air);
        expectFresh(Mode::update);
        setInBoth(tree, expected, { 16, 8, 80 }, 3, markRef);
        expectFresh(Mode::none);
        // The camera stood through a frame of the same octree: the next writes every ray again.
        drawOne();
        drawOne();
        EXPECT_EQ(mode(), Mode::write);
        expectFresh(Mode::read);
    }
    {
        SCOPED_TRACE("a change outside any region, far away");
        const uint32_t far = tree.createNode(markRef);
        tree.releaseNode(far);
        expectFresh(Mode::none);
    }
    display->setScene(scene->scene());
}

// A software device draws the frames without held hits with the pipeline of the held hits' code
// too; the pipeline without that code, which a GPU draws them with, marches them alike.
TEST_F(TerrainShader, FramesWithoutHeldRaysAreTheSameWithOrWithoutTheHeldHitsCode)
{
    settings.ambientOcclusion = true;
    settings.shadows = true;
    reference::Tree tree = flatGround();
    for (uint32_t y = 40; y < 48; ++y)
        tree.set({ 20, y, 80 }, 2, groundRef);
    const auto drawFresh = [&](bool withHeldCode) {
        TerrainStage::softwareDrawsWithHeldCode = withHeldCode;
        context->getDevice()->waitIdle();
        scene = std::make_unique<HandBuiltScene>(*context, tree, grassPalette(), tableNodes);
        display->setScene(scene->scene());
        drawOne();
        EXPECT_EQ(lastDrawer().getRenderObjects().heldHits.lastMode, WorldRenderObjects::HeldHitMode::none);
        context->getDevice()->waitIdle();
        return readBack();
    };
    drawScene(tree, grassPalette(), { 2.9375, 0.5, 10.5625 }, -0.2f, 0.1f);
    const GBuffer without = drawFresh(false);
    const GBuffer with = drawFresh(true);
    int differing = 0;
    for (size_t i = 0; i < with.depth.size(); ++i)
        differing += without.albedo[i] != with.albedo[i] || without.normal[i] != with.normal[i]
                || without.position[i] != with.position[i] || without.light[i] != with.light[i]
                || without.depth[i] != with.depth[i]
            ? 1
            : 0;
    EXPECT_EQ(differing, 0) << "of " << with.depth.size() << " pixels";
    const auto hits = std::count_if(with.depth.begin(), with.depth.end(), [](float depth) { return depth < 1.0f; });
    EXPECT_GT(hits, 0) << "the ground is in view";
    EXPECT_LT(hits, static_cast<long>(with.depth.size())) << "the sky is in view";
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
    // Nothing drawn: off the reference path the combine pass leaves the cleared target unread.
    EXPECT_EQ(lastDrawer().combineStage->getRecord().particlesDrawn, 0);
    for (const glm::vec4& texel : gpu.particle)
        ASSERT_EQ(texel, glm::vec4(0.0f));
}

TEST_F(TerrainShader, TheCombinePassMatchesTheReferenceInEveryModeWithFogGodRaysAndFxaa)
{
    settings.horizontalViewDistance = 2; // fog from 16 blocks on, full about 7 blocks later
    settings.verticalViewDistance = 2;
    // The reference computes every god-ray tap at full resolution, as the reference path does; the
    // usual path is held against the reference path below.
    display->setReferencePath(true);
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
    // The usual path gathers the god rays' far taps at a lower resolution: its picture stays within
    // 2/255 of the reference path's in at least 99.5 % of the pixels and within 16/255 in all.
    display->setGpuDebugMode(0);
    settings.fxaa = true;
    settings.godRaySamples = 40;
    const std::optional<Bitmap> reference = drawAndShoot(*frames);
    display->setReferencePath(false);
    drawOne();
    const std::optional<Bitmap> usual = drawAndShoot(*frames);
    context->getDevice()->waitIdle();
    ASSERT_TRUE(reference && usual);
    ASSERT_EQ(reference->getSize(), usual->getSize());
    int within2 = 0;
    int largest = 0;
    glm::uvec2 largestAt { 0, 0 };
    const glm::uvec2 size = usual->getSize();
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) {
            const RGBABytes a = usual->getColor({ x, y });
            const RGBABytes b = reference->getColor({ x, y });
            const int difference = std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) });
            within2 += difference <= 2 ? 1 : 0;
            if (difference > largest) {
                largest = difference;
                largestAt = { x, y };
            }
        }
    EXPECT_GE(within2 * 1000, static_cast<int>(size.x * size.y) * 995) << within2 << " of " << size.x * size.y;
    EXPECT_LE(largest, 16) << "at " << largestAt.x << "," << largestAt.y;
    settings.horizontalViewDistance = 16;
    settings.verticalViewDistance = 16;
}

// A sun map lit only within 0.15 radians of its axis, in a 320 x 180 window: the sun's cone covers
// part of the view, so the sun copy is made over part of the target, and where the cone reaches
// an edge, over the texels the repeating sampler reads on the far side too.
class SmallSun : public TerrainShader {
protected:
    void SetUp() override
    {
        for (uint32_t layer = 0; layer < 6; ++layer) {
            Bitmap face({ 32, 32 }, nullptr);
            for (uint32_t y = 0; layer == 2 && y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    const glm::vec2 st = (glm::vec2(x, y) + 0.5f) / 16.0f - 1.0f;
                    if (std::atan(glm::length(st)) < 0.15f)
                        face.setColor({ x, y }, 255, 240, 200, 255);
                }
            ASSERT_NE(face.writeToPNG((assets.path() / "cubemaps" / "sunmap" / Cubemap::faceFiles[layer]).string()), 0);
        }
        TerrainShader::SetUp();
    }
    glm::ivec2 windowSize() const override { return { 320, 180 }; }

    // Draws the flat ground at each pose (`pose` sets the player's pitch and yaw for its number)
    // one frame after another, first on the usual path, calling `drawn` after each of its frames,
    // then on the reference path, and holds each pose's picture within the combine comparison's
    // limits of the reference path's.
    void sweepHoldsTheReferencePictures(
        int poses, const std::function<void(Player&, int)>& pose, const std::function<void()>& drawn)
    {
        settings.godRaySamples = 40;
        const auto sweep = [&](bool referencePath) {
            // The last sweep's frames are done before its scene goes.
            context->getDevice()->waitIdle();
            display->setReferencePath(referencePath);
            drawScene(flatGround(), grassPalette(), { 0.3, 0.4, 1.625 }, 0.0f, 0.0f);
            std::vector<Bitmap> shots;
            for (int i = 0; i < poses; ++i) {
                pose(*display->getPlayer(), i);
                std::optional<Bitmap> shot = drawAndShoot(*frames);
                EXPECT_TRUE(shot);
                shots.push_back(shot ? *shot : Bitmap({ 1, 1 }, nullptr));
                if (!referencePath)
                    drawn();
            }
            return shots;
        };
        const std::vector<Bitmap> usual = sweep(false);
        const std::vector<Bitmap> reference = sweep(true);
        context->getDevice()->waitIdle();
        for (int i = 0; i < poses; ++i) {
            ASSERT_EQ(usual[i].getSize(), reference[i].getSize());
            const glm::uvec2 size = usual[i].getSize();
            int within2 = 0;
            int largest = 0;
            for (uint32_t y = 0; y < size.y; ++y)
                for (uint32_t x = 0; x < size.x; ++x) {
                    const RGBABytes a = usual[i].getColor({ x, y });
                    const RGBABytes b = reference[i].getColor({ x, y });
                    const int difference = std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) });
                    within2 += difference <= 2 ? 1 : 0;
                    largest = std::max(largest, difference);
                }
            EXPECT_GE(within2 * 1000, static_cast<int>(size.x * size.y) * 995) << "pose " << i;
            EXPECT_LE(largest, 16) << "pose " << i;
        }
    }
};

// The view turns round the sky one frame at a time, so the copy holds the last pose's texels where
// this frame's copy was not made: a read there would show the sun where it was. Each frame's
// picture stays within the combine comparison's limits of the reference path's at the same pose.
TEST_F(SmallSun, TheSunCopyMadeOverTheConeAloneKeepsTheGodRaysPicture)
{
    int partial = 0;
    sweepHoldsTheReferencePictures(
        30,
        [](Player& player, int pose) {
            player.pitch = 0.5f * static_cast<float>(pose % 3 - 1);
            player.yaw = 0.3f * static_cast<float>(pose);
        },
        [&] {
            const glm::vec4 blocks = lastDrawer().combineStage->getRecord().sunBlocks;
            const bool reachesEdge = blocks.x == 0.0f || blocks.y == 0.0f || blocks.z == 19.0f || blocks.w == 11.0f;
            const bool whole = blocks == glm::vec4(0, 0, 19, 11);
            partial += lastDrawer().combineStage->getRecord().sunInView && reachesEdge && !whole;
        });
    EXPECT_GT(partial, 0);
}

// The view turns a few texels a frame, so the sun's texels of the last frame lie just past this
// frame's box of lit blocks, where the god-ray taps of its last texels read: the copy must have
// been made there this frame (black), or those taps add the sun where it was.
TEST_F(SmallSun, TurningAFewTexelsAFrameTheCopyHoldsNoTexelOfTheLastFrame)
{
    int seen = 0;
    sweepHoldsTheReferencePictures(
        126,
        [](Player& player, int pose) {
            player.pitch = 0.02f * static_cast<float>(pose % 5);
            player.yaw = 0.05f * static_cast<float>(pose);
        },
        [&] { seen += lastDrawer().combineStage->getRecord().sunInView; });
    EXPECT_GT(seen, 10);
}

// Off the reference path FXAA takes its targets' sizes from constants and skips its blended reads
// where the edge's direction is under 0.9 pixels: its picture must be the reference path's bit for
// bit, along the odd window's last column and row too. Pillars of steps give edges of many slopes
// against the sky and the ground.
TEST_F(TerrainShader, FxaaOffTheReferencePathIsTheReferencePicture)
{
    settings.godRaySamples = 0;
    reference::Tree tree = flatGround();
    for (uint32_t i = 0; i < 12; ++i)
        for (uint32_t z = 0; z < 4 + 5 * (i % 3); ++z)
            tree.set({ 2 + 3 * i, 20 + 2 * i, z }, 0, groundRef);
    struct Shots {
        std::optional<Bitmap> plain;
        std::optional<Bitmap> smoothed;
    };
    const auto shoot = [&](bool referencePath) {
        display->setReferencePath(referencePath);
        drawScene(tree, grassPalette(), { 0.3, 0.4, 1.625 }, 0.15f, 0.6f);
        Shots shots;
        settings.fxaa = false;
        shots.plain = drawAndShoot(*frames);
        settings.fxaa = true;
        shots.smoothed = drawAndShoot(*frames);
        context->getDevice()->waitIdle();
        return shots;
    };
    const Shots reference = shoot(true);
    const Shots usual = shoot(false);
    ASSERT_TRUE(reference.plain && reference.smoothed && usual.plain && usual.smoothed);
    const glm::uvec2 size = usual.smoothed->getSize();
    ASSERT_EQ(size, reference.smoothed->getSize());
    int smoothed = 0;
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) {
            // The pictures FXAA starts from are the same on both paths here.
            ASSERT_EQ(usual.plain->getRGBA8({ x, y }), reference.plain->getRGBA8({ x, y })) << x << "," << y;
            ASSERT_EQ(usual.smoothed->getRGBA8({ x, y }), reference.smoothed->getRGBA8({ x, y })) << x << "," << y;
            smoothed += reference.smoothed->getRGBA8({ x, y }) != reference.plain->getRGBA8({ x, y }) ? 1 : 0;
        }
    EXPECT_GT(smoothed, 50);
    display->setReferencePath(false);
}

// Off the reference path the usual frame's combine pipelines leave the debug views out, and a frame
// in a debug mode switches to pipelines that keep them: every mode, with FXAA's composite pipeline
// and without, must draw the reference path's picture bit for bit.
TEST_F(TerrainShader, DebugViewsOffTheReferencePathAreTheReferencePictures)
{
    settings.godRaySamples = 0;
    reference::Tree tree = flatGround();
    for (uint32_t i = 0; i < 6; ++i)
        tree.set({ 4 + 5 * i, 24 + 3 * i, 0 }, 0, groundRef);
    const std::vector<std::pair<uint32_t, bool>> modes { { 1, true }, { 2, false }, { 3, true }, { 4, false },
        { 4, true }, { 9, false } };
    const auto shoot = [&](bool referencePath) {
        display->setReferencePath(referencePath);
        drawScene(tree, grassPalette(), { 0.3, 0.4, 1.625 }, 0.15f, 0.6f);
        std::vector<std::optional<Bitmap>> shots;
        for (const auto& [mode, fxaa] : modes) {
            display->setGpuDebugMode(mode);
            settings.fxaa = fxaa;
            shots.push_back(drawAndShoot(*frames));
        }
        display->setGpuDebugMode(0);
        settings.fxaa = true;
        shots.push_back(drawAndShoot(*frames));
        context->getDevice()->waitIdle();
        return shots;
    };
    const std::vector<std::optional<Bitmap>> reference = shoot(true);
    const std::vector<std::optional<Bitmap>> usual = shoot(false);
    const std::optional<Bitmap>& plain = usual.back();
    ASSERT_TRUE(plain);
    for (size_t i = 0; i < modes.size(); ++i) {
        ASSERT_TRUE(reference[i] && usual[i]);
        const glm::uvec2 size = usual[i]->getSize();
        ASSERT_EQ(size, reference[i]->getSize());
        int apart = 0;
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                ASSERT_EQ(usual[i]->getRGBA8({ x, y }), reference[i]->getRGBA8({ x, y }))
                    << "mode " << modes[i].first << " at " << x << "," << y;
                apart += usual[i]->getRGBA8({ x, y }) != plain->getRGBA8({ x, y }) ? 1 : 0;
            }
        // The debug view is drawn, not the usual picture.
        EXPECT_GT(apart, 100) << "mode " << modes[i].first;
    }
    display->setReferencePath(false);
}

} // namespace
} // namespace localWorldTest
} // namespace quarrytide
