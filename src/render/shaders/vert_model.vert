#version 450
// Placeholder for the world renderer's model stage: the model's bounding box. Keeps the stage's
// resource interface until the world renderer brings its own source.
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

layout(location = 0) out vec3 modelPosition;

void main()
{
    const vec3 corner = vec3(gl_VertexIndex & 1, (gl_VertexIndex >> 1) & 1, (gl_VertexIndex >> 2) & 1);
    modelPosition = corner * vec3(model.header.xyz);
    gl_Position = frame.projection * frame.view * placement.transform * vec4(modelPosition, 1);
}
