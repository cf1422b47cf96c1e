#version 450
// The last pass of the world frame: the G-buffer at the pixel lit, fogged toward the sky colour
// near the view distances, with god rays gathered from the sun target and the particles laid
// over it; or one of four debug views of the G-buffer. FXAA, when on, runs as a pass of its own
// over what this one writes. The targets are read texel by texel (nearest), except the sun
// target, whose god-ray taps fall between texels and are filtered.
// Off the reference path the god rays' taps past the first are gathered by a pass of their own
// into a small target (this shader again, with gatherScale set), and a second pass at the same
// size (bendPass set as well) copies them into a target whose alpha holds, for each texel, how
// much the far taps bend over the 4 x 4 texels that a pixel's filter starting at that texel sees.
// The combine pass reads that target filtered, and its bend at the pixel's first texel; the first
// tap, which holds the sun target's sharp edges, stays per pixel, and so does the whole gather
// where the far taps do not change smoothly enough between the small target's texels (see
// scaledGodRays). Where the gather ran, the combine pass's set holds the decoded copy of the sun
// target (see sunCopyPass) in the sun target's place, so its own taps filter floats as well. The
// gather skips the taps that fall outside a box around the sun target's lit texels (see
// sunBoundStep): those read black, so the skip changes nothing.

layout(constant_id = 0) const bool referencePath = false;
// 0 for the combine pass; otherwise the gather pass, whose target is this many times smaller than
// the render extent on each side (rounded up).
layout(constant_id = 1) const int gatherScale = 0;
// With gatherScale set: the pass that adds the bends to the gathered far taps (see bendAt).
layout(constant_id = 4) const bool bendPass = false;
// The pass before the gather that copies the sun target, decoded from sRGB, into a float target of
// the render extent, which the gather pass then reads in its place: each texel is decoded once
// instead of once for every tap that filters it. It runs after the bound passes and is drawn only
// over their box of lit blocks with the reach of the taps that read it (see vert_combine.vert):
// the texels outside are not written this frame, and no pass reads them.
layout(constant_id = 5) const bool sunCopyPass = false;
// The passes before the sun copy that bound where the sun target is lit, for the copy to be made
// there only and the gather pass to skip the taps that can only read black: 1, the mask pass,
// marks in a texel per block of sunMaskBlock x sunMaskBlock texels (laid out as maskTexelOf says)
// the blocks whose texels, with one more before and three past them, are not all black (tested on
// the texels' words, see sunMaskAt); 2, the bound pass, writes the box of marked blocks into a
// single texel (x and y the first block, z and w the last; the first past the last where none is
// marked). Each pass reads the last one's target in the god-ray target's place; the vertex shader
// of the passes from the copy on reads the box (sunBound). The sun target holds no negative
// values, so a tap whose four texels are black adds exactly 0 and skipping it leaves the sum as it
// was.
layout(constant_id = 6) const int sunBoundStep = 0;
layout(constant_id = 10) const int sunMaskBlock = 16;
// Whether the combine pass draws the debug views (debugMode) at all: off the reference path the
// usual frame's pipeline is built without them, which leaves their branches out of its code.
layout(constant_id = 7) const bool debugViews = true;
// The render extent, the size of every target in set 1, and how many times smaller the gather
// target is on each side (rounded up): off the reference path these stand for the targets' sizes,
// which the driver would otherwise look up through a call for every pixel.
layout(constant_id = 2) const int renderWidth = 1;
layout(constant_id = 3) const int renderHeight = 1;
layout(constant_id = 9) const int godRayScale = 2;
const ivec2 renderExtent = ivec2(renderWidth, renderHeight);

// The sun mask's layout. The cone's blocks are a small patch of the screen, which laid out as on
// the screen falls in one or two of the software rasteriser's 64 x 64 tiles, shaded by one or two
// of its threads while the others wait. The mask's blocks are taken in square groups of
// sunMaskGroup a side instead (neighbouring blocks, which the lanes shaded together hold), and
// group g lies in the tile column g % sunMaskTiles of the target, in that column's slot
// g / sunMaskTiles (slots row after row, maskTile / sunMaskGroup to a row), so that neighbouring
// groups fall in different tiles. The target is WorldRenderObjects::sunMaskRow texels wide.
const int maskTile = 64;
const int sunMaskTiles = 12;
const int sunMaskGroup = 4;
const int maskSlotsAcross = maskTile / sunMaskGroup;

// The mask's blocks on each axis, and its groups across (kept apart: a vector made of constants
// worked out from specialisation constants is folded wrongly by the validation layer's tools).
const int maskBlocksAcross = (renderWidth + sunMaskBlock - 1) / sunMaskBlock;
const int maskBlocksDown = (renderHeight + sunMaskBlock - 1) / sunMaskBlock;
const int maskGroupsAcross = (maskBlocksAcross + sunMaskGroup - 1) / sunMaskGroup;

// The block of the sun mask's texel (possibly past the last block, in a group's padding).
ivec2 maskBlockAt(ivec2 texel)
{
    const int slot = texel.y / sunMaskGroup * maskSlotsAcross + texel.x % maskTile / sunMaskGroup;
    const int group = slot * sunMaskTiles + texel.x / maskTile;
    return ivec2(group % maskGroupsAcross, group / maskGroupsAcross) * sunMaskGroup + texel % sunMaskGroup;
}

// The sun mask's texel of a block.
ivec2 maskTexelOf(ivec2 block)
{
    const ivec2 inGroups = block / sunMaskGroup;
    const int group = inGroups.y * maskGroupsAcross + inGroups.x;
    const int slot = group / sunMaskTiles;
    return ivec2(group % sunMaskTiles * maskTile + slot % maskSlotsAcross * sunMaskGroup,
               slot / maskSlotsAcross * sunMaskGroup)
        + block % sunMaskGroup;
}

layout(set = 1, binding = 0) uniform sampler2D albedoTarget;
layout(set = 1, binding = 1) uniform sampler2D lightTarget;
layout(set = 1, binding = 2) uniform sampler2D particleTarget;
layout(set = 1, binding = 3) uniform sampler2D normalTarget;
layout(set = 1, binding = 4) uniform sampler2D positionTarget;
layout(set = 1, binding = 5) uniform sampler2D sunTarget;
// The gathered far taps, already scaled into the picture, with their largest channel in alpha (read
// by the bend pass); the combine pass off the reference path reads the bend pass's target here,
// whose alpha holds the bends.
layout(set = 2, binding = 0) uniform sampler2D godRayTarget;
// In the mask pass: the sun target's texels as whole words (red in the low byte), so that a texel
// is black exactly where its colour's bits are all 0.
layout(set = 2, binding = 0) uniform usampler2D sunBits;

#ifdef TARGET_WORDS
// On a software device, the combine pass (and the composite's) reads the light and position
// targets' float texels as the words of storage buffers over their memory, a row every
// floatRowTexels texels: the driver samples a texture through a call out of the shader's code with
// every live register saved around it, and reads a storage buffer in the shader's own code. The
// 8-bit sRGB targets stay sampled: the driver's decoding of their colour is its own approximation.
layout(std430, set = 3, binding = 0) readonly buffer LightWords { vec4 lightTexels[]; };
layout(std430, set = 3, binding = 1) readonly buffer PositionWords { vec4 positionTexels[]; };
layout(constant_id = 12) const int floatRowTexels = 1;

vec4 lightAt(ivec2 texel) { return lightTexels[texel.y * floatRowTexels + texel.x]; }

vec4 positionAt(ivec2 texel) { return positionTexels[texel.y * floatRowTexels + texel.x]; }
#else
vec4 lightAt(ivec2 texel) { return texelFetch(lightTarget, texel, 0); }

vec4 positionAt(ivec2 texel) { return texelFetch(positionTarget, texel, 0); }
#endif

layout(location = 0) flat in vec2 viewDistances;
layout(location = 1) flat in vec2 windowSize;
layout(location = 2) flat in int debugMode;
layout(location = 3) flat in int particlesDrawn;
layout(location = 4) flat in vec2 sunScreenPosition;
layout(location = 5) flat in int godRaySamples;
layout(location = 6) flat in vec3 skyColor;
// Off the reference path, in the passes from the gather on: the box of the sun copy's lit blocks
// (see sunBoundStep), read once by the vertex shader.
layout(location = 7) flat in vec4 sunBound;
// Off the reference path: the cone around the sun's direction outside which no ray sees a lit
// texel of the sun target (xyz the direction, w the cosine; see SunTargetCone), whether it meets
// the view this frame, and the terms of a pixel's ray (see vert_combine.vert).
layout(location = 8) flat in vec4 sunCone;
layout(location = 9) flat in int sunInView;
layout(location = 10) flat in vec4 rayAcross;
layout(location = 11) flat in vec4 rayDown;
layout(location = 12) flat in vec4 rayCentre;
// In the mask pass: the box of blocks outside which the sun target is black within a block's
// reach (see SunTargetCone); no other block is read. The bound pass reads only the mask's blocks
// inside it, the others being unmarked.
layout(location = 13) flat in vec4 sunBlocks;

layout(location = 0) out vec4 outColor;

// Whole floats (|f| < 2^22) to integers without the driver's lane-by-lane conversion.
ivec2 wholeToInt(vec2 f) { return floatBitsToInt(f + 12582912.0) - 0x4B400000; }

// The texel a nearest-filtering sampler would read at uv, which lies inside the image.
ivec2 texelAt(vec2 uv, ivec2 size)
{
    if (referencePath)
        return min(ivec2(uv * vec2(size)), size - 1);
    return min(wholeToInt(floor(uv * vec2(size))), size - 1);
}

float fogAt(vec4 p)
{
    const float x = 0.1 * (length(p.xyz) - (viewDistances.x - 16.0));
    const float z = 0.1 * (abs(p.z) - (viewDistances.y - 16.0));
    // Off the reference path the exponentials are left out where both arguments lie clearly below
    // 0: there each is well under 1 (the driver's approximation is far closer than the margin), so
    // both terms clamp to 0 as they would have.
    if (!referencePath && max(x, z) < -0.01)
        return 0.0;
    const float horizontal = clamp(exp(x) - 1.0, 0.0, 1.0);
    const float vertical = clamp(exp(z) - 1.0, 0.0, 1.0);
    return max(horizontal, vertical);
}

// Whether the block of the first texel that a filtered tap at p reads, the sampler wrapping p into
// the target as it repeats, lies in the bound of the sun mask's marked blocks (x and y the first,
// z and w the last). The mask's blocks reach a texel past their edges on each side, so a first
// texel off by one from the sampler's still finds the footprint's texels inside the block's reach.
bool sunBoundHolds(vec2 p, vec2 size, vec4 bound)
{
    vec2 first = floor(fract(p) * size - 0.5);
    first += mix(vec2(0), size, lessThan(first, vec2(0)));
    const vec2 block = floor(first * (1.0 / float(sunMaskBlock)));
    return all(greaterThanEqual(block, bound.xy)) && all(lessThanEqual(block, bound.zw));
}

// Whether a filtered read of the sun target at uv can blend a lit texel. The target's texels hold
// the sun map along their rays, black outside the sun's cone, and the cone's angle has a margin
// for the texels the read blends around the pixel's ray. Within a texel of the border the sampler,
// which repeats, blends texels of the far side as well: there the read is made.
bool sunMayBeLit(vec2 uv)
{
    if (sunInView == 0)
        return false;
    const vec2 texel = uv * vec2(renderExtent);
    if (any(lessThan(texel, vec2(1.0))) || any(greaterThan(texel, vec2(renderExtent) - 1.0)))
        return true;
    const vec2 ndc = uv * 2.0 - 1.0;
    const vec4 h = rayAcross * ndc.x + rayDown * ndc.y + rayCentre;
    const vec3 ray = h.xyz / h.w;
    return dot(ray, sunCone.xyz) >= sunCone.w * length(ray);
}

// The far taps k (1 to godRaySamples, at uv - k * stepSize) that can lie in the sun's box (see
// sunBoundHolds): a range of k from the first to the last, for the tap loop to run over it instead
// of testing every tap. On each axis a tap's texel coordinate less half a texel, u - k * d, lies in
// the box's span of blocks for k within an interval; the range is the two axes' intervals met, a tap
// wider at each end. A tap it leaves out lies outside the box by its float rounding at most, a
// small part of a texel: its first texel is then at most one from a block outside the box, whose
// mask texel, reaching a texel past the block, leaves its footprint black, as in sunBoundHolds. The
// range holds only where every tap lies inside the window a texel from its edges, none wrapping
// round as the sampler repeats: elsewhere it is every tap.
ivec2 boxedTaps(vec2 uv, vec2 stepSize, vec4 bound)
{
    const vec2 size = vec2(renderExtent);
    const float n = float(min(godRaySamples, 100));
    const vec2 u = uv * size - 0.5;
    const vec2 d = stepSize * size;
    // The taps lie on the segment from the first's point to the last's.
    const vec2 nearest = u - d;
    const vec2 farthest = u - n * d;
    if (any(lessThan(min(nearest, farthest), vec2(1.0))) || any(greaterThan(max(nearest, farthest), size - 2.0)))
        return ivec2(1, min(godRaySamples, 100));
    // In the box where bound.xy * block <= u - k * d < (bound.zw + 1) * block, that is where
    // low < k * d <= high.
    const vec2 low = u - (bound.zw + 1.0) * float(sunMaskBlock);
    const vec2 high = u - bound.xy * float(sunMaskBlock);
    vec2 from = min(low / d, high / d);
    vec2 to = max(low / d, high / d);
    // Along an axis the taps do not move on all of them lie in the span, or none.
    const bvec2 still = equal(d, vec2(0.0));
    const bvec2 spans = bvec2(vec2(lessThan(low, vec2(0.0))) * vec2(greaterThanEqual(high, vec2(0.0))));
    from = mix(from, mix(vec2(1e6), vec2(-1e6), spans), still);
    to = mix(to, mix(vec2(-1e6), vec2(1e6), spans), still);
    const float first = clamp(floor(max(from.x, from.y)) - 1.0, 1.0, n + 1.0);
    const float last = clamp(ceil(min(to.x, to.y)) + 1.0, 0.0, n);
    return wholeToInt(vec2(first, last));
}

// The far taps' sum (before the scale into the picture) where they are bounded by the sun's box:
// only the taps boxedTaps leaves are read, those outside the box skipped as they read black.
vec4 boundedFarTaps(vec2 uv, vec2 stepSize, float decay)
{
    const vec2 size = vec2(renderExtent);
    const ivec2 taps = boxedTaps(uv, stepSize, sunBound);
    vec4 sum = vec4(0);
    // The tap before the range's first, whose weight, decay^(k - 1) for tap k, passes to the first.
    const float before = float(taps.x - 1);
    float weight = pow(decay, before);
    vec2 p = uv - before * stepSize;
    for (int k = taps.x; k <= taps.y; ++k) {
        p -= stepSize;
        if (sunBoundHolds(p, size, sunBound))
            sum += 0.4 * weight * textureLod(sunTarget, p, 0.0);
        weight *= decay;
    }
    return sum;
}

// Every god-ray tap; where bounded (off the reference path, after the gather) the taps outside
// the sun's box, which read black, are skipped.
vec3 godRays(vec2 uv, bool bounded)
{
    const float n = float(godRaySamples);
    const vec2 stepSize = (uv - sunScreenPosition) / n;
    const float decay = pow(0.07506059, 1.0 / n);
    const vec2 size = vec2(renderExtent);
    vec4 sum = !bounded || sunBoundHolds(uv, size, sunBound) ? 0.4 * textureLod(sunTarget, uv, 0.0) : vec4(0);
    if (bounded)
        return (sum + boundedFarTaps(uv, stepSize, decay)).rgb;
    float weight = 1.0;
    vec2 p = uv;
    for (int i = 0; i < 100 && i < godRaySamples; ++i) {
        p -= stepSize;
        sum += 0.4 * weight * textureLod(sunTarget, p, 0.0);
        weight *= decay;
    }
    return sum.rgb;
}

// The god rays' taps after the first, scaled into the picture as godRays is: what the gather pass
// writes at its texel's centre. Taps whose footprint lies outside the sun's box are black and
// skipped.
vec3 farGodRays(vec2 uv)
{
    const float n = float(godRaySamples);
    const vec2 stepSize = (uv - sunScreenPosition) / n;
    const float decay = pow(0.07506059, 1.0 / n);
    return boundedFarTaps(uv, stepSize, decay).rgb * 0.1;
}

// The box of the sun mask's marked blocks (set 2): x and y the first, z and w the last, or 2^20 and
// -1 where none is. The mask pass marks no block outside the sun cone's box (sunBlocks), so only
// the blocks inside it are read: one lane walks them, which costs less than a pass of its own
// that bounds each row first.
vec4 boundOfMask()
{
    const ivec2 first = max(ivec2(sunBlocks.xy), ivec2(0));
    const ivec2 last = ivec2(min(int(sunBlocks.z), maskBlocksAcross - 1), min(int(sunBlocks.w), maskBlocksDown - 1));
    vec4 bound = vec4(1048576.0, 1048576.0, -1.0, -1.0);
    for (int y = first.y; y <= last.y; ++y) {
        for (int x = first.x; x <= last.x; ++x) {
            if (texelFetch(godRayTarget, maskTexelOf(ivec2(x, y)), 0).r > 0.0)
                bound = vec4(min(bound.xy, vec2(x, y)), max(bound.zw, vec2(x, y)));
        }
    }
    return bound;
}

// The sun mask's texel: whether any texel of the sun target from one before the block to three
// after it is lit, tested on the texels' words, so that however dim a lit texel is it counts. Each
// gather at a texel corner returns the 2 x 2 texels around it; such gathers at every second corner
// cover the block's texels, one more before and three past it, as the sampler repeats.
float sunMaskAt(ivec2 block)
{
    const vec2 size = vec2(renderExtent);
    const vec2 origin = vec2(block * sunMaskBlock);
    uvec4 lit = uvec4(0);
    for (int y = 0; y <= sunMaskBlock + 2; y += 2) {
        for (int x = 0; x <= sunMaskBlock + 2; x += 2)
            lit |= textureGather(sunBits, (origin + vec2(x, y)) / size, 0);
    }
    return any(notEqual(lit & 0xFFFFFFu, uvec4(0))) ? 1.0 : 0.0;
}

// The second differences, along rows and columns, of the gathered far taps' largest channel over
// the 4 x 4 texels whose middle 2 x 2 filtering blends at uv in the gather target (bound at set 2
// in the bend pass): their largest, which bounds how far filtering strays from the taps there.
float bendAt(vec2 uv)
{
    // Each gather returns its second row's left and right texel, then its first row's right and
    // left.
    const vec4 a = textureGatherOffset(godRayTarget, uv, ivec2(-1, -1), 3);
    const vec4 b = textureGatherOffset(godRayTarget, uv, ivec2(1, -1), 3);
    const vec4 c = textureGatherOffset(godRayTarget, uv, ivec2(-1, 1), 3);
    const vec4 d = textureGatherOffset(godRayTarget, uv, ivec2(1, 1), 3);
    const vec4 row1 = vec4(a.x, a.y, b.x, b.y);
    const vec4 row2 = vec4(c.w, c.z, d.w, d.z);
    const vec4 column1 = vec4(a.z, a.y, c.z, c.y);
    const vec4 column2 = vec4(b.w, b.x, d.w, d.x);
    const vec2 bendX = max(abs(row1.xy - 2.0 * row1.yz + row1.zw), abs(row2.xy - 2.0 * row2.yz + row2.zw));
    const vec2 bendY = max(abs(column1.xy - 2.0 * column1.yz + column1.zw), abs(column2.xy - 2.0 * column2.yz + column2.zw));
    return max(max(bendX.x, bendX.y), max(bendY.x, bendY.y));
}

// Whether every gathered far tap that the combine pass's reads of the small target at uv blend, or
// bend over, is black, known without reading them: where the segment from the pixel to the sun's
// screen position, widened by a margin on each side, stays inside the window and misses the sun's
// box. Those reads cover the small target's 4 x 4 texels around the pixel's footprint, whose
// centres lie within 2 small texels, at most 4 texels of the render extent, of the pixel on each
// axis (the small target's side is at least half the render extent's); the k-th far tap of such a
// texel lies off the pixel's k-th by that offset times (1 - k / n), so inside the widened segment
// (the margin adds 2 texels for the taps' rounding). There no tap wraps round the window, and every
// tap outside the box is skipped as black by the gather (see sunBoundHolds), so each of those
// texels holds exactly 0, and so do their bends.
bool farTapsBlack(vec2 uv)
{
    const vec2 size = vec2(renderExtent);
    const float margin = 6.0;
    const vec2 u = uv * size - 0.5;
    const vec2 s = sunScreenPosition * size - 0.5;
    if (any(lessThan(min(u, s), vec2(margin))) || any(greaterThan(max(u, s), size - 1.0 - margin)))
        return false;
    // The part of the segment u + t (s - u), t from 0 to 1, inside the widened box on each axis.
    const vec2 low = sunBound.xy * float(sunMaskBlock) - margin;
    const vec2 high = (sunBound.zw + 1.0) * float(sunMaskBlock) + margin;
    const vec2 d = s - u;
    const vec2 a = (low - u) / d;
    const vec2 b = (high - u) / d;
    // Along an axis the segment does not move on, it lies in the span everywhere or nowhere.
    const bvec2 still = equal(d, vec2(0.0));
    const bvec2 within = bvec2(vec2(greaterThanEqual(u, low)) * vec2(lessThanEqual(u, high)));
    const vec2 enter = mix(min(a, b), mix(vec2(1e30), vec2(-1e30), within), still);
    const vec2 leave = mix(max(a, b), mix(vec2(-1e30), vec2(1e30), within), still);
    return max(max(enter.x, enter.y), 0.0) > min(min(leave.x, leave.y), 1.0);
}

// The god rays scaled into the picture over the lit scene. Off the reference path the far taps
// come from the small target, filtered. Filtering is exact where the far taps change linearly;
// where the second differences of the small target's 4 x 4 texels around the pixel (in their
// largest channel; the bend pass computed them once per texel, see bendAt) exceed a few steps of
// the window's 8-bit sRGB encoding at the pixel's darkest channel (near the sun's disc, and on
// the streaks that edges of the sun target cast, which filtering would blur), the pixel gathers
// every tap itself. Speckles
// of the sun target (sky seen through leaves) cast streaks finer than the small target's texels,
// which its texels may all miss; at half the render extent these stay within the usual path's
// tolerance of the reference.
vec3 scaledGodRays(vec2 uv, vec3 lit)
{
    if (referencePath)
        return godRays(uv, false) * 0.1;
    // Where the sun target cannot be lit at the pixel's read, the read and, in a frame where it is
    // black everywhere, every god-ray tap reads black (the god-ray passes did not run then).
    if (sunInView == 0)
        return vec3(0);
    if (godRaySamples <= 0)
        return sunMayBeLit(uv) ? 0.04 * textureLod(sunTarget, uv, 0.0).rgb : vec3(0);
    // Where nothing in the sun copy is lit every tap, the gathered ones too, reads black.
    if (sunBound.x > sunBound.z)
        return vec3(0);
    const vec3 first = sunBoundHolds(uv, vec2(renderExtent), sunBound) ? 0.04 * textureLod(sunTarget, uv, 0.0).rgb
                                                                        : vec3(0);
    // Near the small target's edges the filter would hold its last texels and the 4 x 4 texels
    // would repeat them: there the pixel gathers itself.
    const vec2 size = vec2((renderExtent + godRayScale - 1) / godRayScale);
    const vec2 footprint = uv * size - 0.5;
    if (any(lessThan(footprint, vec2(1.0))) || any(greaterThan(footprint, size - 3.0)))
        return godRays(uv, true) * 0.1;
    // Where the far taps around the pixel are all black, far and the bend read 0, the bend passes
    // no threshold, and the pixel keeps its first tap.
    if (farTapsBlack(uv))
        return first;
    const vec3 far = textureLod(godRayTarget, uv, 0.0).rgb;
    // The bend pass wrote the bend at the first of the texels the filter blends (the footprint is
    // at least 1 here, so truncating it rounds down).
    const float bend = texelFetch(godRayTarget, ivec2(footprint), 0).a;
    // The sRGB encoding's slope above its linear part is 1.055 / 2.4 * v^(1 / 2.4 - 1); one 8-bit
    // step is its inverse over 255 (the linear part's slope, 12.92, is the same at its end).
    const vec3 value = lit + first + far;
    const float darkest = max(min(value.r, min(value.g, value.b)), 0.0031308);
    const float step = pow(darkest, 1.0 - 1.0 / 2.4) * (2.4 / 1.055 / 255.0);
    if (bend > 4.0 * step)
        return godRays(uv, true) * 0.1;
    return first + far;
}

vec4 premultiplied(vec4 x) { return vec4(x.rgb * x.a, x.a); }

vec4 composite(vec2 uv)
{
    // Every target has the render extent.
    const ivec2 texel = texelAt(uv, referencePath ? textureSize(albedoTarget, 0) : renderExtent);
    const vec4 albedo = texelFetch(albedoTarget, texel, 0);
    const int mode = debugViews ? debugMode : 0;
    if (mode == 1)
        return premultiplied(albedo);
    const vec4 position = positionAt(texel);
    const float fog = fogAt(position);
    const float fogged = mix(albedo.a, 1.0, fog);
    if (mode == 2)
        return premultiplied((texelFetch(normalTarget, texel, 0) + 1.0) * 0.5 * fogged);
    if (mode == 3)
        return premultiplied(vec4(position.w) * fogged);
    if (mode == 4)
        return premultiplied(lightAt(texel) * fogged);
    if (mode != 0)
        return vec4(0);
    const vec4 light = clamp(lightAt(texel), 0.0, 1.0);
    const vec4 scene = mix(vec4(albedo.rgb * light.rgb, albedo.a), vec4(skyColor, 1), fog);
    const vec4 lit = premultiplied(scene);
    const vec3 rays = lit.rgb + scaledGodRays(uv, lit.rgb);
    // Where the particle stage drew nothing its target holds (0, 0, 0, 0), which leaves rays as
    // they are: off the reference path the read is skipped.
    if (!referencePath && particlesDrawn == 0)
        return vec4(rays, lit.a);
    const vec4 particle = texelFetch(particleTarget, texel, 0);
    return vec4(particle.rgb * particle.a + rays * (1.0 - particle.a), lit.a);
}

void main()
{
    if (sunCopyPass) {
        outColor = texelFetch(sunTarget, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    if (sunBoundStep == 1) {
        const ivec2 block = maskBlockAt(ivec2(gl_FragCoord.xy));
        const vec2 at = vec2(block);
        const bool inCone = all(greaterThanEqual(at, sunBlocks.xy)) && all(lessThanEqual(at, sunBlocks.zw))
            && block.x < maskBlocksAcross && block.y < maskBlocksDown;
        outColor = inCone ? vec4(sunMaskAt(block)) : vec4(0);
        return;
    }
    if (sunBoundStep == 2) {
        outColor = boundOfMask();
        return;
    }
    // Where nothing in the sun copy is lit the gathered taps are all black, and so are their bends.
    if (gatherScale > 0 && sunBound.x > sunBound.z) {
        outColor = vec4(0);
        return;
    }
    if (gatherScale > 0 && bendPass) {
        // Every pixel whose footprint starts at this texel filters between it and the texel after
        // it on each side, as a filter at the point between them does.
        const ivec2 texel = ivec2(gl_FragCoord.xy);
        const vec2 uv = (vec2(texel) + 1.0) / vec2(textureSize(godRayTarget, 0));
        // The 4 x 4 texels bendAt reads have their centres within 1.5 small texels of uv, closer
        // than the combine pass's (see farTapsBlack): where they are all black, so is the texel.
        if (farTapsBlack(uv)) {
            outColor = vec4(0);
            return;
        }
        outColor = vec4(texelFetch(godRayTarget, texel, 0).rgb, bendAt(uv));
        return;
    }
    if (gatherScale > 0) {
        const ivec2 size = (renderExtent + gatherScale - 1) / gatherScale;
        const vec3 rays = farGodRays(gl_FragCoord.xy / vec2(size));
        outColor = vec4(rays, max(rays.r, max(rays.g, rays.b)));
        return;
    }
    outColor = vec4(composite(gl_FragCoord.xy / windowSize).rgb, 1);
}
