#version 450
// The combine pass covers the window with two triangles and hands the fragment shader the
// record's values, with the sun's position on the screen for the god rays. Every value is the same
// at each corner, so all are passed flat: the rasteriser then interpolates none of them per pixel.

layout(std140, set = 0, binding = 0) uniform Combine {
    mat4 projection;
    mat4 view;
    mat4 skyboxTransform;
    vec3 skyColor;
    int particlesDrawn;
    vec2 windowSize;
    float eyeZ;
    float viewDistance;
    float verticalViewDistance;
    int debugMode;
    int fxaa;
    int godRaySamples;
    float sunConeCosine;
    int sunInView;
    vec4 sunBlocks;
} combine;

layout(location = 0) flat out vec2 viewDistances;
layout(location = 1) flat out vec2 windowSize;
layout(location = 2) flat out int debugMode;
// Whether the particle stage drew this frame; passed flat like the other switches, since a uniform
// value tested in the fragment shader's branches makes the driver recompile it.
layout(location = 3) flat out int particlesDrawn;
layout(location = 4) flat out vec2 sunScreenPosition;
layout(location = 5) flat out int godRaySamples;
layout(location = 6) flat out vec3 skyColor;
// The box of the sun copy's lit blocks from the bound pass's texel, for the passes from the god-ray
// gather on; the other passes bind the sun target there and leave the value unread.
layout(set = 0, binding = 2) uniform sampler2D sunBoundTarget;
layout(location = 7) flat out vec4 sunBound;
// Where the sun target can be lit: the sun's direction and the cosine of the cone around it that
// holds every lit texel's ray, and whether that cone meets the view (see SunTargetCone); and the
// terms of a pixel's ray from its normalised device coordinates, as the terrain pass makes it:
// x times the first, y times the second, plus the third, divided by its w.
layout(location = 8) flat out vec4 sunCone;
layout(location = 9) flat out int sunInView;
layout(location = 10) flat out vec4 rayAcross;
layout(location = 11) flat out vec4 rayDown;
layout(location = 12) flat out vec4 rayCentre;
// The box of the sun mask's blocks outside which no texel of the sun target is lit, for the mask
// pass (x and y the first, z and w the last).
layout(location = 13) flat out vec4 sunBlocks;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main()
{
    gl_Position = vec4(corners[gl_VertexIndex], 0, 1);
    // The sky's y axis is the sun's direction; its clip position is used without the division by w.
    const vec4 sun = combine.projection * combine.view * combine.skyboxTransform * vec4(0, 1, 0, 0);
    sunScreenPosition = (sun.xy + 1.0) * 0.5;
    viewDistances = vec2(combine.viewDistance, combine.verticalViewDistance);
    windowSize = combine.windowSize;
    debugMode = combine.debugMode;
    particlesDrawn = combine.particlesDrawn;
    godRaySamples = combine.godRaySamples;
    skyColor = combine.skyColor;
    sunBound = texelFetch(sunBoundTarget, ivec2(0), 0);
    sunCone = vec4(normalize((combine.skyboxTransform * vec4(0, 1, 0, 0)).xyz), combine.sunConeCosine);
    sunInView = combine.sunInView;
    sunBlocks = combine.sunBlocks;
    const mat4 inverseViewProjection = inverse(combine.projection * combine.view);
    rayAcross = inverseViewProjection[0];
    rayDown = inverseViewProjection[1];
    rayCentre = inverseViewProjection * vec4(0, 0, -1, 1);
}
