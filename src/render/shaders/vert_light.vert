#version 450
// Placeholder for the world renderer's light stage: one quad per light record. Keeps the stage's
// resource interface until the world renderer brings its own source.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

struct Light {
    vec4 position;
    vec4 color;
};

layout(std430, set = 4, binding = 0) readonly buffer Lights {
    Light lights[];
};

layout(location = 0) flat out uint lightIndex;

void main()
{
    lightIndex = gl_InstanceIndex;
    gl_Position = frame.projection * frame.view * lights[gl_InstanceIndex].position;
}
