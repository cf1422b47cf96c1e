#version 450
// Placeholder for the world renderer's particle stage: passes the particle colour through.

layout(location = 0) in vec4 particleColor;
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = particleColor;
}
