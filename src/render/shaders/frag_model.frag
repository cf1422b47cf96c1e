#version 450
// Placeholder for the world renderer's model stage. Keeps the stage's resource interface (four
// colour outputs and the fragment depth) until the world renderer brings its own source.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

layout(std430, set = 1, binding = 0) readonly buffer Model {
    uvec4 header;
    uint voxels[];
} model;

layout(push_constant) uniform Placement {
    mat4 transform;
    mat4 inverseTransform;
} placement;

layout(location = 0) in vec3 modelPosition;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outMaterial;
layout(location = 3) out vec4 outEmission;

void main()
{
    const uint voxel = model.voxels[uint(modelPosition.x) % max(model.header.w, 1u)];
    outColor = unpackUnorm4x8(voxel);
    outNormal = placement.inverseTransform * vec4(0, 0, 1, 0);
    outMaterial = vec4(float(frame.timeMs));
    outEmission = vec4(0);
    gl_FragDepth = gl_FragCoord.z;
}
