#version 450
// A particle's colour, added into the particle target.

layout(location = 0) in vec4 particleColor;
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = particleColor;
}
