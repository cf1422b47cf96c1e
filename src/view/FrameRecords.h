#pragma once
// The records the world frame hands the GPU, in their std140 layouts (little-endian), and the pure
// computations that fill them: the projection, the view, the eye in eighths of a block, the
// culling frustum. FrameUniforms is set 0 of every world pipeline; TerrainUniforms is the terrain
// stage's set 2; CombineUniforms the combine stage's set 0.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "render/Frustum.h"
#include "view/WorldRenderSettings.h"

namespace quarrytide {

struct FrameUniforms {
    glm::mat4 projection { 1.0f };
    glm::mat4 view { 1.0f };
    glm::mat4 inverseViewProjection { 1.0f };
    glm::mat4 skyboxTransform { 1.0f };
    glm::mat4 inverseSkyboxTransform { 1.0f };
    glm::vec3 ambientColor { 0.0f };
    uint32_t padding0 = 0;
    glm::uvec3 cameraVoxel { 0 };
    uint32_t padding1 = 0;
    glm::vec3 cameraVoxelFraction { 0.0f };
    float solarAngle = 0.0f;
    float fogStart = 0.0f;
    float playerZ = 0.0f;
    float viewDistance = 0.0f;
    uint32_t timeMs = 0;
    uint32_t renderFlags = 0;
    uint32_t padding2[3] {};
};
static_assert(sizeof(FrameUniforms) == 400);
static_assert(offsetof(FrameUniforms, cameraVoxel) == 336 && offsetof(FrameUniforms, renderFlags) == 384);

struct TerrainUniforms {
    glm::mat4 skyboxTransform { 1.0f };
    glm::mat4 inverseSkyboxTransform { 1.0f };
    glm::vec3 skyColor { 0.0f };
    uint32_t padding0 = 0;
    glm::vec2 windowSize { 0.0f };
    float eyeZ = 0.0f;
    float viewDistance = 0.0f;
    uint32_t debugMode = 0;
    uint32_t fxaa = 0;
    uint32_t padding1[2] {};
};
static_assert(sizeof(TerrainUniforms) == 176);
static_assert(offsetof(TerrainUniforms, windowSize) == 144 && offsetof(TerrainUniforms, fxaa) == 164);

struct CombineUniforms {
    glm::mat4 projection { 1.0f };
    glm::mat4 view { 1.0f };
    glm::mat4 skyboxTransform { 1.0f };
    glm::vec3 skyColor { 0.0f };
    // 1 where the particle stage drew this frame; where it drew nothing its target holds only its
    // clear colour, (0, 0, 0, 0), and the combine pass off the reference path leaves it unread.
    int32_t particlesDrawn = 0;
    glm::vec2 windowSize { 0.0f };
    float eyeZ = 0.0f;
    float viewDistance = 0.0f;
    float verticalViewDistance = 0.0f;
    int32_t debugMode = 0;
    int32_t fxaa = 0;
    int32_t godRaySamples = 0;
    // Where the sun target can be lit (see SunTargetCone): the cone's cosine, and 1 where it meets
    // the view. Off the reference path the combine pass skips its sun read for a pixel outside the
    // cone, and every god-ray pass in a frame where it misses the view.
    float sunConeCosine = 2.0f;
    int32_t sunInView = 0;
    uint32_t padding[2] {};
    // The cone's box of the sun mask's blocks (SunTargetCone::blocks): the mask pass marks no block
    // outside it, and the sun copy is made only over it.
    glm::vec4 sunBlocks { 0.0f, 0.0f, -1.0f, -1.0f };
};
static_assert(sizeof(CombineUniforms) == 272);
static_assert(offsetof(CombineUniforms, particlesDrawn) == 204 && offsetof(CombineUniforms, windowSize) == 208
    && offsetof(CombineUniforms, godRaySamples) == 236 && offsetof(CombineUniforms, sunInView) == 244
    && offsetof(CombineUniforms, sunBlocks) == 256);

// Where the sun target can be lit this frame. Its texels hold the sun map read along their rays
// from the camera (the sky's texels; elsewhere black), and the map is black at every direction
// farther than litReach (Cubemap::litReach) from the sky's +y axis, which the skybox transform
// turns into the sun's direction. A filtered read of the target blends texels within one texel of
// its point on each axis, so the cone's angle is litReach and two texels' rays more.
struct SunTargetCone {
    // The cosine of the cone's angle: 2 where no texel of the map is lit (no ray is in the cone),
    // -2 where the angle reaches pi (every ray is).
    float cosine = 2.0f;
    // The box of the target's blocks (blockSize texels a side, the last ones cut by the edges)
    // that a texel with its ray in the cone may lie in or within blockReach texels of: x and y
    // the first block, z and w the last; x past z where there is none.
    glm::ivec4 blocks { 0, 0, -1, -1 };
    // Whether any texel's ray may lie in the cone: the box holds a block.
    bool inView = false;
};
SunTargetCone sunTargetCone(float litReach, const glm::mat4& projection, const glm::mat4& view,
    const glm::mat4& skyboxTransform, glm::uvec2 renderExtent, uint32_t blockSize, uint32_t blockReach);

// One eye coordinate in eighths of a block: the wrapping integer count and the fraction in [0, 1).
struct EyeEighths {
    uint32_t voxel = 0;
    float fraction = 0.0f;
};
EyeEighths splitEyeCoordinate(double coordinate);

// Half the field of view in radians, with the renderer's constant 0.017452778 (3.1415 / 180).
float halfFieldOfView(int32_t fovDegrees);
// The far plane for a view distance of H chunks: 16 H + 23 + 16 blocks.
float farPlane(int32_t horizontalViewDistance);
// Maps the view's -z into the screen, depth into [-1, 1] and y downwards; near 0.1.
glm::mat4 makeProjection(float aspect, float halfAngle, float far);
// The third-person camera: the x and z rows negated, then moved distance blocks back along the
// new z row, so the camera faces the player's eye from in front of it.
glm::mat4 thirdPersonView(const glm::mat4& view, float distance);
// Where the camera stands: the eye, or in third person the point distance blocks ahead of it
// along the look (the view's -z), from which the camera looks back at the player.
glm::dvec3 cameraPosition(const glm::mat4& cameraTransform, glm::dvec3 eye, bool thirdPerson, float distance);
// The culling frustum: the far plane 16 H blocks ahead and four side planes through the eye.
// t is the tangent of the half angle, windowAspect the window's width over its height.
Frustum buildFrustum(
    const glm::mat4& inverseView, glm::dvec3 eye, double t, float windowAspect, int32_t horizontalViewDistance);

// What one frame's record is made from.
struct FrameInputs {
    glm::dvec3 eyePosition { 0.0 };
    double playerZ = 0.0;
    glm::mat4 cameraTransform { 1.0f };
    glm::mat4 skyboxTransform { 1.0f };
    bool thirdPerson = false;
    float thirdPersonDistance = 4.0f;
    glm::vec3 ambientColor { 0.0f };
    glm::vec3 skyColor { 0.0f };
    float solarAngle = 0.0f;
    uint32_t timeMs = 0;
    // The world display's debug view, 0 to 4.
    uint32_t gpuDebugMode = 0;
    WorldRenderSettings settings;
    glm::uvec2 renderExtent { 1 };
    // The size the render objects were made for: the combine pass writes a picture of it.
    glm::ivec2 windowSize { 1 };
    // Set while the window is of another size (or format) than the render objects were made for
    // and new ones are being built: the picture drawn at windowSize is shown stretched over a
    // window of this size, so the camera takes this size's proportions to keep the world's.
    std::optional<glm::ivec2> shownScaledTo;
};

// The frame is drawn around the camera: its record's camera voxel is the camera's position and
// its view a rotation only, so that the terrain's rays start where the camera stands. Models are
// placed relative to the player's eye; eyeFromCamera moves them to the camera.
struct FrameCamera {
    FrameUniforms uniforms;
    glm::mat4 projection { 1.0f };
    glm::mat4 view { 1.0f };
    Frustum frustum;
    glm::dvec3 position { 0.0 };
    glm::vec3 eyeFromCamera { 0.0f };
};
FrameCamera makeFrameCamera(const FrameInputs& inputs);
// The terrain stage's record: the sky's rotation and colour; the rest is not read by the shader.
TerrainUniforms makeTerrainUniforms(const FrameInputs& inputs);
// The combine stage's record; in third person the view turns half round, without the offset.
// Its eye height is the camera's.
CombineUniforms makeCombineUniforms(const FrameInputs& inputs, const glm::mat4& projection);

} // namespace quarrytide
