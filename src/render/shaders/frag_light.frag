#version 450
// Placeholder for the world renderer's light stage. Keeps the stage's resource interface until
// the world renderer brings its own source.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

struct Light {
    vec4 position;
    vec4 color;
};

struct PaletteEntry {
    float red;
    float green;
    float blue;
    float alpha;
    float emission;
};

struct Node {
    uint children[8];
};

layout(std430, set = 1, binding = 0) readonly buffer Tree {
    Node nodes[];
};
layout(set = 2, binding = 0) uniform sampler2D depthImage;
layout(set = 2, binding = 1) uniform sampler2D normalImage;
layout(std430, set = 3, binding = 0) readonly buffer Palette {
    PaletteEntry palette[];
};

layout(location = 0) flat in uint lightIndex;
layout(location = 0) out vec4 outColor;

void main()
{
    const vec2 coordinate = gl_FragCoord.xy / 1024.0;
    const uint reference = nodes[lightIndex].children[0] & 0xFFFFFFu;
    const PaletteEntry entry = palette[reference];
    outColor = vec4(entry.red, entry.green, entry.blue, entry.alpha * entry.emission)
        * texture(depthImage, coordinate) * texture(normalImage, coordinate) * float(frame.timeMs);
}
