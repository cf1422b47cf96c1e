#version 450
// The material's texel tinted by the drawing colour.

layout(set = 0, binding = 0) uniform sampler2D materialTexture;

layout(location = 0) in vec2 textureCoordinate;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = tint * texture(materialTexture, textureCoordinate);
}
