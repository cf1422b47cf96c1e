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
// The box of the sun target's lit blocks from the bound pass's texel, for the passes from the sun
// copy on; the other passes bind the sun target there and leave the value unread.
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

// In the sun copy pass (see frag_combine's sunCopyPass) the quads cover only the texels the passes
// after it may read: those of the box of the sun mask's marked blocks, read from the bound texel,
// with sunCopyReach more on each side (CombineStage::sunCopyReach, given as a specialisation
// constant), taken round the target's edges as its sampler repeats. Nine quads: on each axis the
// box's span inside the target, the part before the first texel taken round to the far edge, and
// the part past the last taken round to the near edge; a quad with no texels is collapsed to a
// point.
layout(constant_id = 5) const bool sunCopyPass = false;
layout(constant_id = 2) const int renderWidth = 1;
layout(constant_id = 3) const int renderHeight = 1;
layout(constant_id = 10) const int sunMaskBlock = 16;
layout(constant_id = 11) const int sunCopyReach = 3;

// The texels [first, end) on an axis of size texels, taken round its edges: piece 0 is the part
// inside the target (all of it where the span covers the axis), 1 the part before 0 taken round to
// the far edge, 2 the part from size on taken round to 0. An empty piece is (0, 0).
ivec2 copySpan(int first, int end, int size, int piece)
{
    ivec2 span = ivec2(0);
    if (end - first >= size)
        span = piece == 0 ? ivec2(0, size) : ivec2(0);
    else if (piece == 0)
        span = ivec2(max(first, 0), min(end, size));
    else if (piece == 1)
        span = first < 0 ? ivec2(size + first, size) : ivec2(0);
    else
        span = end > size ? ivec2(0, end - size) : ivec2(0);
    return span.y > span.x ? span : ivec2(0);
}

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main()
{
    gl_Position = vec4(corners[gl_VertexIndex % 6], 0, 1);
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
    if (sunCopyPass) {
        const int quad = gl_VertexIndex / 6;
        const ivec2 size = ivec2(renderWidth, renderHeight);
        // An empty box (first past last) gives spans that end before they start: no texels.
        const ivec4 box = ivec4(sunBound);
        const ivec2 first = box.xy * sunMaskBlock - sunCopyReach;
        const ivec2 end = (box.zw + 1) * sunMaskBlock + sunCopyReach;
        const ivec2 x = copySpan(first.x, end.x, size.x, quad % 3);
        const ivec2 y = copySpan(first.y, end.y, size.y, quad / 3);
        const vec2 corner = corners[gl_VertexIndex % 6] * 0.5 + 0.5;
        const vec2 texel = mix(vec2(x.x, y.x), vec2(x.y, y.y), corner);
        const bool empty = x.y == 0 || y.y == 0;
        gl_Position = vec4(empty ? vec2(-2.0) : texel / vec2(size) * 2.0 - 1.0, 0, 1);
    }
    sunCone = vec4(normalize((combine.skyboxTransform * vec4(0, 1, 0, 0)).xyz), combine.sunConeCosine);
    sunInView = combine.sunInView;
    sunBlocks = combine.sunBlocks;
    const mat4 inverseViewProjection = inverse(combine.projection * combine.view);
    rayAcross = inverseViewProjection[0];
    rayDown = inverseViewProjection[1];
    rayCentre = inverseViewProjection * vec4(0, 0, -1, 1);
}
