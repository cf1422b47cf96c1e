#version 450
// A GUI rectangle: two triangles of the unit square, placed and textured by the push constants.

layout(push_constant) uniform GuiRectInfo {
    mat4 rectMatrix;
    mat4 textureMatrix;
    vec4 color;
} rect;

layout(location = 0) out vec2 textureCoordinate;
layout(location = 1) out vec4 tint;

const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));

void main()
{
    const vec4 corner = vec4(corners[gl_VertexIndex], 0, 1);
    gl_Position = rect.rectMatrix * corner;
    textureCoordinate = (rect.textureMatrix * corner).xy;
    tint = rect.color;
}
