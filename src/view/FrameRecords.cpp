/*
 * Computes what the shaders and the culling need for a frame from a FrameInputs snapshot: camera,
 * projection, frustum, uniform records and the screen blocks near the sun. The functions keep no
 * state, so equal inputs give equal records. makeFrameCamera ties most of the helpers together,
 * while the terrain and combine records derive the camera's height again through cameraPosition,
 * so all three agree on where the camera is. World positions stay in doubles until a difference or
 * a fraction has been taken, and are narrowed to float after that.
 */
#include "view/FrameRecords.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/matrix.hpp>

namespace quarrytide {

EyeEighths splitEyeCoordinate(double coordinate)
{
    const double whole = std::floor(coordinate);
    // Subtracting in double keeps the fraction exact far from the origin. Should it round up to
    // 1.0f, eighths is 8 and the sum below carries into the next block.
    const float eighths = static_cast<float>(coordinate - whole) * 8.0f;
    const float eighthsWhole = std::floor(eighths);
    const uint32_t blocks = static_cast<uint32_t>(static_cast<int32_t>(whole));
    return { blocks * 8u + static_cast<uint32_t>(eighthsWhole), eighths - eighthsWhole };
}

// Degrees to radians, then halved: 90 gives about 0.785.
float halfFieldOfView(int32_t fovDegrees) { return static_cast<float>(fovDegrees) * 0.017452778f * 0.5f; }

float farPlane(int32_t horizontalViewDistance)
{
    // Lies 39 blocks past the view distance: 8 chunks give 128 + 39 = 167.
    return (static_cast<float>(16 * horizontalViewDistance) + 23.0f) + 16.0f;
}

// Maps view depth to -1 at the near plane and 1 at the far one; sunTargetCone counts on that when
// it unprojects at -1. The y scale is negative because Vulkan's clip space has y pointing down.
// The -1 in the third column puts the distance ahead into w.
glm::mat4 makeProjection(float aspect, float halfAngle, float far)
{
    constexpr float near = 0.1f;
    const float t = std::tan(halfAngle);
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / (aspect * t);
    projection[1][1] = -1.0f / t;
    projection[2][2] = -(far + near) / (far - near);
    projection[2][3] = -1.0f;
    projection[3][2] = (far * -2.0f * near) / (far - near);
    return projection;
}

// Half a turn about the view's y axis, applied after the view: a point straight ahead at (0, 0,
// -1) ends up behind at (0, 0, 1). The callers here pass a distance of 0.
glm::mat4 thirdPersonView(const glm::mat4& view, float distance)
{
    glm::mat4 turn(1.0f);
    turn[0][0] = -1.0f;
    turn[2][2] = -1.0f;
    turn[3][2] = -distance;
    return turn * view;
}

glm::dvec3 cameraPosition(const glm::mat4& cameraTransform, glm::dvec3 eye, bool thirdPerson, float distance)
{
    if (!thirdPerson)
        return eye;
    // The view's -z axis in world space is the look direction.
    const glm::dvec3 forward = -glm::dvec3(glm::inverse(cameraTransform)[2]);
    // The camera goes ahead of the eye, not behind it, and thirdPersonView turns it round to look
    // back.
    return eye + forward * static_cast<double>(distance);
}

// Each normal points inwards, so a point p is inside a plane when dot(normal, p) is at least the
// stored offset. The normals of the four side planes are not unit length, so their offsets are no
// distances. No near plane is set, since the sides meet at the eye.
Frustum buildFrustum(
    const glm::mat4& inverseView, glm::dvec3 eye, double t, float windowAspect, int32_t horizontalViewDistance)
{
    const glm::dvec3 right(inverseView[0]);
    const glm::dvec3 up(inverseView[1]);
    const glm::dvec3 forward = -glm::dvec3(inverseView[2]);
    const double s = t * static_cast<double>(windowAspect);
    const double reach = 16.0 * horizontalViewDistance;
    Frustum frustum;
    const auto set = [&](int index, glm::dvec3 normal, glm::dvec3 point) {
        frustum.planes[index] = { normal, glm::dot(normal, point) };
    };
    set(0, -forward, eye + reach * forward);
    set(1, up + t * forward, eye);
    set(2, -up + t * forward, eye);
    set(3, -right + s * forward, eye);
    set(4, right + s * forward, eye);
    return frustum;
}

FrameCamera makeFrameCamera(const FrameInputs& inputs)
{
    const WorldRenderSettings& settings = inputs.settings;
    FrameCamera camera;
    FrameUniforms& record = camera.uniforms;
    record.ambientColor = inputs.ambientColor;
    record.solarAngle = inputs.solarAngle;
    record.playerZ = static_cast<float>(inputs.playerZ);
    record.timeMs = inputs.timeMs;
    record.viewDistance = static_cast<float>(16 * settings.horizontalViewDistance);
    // Fog begins one chunk before the view distance: at 8 chunks, 112 of 128.
    record.fogStart = record.viewDistance - 16.0f;

    const glm::vec2 shown = inputs.shownScaledTo ? glm::vec2(*inputs.shownScaledTo) : glm::vec2(inputs.renderExtent);
    const float aspect = shown.x / shown.y;
    const float halfAngle = halfFieldOfView(settings.fov);
    camera.projection = makeProjection(aspect, halfAngle, farPlane(settings.horizontalViewDistance));
    record.projection = camera.projection;

    // The view turns half round in third person but keeps the camera at its origin; the camera's
    // offset from the eye is carried by the camera voxel instead.
    camera.view = inputs.thirdPerson ? thirdPersonView(inputs.cameraTransform, 0.0f) : inputs.cameraTransform;
    camera.position
        = cameraPosition(inputs.cameraTransform, inputs.eyePosition, inputs.thirdPerson, inputs.thirdPersonDistance);
    // Exactly zero in first person, where cameraPosition returns the eye itself.
    camera.eyeFromCamera = glm::vec3(inputs.eyePosition - camera.position);
    record.view = camera.view;
    record.inverseViewProjection = glm::inverse(camera.projection * camera.view);
    record.skyboxTransform = inputs.skyboxTransform;
    record.inverseSkyboxTransform = glm::inverse(inputs.skyboxTransform);

    for (int axis = 0; axis < 3; ++axis) {
        const EyeEighths eighths = splitEyeCoordinate(camera.position[axis]);
        record.cameraVoxel[axis] = eighths.voxel;
        record.cameraVoxelFraction[axis] = eighths.fraction;
    }
    // Bit 0 is ambient occlusion and bit 1 shadows, so both together give 3.
    record.renderFlags = (settings.ambientOcclusion ? 1u : 0u) | (settings.shadows ? 2u : 0u);

    const glm::ivec2 window = inputs.shownScaledTo.value_or(inputs.windowSize);
    const float windowAspect = static_cast<float>(window.x) / static_cast<float>(std::max(window.y, 1));
    camera.frustum = buildFrustum(
        glm::inverse(camera.view), camera.position, std::tan(halfAngle), windowAspect, settings.horizontalViewDistance);
    return camera;
}

TerrainUniforms makeTerrainUniforms(const FrameInputs& inputs)
{
    TerrainUniforms record;
    record.skyboxTransform = inputs.skyboxTransform;
    record.inverseSkyboxTransform = glm::inverse(inputs.skyboxTransform);
    record.skyColor = inputs.skyColor;
    record.windowSize = glm::vec2(inputs.windowSize);
    // The camera's height, which in third person differs from the eye's when the player looks up
    // or down.
    record.eyeZ = static_cast<float>(
        cameraPosition(inputs.cameraTransform, inputs.eyePosition, inputs.thirdPerson, inputs.thirdPersonDistance).z);
    record.viewDistance = static_cast<float>(16 * inputs.settings.horizontalViewDistance);
    record.debugMode = inputs.gpuDebugMode;
    record.fxaa = inputs.settings.fxaa ? 1u : 0u;
    return record;
}

SunTargetCone sunTargetCone(float litReach, const glm::mat4& projection, const glm::mat4& view,
    const glm::mat4& skyboxTransform, glm::uvec2 renderExtent, uint32_t blockSize, uint32_t blockReach)
{
    SunTargetCone cone;
    // A negative reach leaves the cone as constructed, without a block marked.
    if (litReach < 0.0f)
        return cone;
    // Neighbouring texels' rays meet the plane at distance 1 ahead 2 / (|p00| width) apart across
    // and 2 / (|p11| height) down, and two rays' angle is at most pi / 2 times their points'
    // distance there. Two texels on each axis cover the texels a read blends, and 1e-3 the
    // shaders' rounding.
    const glm::vec2 extent = glm::max(glm::vec2(renderExtent), glm::vec2(1.0f));
    // With a 90 degree field of view and 1080 rows, |p11| is about 1 and the rows lie about
    // 0.00185 apart.
    const glm::vec2 pitch(
        2.0f / (std::abs(projection[0][0]) * extent.x), 2.0f / (std::abs(projection[1][1]) * extent.y));
    constexpr float halfPi = 1.5708f;
    const float angle = litReach + halfPi * 2.0f * glm::length(pitch) + 1e-3f;
    // From half a turn on the cone covers every direction. The cosine would rise again past pi, so
    // -2 stands in, below any dot product of two unit vectors.
    cone.cosine = angle >= 3.14159f ? -2.0f : std::cos(angle);
    // A block is marked where the ray through its middle lies within the cone's angle and the
    // angle to its farthest texel, blockReach texels more on each side, of the sun.
    const glm::ivec2 blockCount = (glm::ivec2(renderExtent) + int(blockSize) - 1) / int(blockSize);
    // In texels: a block of 8 with a reach of 2 gives 4 + 2 + 1 = 7.
    const float halfSide = 0.5f * static_cast<float>(blockSize) + static_cast<float>(blockReach) + 1.0f;
    const float blockAngle = angle + halfPi * halfSide * glm::length(pitch);
    const float least = blockAngle >= 3.14159f ? -2.0f : std::cos(blockAngle);
    const glm::vec3 sun = glm::normalize(glm::vec3(skyboxTransform * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
    const glm::mat4 inverse = glm::inverse(projection * view);
    for (int y = 0; y < blockCount.y; ++y) {
        for (int x = 0; x < blockCount.x; ++x) {
            // The rays as the terrain shader makes them, from the window's coordinates.
            const glm::vec2 middle = (glm::vec2(x, y) + 0.5f) * static_cast<float>(blockSize);
            // The count is rounded up, so the middle of a last, partial block can lie past the
            // edge: 100 texels in blocks of 16 make 7, the last with its middle at 104 and an ndc
            // of 1.08. The ray is still well defined there.
            const glm::vec2 ndc = middle / extent * 2.0f - 1.0f;
            const glm::vec4 h = inverse * glm::vec4(ndc, -1.0f, 1.0f);
            const glm::vec3 ray = glm::normalize(glm::vec3(h) / h.w);
            if (glm::dot(ray, sun) < least)
                continue;
            // Holds the first marked block in xy and the last in zw, both inclusive. A first hit
            // at (3, 2) gives (3, 2, 3, 2), and one at (2, 3) widens it to (2, 2, 3, 3). As a
            // bounding rectangle it may take in blocks that were not marked.
            cone.blocks = cone.inView ? glm::ivec4(glm::min(glm::ivec2(cone.blocks), glm::ivec2(x, y)),
                              glm::max(glm::ivec2(cone.blocks.z, cone.blocks.w), glm::ivec2(x, y)))
                                      : glm::ivec4(x, y, x, y);
            cone.inView = true;
        }
    }
    return cone;
}

CombineUniforms makeCombineUniforms(const FrameInputs& inputs, const glm::mat4& projection)
{
    CombineUniforms record;
    record.projection = projection;
    // Must stay the same choice of view as in makeFrameCamera, since the projection handed in is
    // used together with it.
    record.view = inputs.thirdPerson ? thirdPersonView(inputs.cameraTransform, 0.0f) : inputs.cameraTransform;
    record.skyboxTransform = inputs.skyboxTransform;
    record.skyColor = inputs.skyColor;
    record.windowSize = glm::vec2(inputs.windowSize);
    record.eyeZ = static_cast<float>(
        cameraPosition(inputs.cameraTransform, inputs.eyePosition, inputs.thirdPerson, inputs.thirdPersonDistance).z);
    record.viewDistance = static_cast<float>(16 * inputs.settings.horizontalViewDistance);
    record.verticalViewDistance = static_cast<float>(16 * inputs.settings.verticalViewDistance);
    record.debugMode = static_cast<int32_t>(inputs.gpuDebugMode);
    record.fxaa = inputs.settings.fxaa ? 1 : 0;
    record.godRaySamples = inputs.settings.godRaySamples;
    return record;
}

} // namespace quarrytide
