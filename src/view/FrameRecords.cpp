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
    const float eighths = static_cast<float>(coordinate - whole) * 8.0f;
    const float eighthsWhole = std::floor(eighths);
    const uint32_t blocks = static_cast<uint32_t>(static_cast<int32_t>(whole));
    return { blocks * 8u + static_cast<uint32_t>(eighthsWhole), eighths - eighthsWhole };
}

float halfFieldOfView(int32_t fovDegrees) { return static_cast<float>(fovDegrees) * 0.017452778f * 0.5f; }

float farPlane(int32_t horizontalViewDistance)
{
    return (static_cast<float>(16 * horizontalViewDistance) + 23.0f) + 16.0f;
}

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
    return eye + forward * static_cast<double>(distance);
}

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
    record.fogStart = record.viewDistance - 16.0f;

    const float aspect = static_cast<float>(inputs.renderExtent.x) / static_cast<float>(inputs.renderExtent.y);
    const float halfAngle = halfFieldOfView(settings.fov);
    camera.projection = makeProjection(aspect, halfAngle, farPlane(settings.horizontalViewDistance));
    record.projection = camera.projection;

    // The view turns half round in third person but keeps the camera at its origin; the camera's
    // offset from the eye is carried by the camera voxel instead.
    camera.view = inputs.thirdPerson ? thirdPersonView(inputs.cameraTransform, 0.0f) : inputs.cameraTransform;
    camera.position
        = cameraPosition(inputs.cameraTransform, inputs.eyePosition, inputs.thirdPerson, inputs.thirdPersonDistance);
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
    record.renderFlags = (settings.ambientOcclusion ? 1u : 0u) | (settings.shadows ? 2u : 0u);

    const float windowAspect
        = static_cast<float>(inputs.windowSize.x) / static_cast<float>(std::max(inputs.windowSize.y, 1));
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
    record.eyeZ = static_cast<float>(
        cameraPosition(inputs.cameraTransform, inputs.eyePosition, inputs.thirdPerson, inputs.thirdPersonDistance).z);
    record.viewDistance = static_cast<float>(16 * inputs.settings.horizontalViewDistance);
    record.debugMode = inputs.gpuDebugMode;
    record.fxaa = inputs.settings.fxaa ? 1u : 0u;
    return record;
}

SunTargetCone sunTargetCone(float litReach, const glm::mat4& projection, const glm::mat4& view,
    const glm::mat4& skyboxTransform, glm::uvec2 renderExtent)
{
    SunTargetCone cone;
    if (litReach < 0.0f)
        return cone;
    // A texel's rays meet the plane at distance 1 ahead 2 / (|p00| width) apart across and
    // 2 / (|p11| height) down; two rays' angle is at most pi / 2 times their points' distance
    // there. Two texels on each axis cover the blended texels, and 1e-3 the shaders' rounding.
    const glm::vec2 extent = glm::max(glm::vec2(renderExtent), glm::vec2(1.0f));
    const glm::vec2 pitch(
        2.0f / (std::abs(projection[0][0]) * extent.x), 2.0f / (std::abs(projection[1][1]) * extent.y));
    const float angle = litReach + 1.5708f * 2.0f * glm::length(pitch) + 1e-3f;
    const glm::vec3 sun = glm::normalize(glm::vec3(skyboxTransform * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
    if (angle >= 3.14159f) {
        cone.cosine = -2.0f;
        cone.inView = true;
        return cone;
    }
    cone.cosine = std::cos(angle);
    cone.inView = true;
    if (angle >= 1.5707f)
        return cone;
    // The rays through the window's corners, as the terrain shader makes them; the cone misses
    // the view where the sun lies farther than its angle outside one of the four planes through
    // neighbouring corners.
    const glm::mat4 inverse = glm::inverse(projection * view);
    const auto ray = [&](float x, float y) {
        const glm::vec4 h = inverse * glm::vec4(x, y, -1.0f, 1.0f);
        return glm::vec3(h) / h.w;
    };
    const glm::vec3 corners[4] = { ray(-1, -1), ray(1, -1), ray(1, 1), ray(-1, 1) };
    const glm::vec3 centre = ray(0, 0);
    for (int side = 0; side < 4; ++side) {
        glm::vec3 outward = glm::normalize(glm::cross(corners[side], corners[(side + 1) % 4]));
        if (glm::dot(outward, centre) > 0.0f)
            outward = -outward;
        if (glm::dot(outward, sun) > std::sin(angle))
            cone.inView = false;
    }
    return cone;
}

CombineUniforms makeCombineUniforms(const FrameInputs& inputs, const glm::mat4& projection)
{
    CombineUniforms record;
    record.projection = projection;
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
