#version 450
// A voxel model drawn as its box, 36 vertices: the fragment shader marches the model's voxels
// from the box surface. The box spans the model's size in voxels, eight to a block.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

layout(std430, set = 1, binding = 0) readonly buffer Model {
    uvec4 size;
    uint voxels[];
} model;

layout(push_constant) uniform Placement {
    mat4 model;
    mat4 inverseModelViewProjection;
} placement;

layout(location = 0) out vec3 voxelPosition;
layout(location = 1) out vec4 clipPosition;
layout(location = 2) out vec3 faceNormal;

// Corners as x | y << 1 | z << 2, six per face in the order -z, -x, +x, +z, +y, -y.
const uint corners[36] = uint[](0, 2, 1, 1, 2, 3, 0, 4, 6, 6, 2, 0, 1, 7, 5, 3, 7, 1, 4, 5, 7, 7, 6, 4, 2, 7, 3,
    2, 6, 7, 0, 1, 5, 5, 4, 0);
const vec3 normals[6] = vec3[](vec3(0, 0, -1), vec3(-1, 0, 0), vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, 1, 0),
    vec3(0, -1, 0));

void main()
{
    const uint c = corners[gl_VertexIndex];
    const vec3 corner = vec3(c & 1u, (c >> 1) & 1u, (c >> 2) & 1u) * 0.125;
    const vec3 q = corner * vec3(model.size.xyz);
    voxelPosition = q * 8.0;
    faceNormal = normals[gl_VertexIndex / 6];
    clipPosition = frame.projection * frame.view * placement.model * vec4(q, 1);
    gl_Position = clipPosition;
}
