#version 450
// Placeholder for the world renderer's terrain stage: a full-screen triangle.

layout(location = 0) out vec2 screenCoordinate;

void main()
{
    const vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    screenCoordinate = corner;
    gl_Position = vec4(corner * 2 - 1, 0, 1);
}
