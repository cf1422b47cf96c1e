#version 450
// Placeholder for the world renderer's combine stage: a full-screen triangle. Keeps the stage's
// resource interface until the world renderer brings its own source.

layout(std140, set = 0, binding = 0) uniform Combine {
    mat4 projection;
    mat4 inverseProjection;
    mat4 view;
    vec4 parameters[3];
} combine;

layout(location = 0) out vec2 screenCoordinate;

void main()
{
    const vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    screenCoordinate = corner;
    gl_Position = combine.projection * vec4(corner * 2 - 1, 0, 1) + combine.parameters[0] * 0.0;
}
