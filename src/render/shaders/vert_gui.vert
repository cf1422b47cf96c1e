#version 450
// A GUI rectangle: two triangles of the unit square, placed and textured by the push constants
// (the layout of GuiRectBlock in render/GuiRectBlock.h).

layout(push_constant) uniform GuiRectBlock {
    mat4 rectMatrix;
    vec4 textureTransform;
    vec4 color;
} rect;

layout(location = 0) out vec2 textureCoordinate;
layout(location = 1) out vec4 tint;

const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));

void main()
{
    const vec2 corner = corners[gl_VertexIndex];
    gl_Position = rect.rectMatrix * vec4(corner, 0, 1);
    textureCoordinate = corner * rect.textureTransform.xy + rect.textureTransform.zw;
    tint = rect.color;
}
