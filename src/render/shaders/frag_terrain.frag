#version 450
// Placeholder for the world renderer's terrain stage. Keeps the stage's resource interface (five
// colour outputs and the fragment depth) until the world renderer brings its own source.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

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
layout(std140, set = 2, binding = 0) uniform Sky {
    mat4 rotation;
    mat4 inverseRotation;
    vec4 sunDirection;
    vec4 horizonColor;
    vec2 fade;
} sky;
layout(set = 2, binding = 1) uniform samplerCube skyDay;
layout(set = 2, binding = 2) uniform samplerCube skyNight;
layout(std430, set = 3, binding = 0) readonly buffer Palette {
    PaletteEntry palette[];
};

layout(location = 0) in vec2 screenCoordinate;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outMaterial;
layout(location = 3) out vec4 outEmission;
layout(location = 4) out vec4 outPosition;

void main()
{
    const vec3 direction = (sky.rotation * vec4(screenCoordinate, 1, 0)).xyz;
    const uint reference = nodes[uint(screenCoordinate.x * 64.0)].children[0] & 0xFFFFFFu;
    const PaletteEntry entry = palette[reference];
    outColor = mix(texture(skyDay, direction), texture(skyNight, direction), sky.fade.x);
    outNormal = sky.sunDirection;
    outMaterial = vec4(entry.red, entry.green, entry.blue, entry.alpha);
    outEmission = sky.horizonColor * entry.emission;
    outPosition = frame.inverseView * vec4(screenCoordinate, frame.time, 1);
    gl_FragDepth = 1.0;
}
