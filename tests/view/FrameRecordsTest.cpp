// The world frame's records and rules without a GPU: the render extent and when the render
// objects are rebuilt, the frame record's fields at their byte offsets, the projection, the eye in
// eighths, the culling frustum and the range checks of the settings.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "support/CaptureStdout.h"
#include "view/CombineStage.h"
#include "view/FrameRecords.h"
#include "view/LightingStage.h"
#include "view/ModelStage.h"
#include "view/RenderExtent.h"

namespace quarrytide {

namespace {
template <typename T> T readAt(const void* record, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
    return value;
}
} // namespace

TEST(RenderExtent, IsTheWindowScaledByTheResolutionTruncatedAndBounded)
{
    struct Case {
        glm::uvec2 window;
        int32_t resolution;
        uint32_t maxSide;
        glm::uvec2 expected;
    };
    const Case cases[] = {
        { { 1600, 800 }, 100, 16384, { 1600, 800 } },
        { { 1600, 800 }, 50, 16384, { 800, 400 } },
        { { 1601, 801 }, 50, 16384, { 800, 400 } },
        { { 1600, 800 }, 0, 16384, { 16, 8 } },
        { { 1600, 800 }, -20, 16384, { 16, 8 } },
        { { 50, 50 }, 1, 16384, { 1, 1 } },
        { { 1600, 800 }, 2000, 16384, { 16384, 16000 } },
        { { 0, 800 }, 100, 16384, { 0, 800 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeRenderExtent(c.window, c.resolution, c.maxSide), c.expected)
            << c.window.x << "x" << c.window.y << " at " << c.resolution;
}

TEST(RenderExtent, RebuildsOnceOnAChangeAndNeverForAnEmptyWindow)
{
    RenderObjectsBuildState state;
    EXPECT_FALSE(state.needsRebuild({ 0, 0 }, 100)); // nothing to build for yet
    EXPECT_TRUE(state.needsRebuild({ 1600, 800 }, 100));
    EXPECT_FALSE(state.needsRebuild({ 1600, 800 }, 100));
    EXPECT_TRUE(state.needsRebuild({ 1600, 800 }, 50));
    EXPECT_FALSE(state.needsRebuild({ 1600, 800 }, 50));
    EXPECT_FALSE(state.needsRebuild({ 1600, 0 }, 50)); // minimised
    EXPECT_FALSE(state.needsRebuild({ 1600, 0 }, 70)); // still minimised, resolution changed
    EXPECT_TRUE(state.needsRebuild({ 1600, 800 }, 70));
    EXPECT_EQ(state.getBuiltResolution(), 70);
    EXPECT_FALSE(state.needsRebuild({ 1600, 800 }, 70));
    EXPECT_TRUE(state.needsRebuild({ 1000, 800 }, 70));
    EXPECT_EQ(state.getBuiltExtent(), glm::uvec2(1000, 800));
}

TEST(FrameRecords, EyeEighthsWrapBelowZeroAndKeepTheFraction)
{
    const EyeEighths negative = splitEyeCoordinate(-0.3);
    EXPECT_EQ(negative.voxel, 4294967293u);
    EXPECT_NEAR(negative.fraction, 0.6f, 1e-5f);
    const EyeEighths positive = splitEyeCoordinate(10.5);
    EXPECT_EQ(positive.voxel, 84u);
    EXPECT_FLOAT_EQ(positive.fraction, 0.0f);
    EXPECT_EQ(splitEyeCoordinate(-1.0).voxel, 4294967288u);
}

TEST(FrameRecords, TheFrameRecordHoldsEachFieldAtItsOffset)
{
    FrameInputs inputs;
    inputs.eyePosition = { -0.3, 2.0, 65.25 };
    inputs.playerZ = 63.625;
    inputs.ambientColor = { 0.25f, 0.5f, 0.75f };
    inputs.solarAngle = 1.5f;
    inputs.timeMs = 123456;
    inputs.settings.horizontalViewDistance = 16;
    inputs.settings.ambientOcclusion = false;
    inputs.settings.shadows = true;
    inputs.renderExtent = { 1600, 800 };
    inputs.windowSize = { 1600, 800 };
    const FrameCamera camera = makeFrameCamera(inputs);
    const FrameUniforms& record = camera.uniforms;

    EXPECT_EQ(readAt<float>(&record, 0), camera.projection[0][0]);
    EXPECT_EQ(readAt<float>(&record, 64 + 5 * 4), camera.view[1][1]);
    EXPECT_EQ(readAt<float>(&record, 320), 0.25f);
    EXPECT_EQ(readAt<float>(&record, 328), 0.75f);
    EXPECT_EQ(readAt<uint32_t>(&record, 336), 4294967293u);
    EXPECT_EQ(readAt<uint32_t>(&record, 340), 16u);
    EXPECT_EQ(readAt<uint32_t>(&record, 344), 522u);
    EXPECT_NEAR(readAt<float>(&record, 352), 0.6f, 1e-5f);
    EXPECT_EQ(readAt<float>(&record, 364), 1.5f);
    EXPECT_EQ(readAt<float>(&record, 368), 240.0f);
    EXPECT_EQ(readAt<float>(&record, 372), 63.625f);
    EXPECT_EQ(readAt<float>(&record, 376), 256.0f);
    EXPECT_EQ(readAt<uint32_t>(&record, 380), 123456u);
    EXPECT_EQ(readAt<uint32_t>(&record, 384), 2u);
    EXPECT_EQ(farPlane(16), 295.0f);
    // The far plane of the projection: depth 1 at 295 blocks.
    const glm::vec4 far = camera.projection * glm::vec4(0, 0, -295, 1);
    EXPECT_NEAR(far.z / far.w, 1.0f, 1e-5f);
    EXPECT_EQ(halfFieldOfView(70), 35.0f * 0.017452778f);
    EXPECT_LT(halfFieldOfView(70), 35.0f * 3.14159265f / 180.0f);
    // y runs downwards: a point above the view axis lands at negative clip y.
    EXPECT_LT((camera.projection * glm::vec4(0, 1, -10, 1)).y, 0.0f);

    inputs.settings.ambientOcclusion = true;
    inputs.settings.shadows = false;
    EXPECT_EQ(makeFrameCamera(inputs).uniforms.renderFlags, 1u);
}

TEST(FrameRecords, APictureShownScaledTakesTheProportionsOfTheWindowItIsShownIn)
{
    // Targets of 160 x 90 (half of a 320 x 180 window) shown stretched over a 200 x 150 window while
    // the objects for it are built: the camera, and the culling with it, take 4:3, so that the
    // stretched picture keeps the world's proportions.
    FrameInputs inputs;
    inputs.renderExtent = { 160, 90 };
    inputs.windowSize = { 320, 180 };
    const FrameCamera fitting = makeFrameCamera(inputs);
    // y runs downwards: the projection's y scale is negative.
    EXPECT_NEAR(-fitting.projection[1][1] / fitting.projection[0][0], 16.0f / 9.0f, 1e-5f);
    inputs.shownScaledTo = glm::ivec2(200, 150);
    const FrameCamera scaled = makeFrameCamera(inputs);
    EXPECT_NEAR(-scaled.projection[1][1] / scaled.projection[0][0], 4.0f / 3.0f, 1e-5f);
    EXPECT_EQ(scaled.projection[1][1], fitting.projection[1][1]) << "the vertical field of view stays";
    FrameInputs window = inputs;
    window.renderExtent = { 200, 150 };
    window.windowSize = { 200, 150 };
    window.shownScaledTo.reset();
    const FrameCamera rebuilt = makeFrameCamera(window);
    EXPECT_EQ(scaled.uniforms.inverseViewProjection, rebuilt.uniforms.inverseViewProjection);
    for (int plane = 0; plane < 5; ++plane)
        EXPECT_EQ(scaled.frustum.planes[plane].normal, rebuilt.frustum.planes[plane].normal) << plane;
}

TEST(FrameRecords, TheFrustumOfTheWorkedExampleIsExact)
{
    // Looking along +y with +x to the right and +z up: view x = world x, view y = world z, view
    // -z = world y.
    glm::mat4 inverseView(1.0f);
    inverseView[0] = { 1, 0, 0, 0 };
    inverseView[1] = { 0, 0, 1, 0 };
    inverseView[2] = { 0, -1, 0, 0 };
    const Frustum frustum = buildFrustum(inverseView, { 10, 20, 30 }, 0.7, 1600.0f / 800.0f, 16);
    const glm::dvec3 normals[5] = { { 0, -1, 0 }, { 0, 0.7, 1 }, { 0, 0.7, -1 }, { -1, 1.4, 0 }, { 1, 1.4, 0 } };
    const double distances[5] = { -276, 44, -16, 18, 38 };
    for (int i = 0; i < 5; ++i) {
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_DOUBLE_EQ(frustum.planes[i].normal[axis], normals[i][axis]) << "plane " << i;
        EXPECT_DOUBLE_EQ(frustum.planes[i].distance, distances[i]) << "plane " << i;
    }
}

// The frame is drawn from the camera: its record's camera voxel is where the camera stands, 4
// blocks ahead of the eye, and its view turns half round about the camera, so the terrain's rays
// start at the camera and the eye lies 4 blocks ahead of it.
TEST(FrameRecords, ThirdPersonPutsTheCameraInFrontOfTheEyeLookingBack)
{
    FrameInputs inputs;
    inputs.eyePosition = { 10.5, 20.25, 30.75 };
    // Looking along +y: view x = world x, view y = world z, view -z = world y.
    inputs.cameraTransform = glm::mat4(1.0f);
    inputs.cameraTransform[1] = { 0, 0, -1, 0 };
    inputs.cameraTransform[2] = { 0, 1, 0, 0 };
    inputs.thirdPerson = true;
    inputs.thirdPersonDistance = 4.0f;
    const FrameCamera camera = makeFrameCamera(inputs);
    const glm::dvec3 expected(10.5, 24.25, 30.75);
    EXPECT_EQ(camera.position, expected);
    for (int axis = 0; axis < 3; ++axis) {
        const EyeEighths eighths = splitEyeCoordinate(expected[axis]);
        EXPECT_EQ(camera.uniforms.cameraVoxel[axis], eighths.voxel) << axis;
        EXPECT_FLOAT_EQ(camera.uniforms.cameraVoxelFraction[axis], eighths.fraction) << axis;
    }
    EXPECT_EQ(camera.eyeFromCamera, glm::vec3(0, -4, 0));
    // The eye, seen from the camera, lies 4 blocks ahead; what lies ahead of the player is behind
    // the camera now.
    EXPECT_EQ(camera.view * glm::vec4(camera.eyeFromCamera, 1), glm::vec4(0, 0, -4, 1));
    EXPECT_EQ(camera.view * glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0));
    EXPECT_EQ(camera.uniforms.view, camera.view);
    // The side planes pass through the camera, and the eye is inside the frustum.
    EXPECT_TRUE(camera.frustum.containsBox({ glm::dvec3(10.4, 20.2, 30.7), glm::dvec3(10.6, 20.3, 30.8) }));

    inputs.thirdPerson = false;
    const FrameCamera first = makeFrameCamera(inputs);
    EXPECT_EQ(first.position, inputs.eyePosition);
    EXPECT_EQ(first.eyeFromCamera, glm::vec3(0.0f));
}

// The sun target's texels hold the sun map along their rays. Wherever a texel's ray lies within
// the map's reach of the sun, the cone must hold the rays of every point within a texel of it on
// each axis (a filtered read there blends that texel), and the cone's box of blocks every block
// within the block reach of it; the sun is turned all round the sky, past the window's edges and
// corners.
TEST(FrameRecords, TheSunConeHoldsEveryReadNearALitTexel)
{
    const glm::uvec2 extent(48, 27);
    const glm::mat4 projection = makeProjection(48.0f / 27.0f, halfFieldOfView(70), farPlane(8));
    glm::mat4 view(1.0f);
    view[1] = { 0, 0, -1, 0 };
    view[2] = { 0, 1, 0, 0 };
    const glm::mat4 inverse = glm::inverse(projection * view);
    const auto rayAt = [&](glm::vec2 texel) {
        const glm::vec2 ndc = texel / glm::vec2(extent) * 2.0f - 1.0f;
        const glm::vec4 h = inverse * glm::vec4(ndc, -1.0f, 1.0f);
        return glm::normalize(glm::vec3(h) / h.w);
    };
    int seen = 0;
    int missed = 0;
    for (const float reach : { 0.05f, 0.6f }) {
        for (float turn = 0.0f; turn < 6.283f; turn += 0.05f) {
            for (const float tilt : { 0.0f, 0.3f, 0.55f, 1.2f }) {
                const glm::mat4 skybox = glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0.0f, 0.0f, 1.0f))
                    * glm::rotate(glm::mat4(1.0f), tilt, glm::vec3(1.0f, 0.0f, 0.0f));
                const glm::vec3 sun = glm::normalize(glm::vec3(skybox * glm::vec4(0, 1, 0, 0)));
                const SunTargetCone cone = sunTargetCone(reach, projection, view, skybox, extent, 8, 3);
                bool lit = false;
                for (uint32_t y = 0; y < extent.y; ++y) {
                    for (uint32_t x = 0; x < extent.x; ++x) {
                        const glm::vec2 centre = glm::vec2(x, y) + 0.5f;
                        if (std::acos(std::min(1.0f, glm::dot(rayAt(centre), sun))) > reach)
                            continue;
                        lit = true;
                        for (const glm::ivec2 offset : { glm::ivec2(-3, -3), glm::ivec2(3, 3) }) {
                            const glm::ivec2 block = (glm::ivec2(x, y) + offset) / 8;
                            const glm::ivec2 inside = glm::clamp(block, glm::ivec2(0), (glm::ivec2(extent) - 1) / 8);
                            ASSERT_GE(inside.x, cone.blocks.x) << turn << " " << tilt;
                            ASSERT_GE(inside.y, cone.blocks.y) << turn << " " << tilt;
                            ASSERT_LE(inside.x, cone.blocks.z) << turn << " " << tilt;
                            ASSERT_LE(inside.y, cone.blocks.w) << turn << " " << tilt;
                        }
                        for (const glm::vec2 offset :
                            { glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(-1, 1), glm::vec2(1, 1) })
                            ASSERT_GE(glm::dot(rayAt(centre + offset), sun), cone.cosine) << turn << " " << tilt;
                    }
                }
                EXPECT_TRUE(!lit || cone.inView) << turn << " " << tilt;
                seen += cone.inView ? 1 : 0;
                missed += cone.inView ? 0 : 1;
            }
        }
    }
    EXPECT_GT(seen, 0);
    EXPECT_GT(missed, 0);

    // A map with no lit texel is in no ray's cone; one lit all round is in every ray's.
    const SunTargetCone dark = sunTargetCone(-1.0f, projection, view, glm::mat4(1.0f), extent, 8, 3);
    EXPECT_GT(dark.cosine, 1.0f);
    EXPECT_FALSE(dark.inView);
    EXPECT_GT(dark.blocks.x, dark.blocks.z);
    const SunTargetCone everywhere = sunTargetCone(3.2f, projection, view, glm::mat4(1.0f), extent, 8, 3);
    EXPECT_LT(everywhere.cosine, -1.0f);
    EXPECT_TRUE(everywhere.inView);
    EXPECT_EQ(everywhere.blocks, glm::ivec4(0, 0, 5, 3));
}

TEST(FrameRecords, TheOtherRecordsHoldTheirFieldsAtTheirOffsets)
{
    CombineUniforms combine;
    combine.skyColor = { 0.1f, 0.2f, 0.3f };
    combine.particlesDrawn = 1;
    combine.windowSize = { 64, 36 };
    combine.eyeZ = 5;
    combine.viewDistance = 256;
    combine.verticalViewDistance = 128;
    combine.debugMode = 3;
    combine.fxaa = 1;
    combine.godRaySamples = 40;
    EXPECT_EQ(readAt<float>(&combine, 196), 0.2f);
    EXPECT_EQ(readAt<int32_t>(&combine, 204), 1);
    EXPECT_EQ(readAt<float>(&combine, 212), 36.0f);
    EXPECT_EQ(readAt<float>(&combine, 216), 5.0f);
    EXPECT_EQ(readAt<float>(&combine, 220), 256.0f);
    EXPECT_EQ(readAt<float>(&combine, 224), 128.0f);
    EXPECT_EQ(readAt<int32_t>(&combine, 228), 3);
    EXPECT_EQ(readAt<int32_t>(&combine, 232), 1);
    EXPECT_EQ(readAt<int32_t>(&combine, 236), 40);
    combine.sunConeCosine = 0.5f;
    combine.sunInView = 1;
    EXPECT_EQ(readAt<float>(&combine, 240), 0.5f);
    EXPECT_EQ(readAt<int32_t>(&combine, 244), 1);

    TerrainUniforms terrain;
    terrain.skyColor = { 0.1f, 0.2f, 0.3f };
    terrain.windowSize = { 64, 36 };
    terrain.eyeZ = 5;
    terrain.viewDistance = 256;
    terrain.debugMode = 4;
    terrain.fxaa = 1;
    EXPECT_EQ(readAt<float>(&terrain, 136), 0.3f);
    EXPECT_EQ(readAt<float>(&terrain, 148), 36.0f);
    EXPECT_EQ(readAt<float>(&terrain, 152), 5.0f);
    EXPECT_EQ(readAt<float>(&terrain, 156), 256.0f);
    EXPECT_EQ(readAt<uint32_t>(&terrain, 160), 4u);
    EXPECT_EQ(readAt<uint32_t>(&terrain, 164), 1u);
}

// The lighting pass draws the carried light over the pixels model draws may cover, and the terrain
// leaves it out only there: a pixel a model writes outside the rectangle would lose the light.
TEST(ModelCoverage, TheRectangleHoldsTheBoxAndIsTheWholeTargetWhereTheBoxReachesTheCamerasPlane)
{
    const glm::uvec2 extent(64, 32);
    const glm::mat4 projection = glm::perspective(glm::radians(90.0f), 2.0f, 0.05f, 100.0f);
    // A box of 8 voxels (one block) a side.
    const glm::uvec3 size(8u);
    const auto at = [&](glm::vec3 corner) { return projection * glm::translate(glm::mat4(1.0f), corner); };
    struct Case {
        glm::mat4 clipFromBox;
        glm::uvec4 expected;
    };
    const Case cases[] = {
        // Ahead, from x -0.5 to 0.5 and y -0.5 to 0.5 at 2 to 3 blocks away: at most an eighth of
        // the width and a quarter of the height each side of the middle, a pixel to spare.
        { at({ -0.5f, -0.5f, -3.0f }), { 27, 11, 37, 21 } },
        // Across the camera's plane, or with a corner not a number: anywhere.
        { at({ -0.5f, -0.5f, -0.5f }), { 0, 0, 64, 32 } },
        { glm::mat4(std::nanf("")), { 0, 0, 64, 32 } },
        // Beside the view: nothing.
        { at({ 20.0f, -0.5f, -3.0f }), { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelStage::coveredPixels(c.clipFromBox, size, extent), c.expected)
            << c.expected.x << " " << c.expected.z;
}

TEST(RenderSettings, OutOfRangeValuesAreUsedClampedAndLoggedOnce)
{
    std::optional<WorldRenderSettings> previous;
    WorldRenderSettings raw;
    raw.fov = 180;
    raw.framebufferResolution = 0;
    CaptureStdout capture;
    WorldRenderSettings used = checkRenderSettings(raw, previous);
    used = checkRenderSettings(raw, previous);
    raw.fov = -5;
    const WorldRenderSettings narrow = checkRenderSettings(raw, previous);
    const std::string log = capture.finish();
    EXPECT_EQ(used.fov, 179);
    EXPECT_EQ(used.framebufferResolution, 1);
    EXPECT_EQ(narrow.fov, 1);
    EXPECT_NE(log.find("The setting fov = 180 is out of range; using 179."), std::string::npos) << log;
    EXPECT_NE(log.find("The setting fov = -5 is out of range; using 1."), std::string::npos) << log;
    size_t count = 0;
    for (size_t at = log.find("fov = 180"); at != std::string::npos; at = log.find("fov = 180", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    // The projection stays finite at both ends.
    for (const int32_t fov : { 1, 179 }) {
        const glm::mat4 projection = makeProjection(2.0f, halfFieldOfView(fov), farPlane(16));
        EXPECT_TRUE(std::isfinite(projection[0][0]) && std::isfinite(projection[1][1])) << fov;
    }
}

} // namespace quarrytide

namespace quarrytide {

TEST(LightSource, ClampsItsColourAndTakesItsRadiusFromTheBrightestComponent)
{
    struct Case {
        glm::vec3 color;
        float variance;
        uint32_t radius;
        glm::vec3 stored;
    };
    const Case cases[] = {
        { { 1.0f, 0.8f, 0.6f }, 0.0f, 18, { 1.0f, 0.8f, 0.6f } },
        { { 1.0f, 0.8f, 0.6f }, 0.1f, 19, { 1.0f, 0.8f, 0.6f } },
        { { 0.0f, 0.0f, 0.0f }, 0.0f, 0, { 0.0f, 0.0f, 0.0f } },
        { { 2.0f, -1.0f, 0.5f }, 0.0f, 18, { 1.0f, 0.0f, 0.5f } },
        { { 0.1f, 0.0f, 0.0f }, -0.5f, 0, { 0.1f, 0.0f, 0.0f } },
    };
    for (const Case& c : cases) {
        const LightingStage::LightSource light({ 1, 2, 3 }, c.color, c.variance);
        EXPECT_EQ(light.radius, c.radius) << c.color.r << " " << c.variance;
        EXPECT_EQ(light.color, c.stored);
        EXPECT_EQ(light.variance, c.variance);
        EXPECT_EQ(light.position, glm::uvec3(1, 2, 3));
    }
    const LightingStage::LightSource light({ 7, 8, 9 }, { 0.5f, 0.25f, 1.0f }, 0.125f);
    EXPECT_EQ(readAt<uint32_t>(&light, 8), 9u);
    EXPECT_EQ(readAt<uint32_t>(&light, 12), light.radius);
    EXPECT_EQ(readAt<float>(&light, 20), 0.25f);
    EXPECT_EQ(readAt<float>(&light, 28), 0.125f);
}

} // namespace quarrytide
