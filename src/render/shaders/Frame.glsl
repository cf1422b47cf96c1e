// On the reference path (tests only) each shader computes its pixels the direct way, with no
// shortcut; the usual path's picture is held against it.
layout(constant_id = 0) const bool referencePath = false;

// The frame record of the world stages: set 0 of every world pipeline (std140, 388 bytes used).
layout(std140, set = 0, binding = 0) uniform Frame {
    mat4 projection;
    mat4 view;
    mat4 inverseViewProjection;
    mat4 skyboxTransform;
    mat4 inverseSkyboxTransform;
    vec3 ambientColor;
    uvec3 cameraVoxel;
    vec3 cameraVoxelFraction;
    float solarAngle;
    float fogStart;
    float playerZ;
    float viewDistance;
    uint timeMs;
    uint renderFlags;
} frame;

// A light's offset from the camera in blocks, from its position in eighths of a block: the lighting
// pass places its square by it, and the terrain pass adds the player's carried light by it (both
// must compute the same bits).
vec3 lightOffsetFromCamera(uvec3 lightVoxel)
{
    return (vec3(ivec3(lightVoxel - frame.cameraVoxel)) - frame.cameraVoxelFraction) * 0.125;
}
