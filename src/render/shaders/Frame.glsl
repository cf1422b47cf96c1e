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
