#version 450
// The terrain: a ray per pixel marched through the sparse voxel octree, one leaf cell at a time,
// bent and absorbed by transparent voxels, until an opaque voxel or the view distance. A hit
// writes the G-buffer (albedo, normal, camera-relative position with the specular strength,
// light with ambient occlusion and the sun's shadow) and its depth; a miss writes the sky.
// Positions are eighths of a block (voxels) in wrapping unsigned integers plus a fraction, so no
// absolute position is ever a float.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

// Eight child references per node; bit 31 marks a leaf.
layout(set = 1, binding = 0) uniform utextureBuffer nodes;
// The block leaf table: 512 words per node, each a leaf reference with its level in bits 24 and
// 25 (see blockLeaf in VoxelMarch.glsl).
layout(set = 1, binding = 2) uniform utextureBuffer blockLeaves;
#ifdef WORD_ADDRESSES
// The octree's and the palette's words read through their buffers' addresses, where the device
// can (see nodeWord in VoxelMarch.glsl).
#extension GL_EXT_buffer_reference : require
layout(buffer_reference, std430, buffer_reference_align = 4) readonly buffer Words { uint words[]; };
// Each address comes with the count of words that may be read from it.
layout(std140, set = 1, binding = 1) uniform NodeAddress {
    Words nodeWords;
    uint nodeWordCount;
};
layout(std140, set = 1, binding = 3) uniform BlockLeafAddress {
    Words blockLeafWords;
    uint blockLeafWordCount;
};
layout(std140, set = 3, binding = 1) uniform PaletteAddress {
    Words paletteWords;
    uint paletteWordCount;
};
#endif
#include "TerrainRecord.glsl"
layout(set = 2, binding = 1) uniform samplerCube skyMap;
layout(set = 2, binding = 2) uniform samplerCube sunMap;
// Five words per entry: colour, light, bias, refract, frame duration.
layout(set = 3, binding = 0) uniform utextureBuffer palette;

#ifdef BEAM_STARTS
// Whether this pipeline's shader runs the code of the held hits (heldHits, below): the frames
// that read or write them do, and those of a moving camera run without it.
layout(constant_id = 12) const bool holdsRays = false;
#define HOLDS_RAYS_DECLARED
#endif

#include "VoxelMarch.glsl"
#include "SecondaryRays.glsl"
#include "PointLight.glsl"

layout(location = 0) in vec4 clipPosition;
// The frame record's switches, passed on by the vertex shader (see there).
layout(location = 1) flat in uint renderFlags;
// The camera's leaf and the nodes above it, found by the vertex shader (see there).
layout(location = 2) flat in uvec4 cameraPath[4];
layout(location = 6) flat in uvec2 cameraLeaf;
// The light the player carries, off the reference path (see vert_terrain.vert).
layout(location = 7) flat in vec3 carriedOffset;
layout(location = 8) flat in vec3 carriedColor;
layout(location = 9) flat in float carriedRadius;
layout(location = 10) flat in uvec3 carriedVoxel;
layout(location = 11) flat in uvec4 carriedLeftOut;
layout(location = 12) flat in vec3 carriedSky;
#ifdef BEAM_STARTS
// Off the reference path, one texel per beam of 8 x 8 pixels from the beam pass (frag_beam.frag):
// the distance up to which the beam's rays cross only clear voxels of the camera's medium, whether
// they do so up to the view distance, and a bound of the steps a march from the camera takes
// before that distance. Only the module compiled with BEAM_STARTS reads it; without, every ray
// starts at the camera.
layout(set = 4, binding = 0) uniform sampler2D beams;
// The width of the terrain pass's targets in pixels.
layout(constant_id = 2) const uint renderWidth = 1u;
// The beam target's width in texels and the side of its blocks of beams, as frag_beam.frag lays
// them out (WorldRenderObjects::beamRow and beamBlock).
const uint beamRow = 3072u;
const uint beamBlock = 4u;
// Off the reference path, while the camera, the view and the octree stay as they were, where each
// pixel's primary ray ended, from the frame before (WorldRenderObjects::heldHits); the record's
// mode word says whether this pass reads them, writes them, or reads the hits that lie nearer
// than the octree's changes since and writes the others (terrain.heldHitMode). A texel of
// heldHits holds the fraction of the hit on the two axes it did not cross (x, y; the lower axis
// first), its position relative to the camera (16 bits per axis, in z and the low half of w),
// the crossed axis (w bits 16 and 17), whether it holds a hit (bit 18) or the sky (bit 19), the
// hit leaf's level (bits 20 to 23) and whether the hit's occlusion is held (bit 24); none of
// these where the ray's march could come out otherwise in another frame. A texel of heldLeaves
// holds the hit's leaf reference (x) and its occlusion (y, the float's bits). Both are storage
// buffers of a texel per pixel, row after row: the software driver reads and writes a storage
// image through a call out of the shader's code, with every live register saved around it, and a
// storage buffer in the shader's own code.
layout(std430, set = 5, binding = 0) buffer HeldHits { uvec4 heldHits[]; };
layout(std430, set = 5, binding = 1) buffer HeldLeaves { uvec2 heldLeaves[]; };

// The pixel's texel in the held hits (see wholeToInt for the conversion).
uint heldTexelIndex()
{
    const ivec2 pixel = floatBitsToInt(floor(gl_FragCoord.xy) + 12582912.0) - 0x4B400000;
    return uint(pixel.y) * renderWidth + uint(pixel.x);
}
const uint heldHitWrite = 1u;
const uint heldHitRead = 2u;
const uint heldHitUpdate = 3u;
const uint heldHitBit = 1u << 18;
const uint heldSkyBit = 1u << 19;
const uint heldOcclusionBit = 1u << 24;
#endif
layout(location = 0) out vec4 outAlbedo;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outPosition;
layout(location = 3) out vec4 outLight;
layout(location = 4) out vec4 outSun;

struct Voxel {
    vec4 colour; // jittered linear colour, opacity
    vec3 normal;
    float index;
    vec3 emitted;
    float specular;
    bool opaque;
    bool still; // whether the normal stays the same at any time (the entry has no waves)
};

vec3 toLinear(vec3 c)
{
    return mix(pow((c + 0.055) * 0.94786733, vec3(2.4)), c * 0.07739938, lessThan(c, vec3(0.04045)));
}

vec3 toHsv(vec3 c)
{
    const float value = max(c.r, max(c.g, c.b));
    const float chroma = value - min(c.r, min(c.g, c.b));
    const float divisor = 6.0 * chroma + 1e-10;
    float hue;
    if (value == c.r)
        hue = (c.g - c.b) / divisor;
    else if (value == c.g)
        hue = 1.0 / 3.0 + (c.b - c.r) / divisor;
    else
        hue = 2.0 / 3.0 + (c.r - c.g) / divisor;
    return vec3(fract(hue), chroma / (value + 1e-10), value);
}

vec3 toRgb(vec3 hsv)
{
    const vec3 ramp = clamp(abs(mod(fract(hsv.x) * 6.0 + vec3(0, 4, 2), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return hsv.z * mix(vec3(1), ramp, hsv.y);
}

Voxel attributes(uint entry, uvec3 position, vec3 fraction, vec3 faceNormal)
{
    const uint colourWord = primaryPaletteWord(entry * 5u);
    const uint lightWord = primaryPaletteWord(entry * 5u + 1u);
    const uint biasWord = primaryPaletteWord(entry * 5u + 2u);
    const uint refractWord = primaryPaletteWord(entry * 5u + 3u);
    const vec3 rho = voxelTilt(position);

    Voxel voxel;
    const vec3 hsv = toHsv(toLinear(byteChannels(colourWord))) + byteChannels(biasWord) * rho;
    voxel.colour = vec4(toRgb(hsv), float(colourWord & 255u) / 255.0);
    voxel.opaque = (colourWord & 255u) == 255u;

    voxel.normal = surfaceNormal(refractWord, position, fraction, faceNormal, rho);
    voxel.still = (refractWord >> 24) == 0u;
    voxel.index = indexOfRefractWord(refractWord);
    voxel.emitted = byteChannels(lightWord);
    voxel.specular = float(lightWord & 255u) / 255.0;
    return voxel;
}

// The attributes of the voxel of the leaf `ref` that a step along the direction entered across the
// axis `crossing`, whose face normal points against the ray.
Voxel enteredVoxel(uint ref, uvec3 position, vec3 fraction, int crossing, vec3 direction)
{
    vec3 faceNormal = vec3(0);
    faceNormal[crossing] = direction[crossing] > 0.0 ? -1.0 : 1.0;
    return attributes(lookUp(ref), position, fraction, faceNormal);
}

// Marches a secondary ray from the cell that its first step off a surface entered (that step's
// length not counted; the cell's index is the medium and its opacity is not tested) on until an
// opaque voxel or the limit. Returns the distance reached and whether it hit.
bool marchSecondary(Cell cell, vec3 direction, float limit, inout Ancestor near, out float reached)
{
    int cellLevel;
    const float medium = refractiveIndex(lookUp(descendNear(cell.position, near, cellLevel)));
    float t = 0.0;
    const bool hit = marchToOpaque(cell, cellLevel, direction, t, limit, medium, near);
    reached = t;
    return hit;
}

// The march from a beam's start computes its first point from the camera, where the march from the
// camera carries its point from step to step: the two points differ by float rounding (a few
// hundred-thousandths of a voxel at most at the view distance). Where a step's exit point passes
// that close to an edge of a voxel, that is where one of its other two coordinates lies that close
// to a whole voxel (the same test covers two faces at nearly the same distance), the two marches
// may enter different cells; such a ray is marched again from the camera.
const float edgeMargin = 1e-3;
// Likewise the distance travelled, summed step by step, may differ by a few thousandths of a voxel
// at the view distance: a march that came closer than this to it is marched again.
const float limitMargin = 0.05;

// The distance of the step's exit point from the nearest voxel edge on its face.
float edgeDistance(Cell cell)
{
    const vec3 f = min(cell.fraction, 1.0 - cell.fraction);
    const vec3 off = mix(f, vec3(1), notEqual(cell.faceNormal, vec3(0)));
    return min(off.x, min(off.y, off.z));
}

// Whether this pixel takes the carried light here: off the reference path, outside the pixels
// left to the lighting pass.
bool takesCarriedLight()
{
    const uvec2 pixel = uvec2(gl_FragCoord.xy);
    return !referencePath
        && !(all(greaterThanEqual(pixel, carriedLeftOut.xy)) && all(lessThan(pixel, carriedLeftOut.zw)));
}

void writeSky(vec3 direction, vec3 transmittance)
{
    const float f = clamp(exp(0.7 * (1.0 - direction.z)) - 1.0, 0.0, 1.0);
    const vec3 s = (terrain.inverseSkyboxTransform * vec4(direction, 0)).xyz;
    const vec3 sky = mix(terrain.skyColor + texture(skyMap, s).rgb, terrain.skyColor, f) * transmittance;
    outAlbedo = vec4(sky, 1);
    outNormal = vec4(0);
    outPosition = vec4(0);
    // The carried light adds the same to every sky pixel; none adds exactly zero.
    outLight = vec4(vec3(1) + (takesCarriedLight() ? carriedSky : vec3(0)), 1);
    outSun = vec4(transmittance, 1) * texture(sunMap, s);
    gl_FragDepth = 1.0;
}

#ifdef BEAM_STARTS
// The held texel of a hit at the position, with the fraction, whose step crossed the axis; none
// where the hit lies further from the camera than 16 bits hold.
uvec4 heldHit(uvec3 position, vec3 fraction, int crossing, int level)
{
    const uvec3 offset = position - frame.cameraVoxel + 0x8000u;
    if (any(greaterThanEqual(offset, uvec3(0x10000u))))
        return uvec4(0u);
    const uvec3 bits = (offset - 0x8000u) & 0xFFFFu;
    const int a = crossing == 0 ? 1 : 0;
    const int b = crossing == 2 ? 1 : 2;
    return uvec4(floatBitsToUint(fraction[a]), floatBitsToUint(fraction[b]), bits.x | (bits.y << 16),
        bits.z | (uint(crossing) << 16) | heldHitBit | (uint(level) << 20));
}

// The hit a held texel holds (see heldHit) for the camera ray's direction: its position, its
// fraction (on the crossed axis as the step that entered it left it) and the crossed axis.
void readHeldHit(uvec4 texel, vec3 direction, out uvec3 position, out vec3 fraction, out int crossing)
{
    crossing = int((texel.w >> 16) & 3u);
    const ivec3 offset = ivec3(int(texel.z << 16) >> 16, int(texel.z) >> 16, int(texel.w << 16) >> 16);
    position = frame.cameraVoxel + uvec3(offset);
    fraction[crossing] = direction[crossing] > 0.0 ? 0.0 : 0.9999;
    fraction[crossing == 0 ? 1 : 0] = uintBitsToFloat(texel.x);
    fraction[crossing == 2 ? 1 : 2] = uintBitsToFloat(texel.y);
}

// How far from the camera a held texel's hit lies, at most (its voxel's far corner).
float heldHitDistance(uvec4 texel)
{
    const ivec3 offset = ivec3(int(texel.z << 16) >> 16, int(texel.z) >> 16, int(texel.w << 16) >> 16);
    return length(vec3(offset) + 0.5 - frame.cameraVoxelFraction) + 0.8660254;
}

// Whether this pass writes the texels of the pixels it marches.
bool writesHeld()
{
    return holdsRays && (terrain.heldHitMode == heldHitWrite || terrain.heldHitMode == heldHitUpdate);
}

// Writes the pixel's held texel, in a pass that writes them (a pass that updates them calls it
// only for the pixels it marched).
void holdHit(uvec4 texel)
{
    if (writesHeld())
        heldHits[heldTexelIndex()] = texel;
}
#endif

void main()
{
    loadWordAddresses();
    const vec4 h = frame.inverseViewProjection * clipPosition;
    const vec3 cameraRay = normalize(h.xyz / h.w);
    vec3 direction = cameraRay;

    uvec3 position = frame.cameraVoxel;
    vec3 fraction = frame.cameraVoxelFraction;
    int level;
    Ancestor near = rootAncestor();
    uint ref;
    if (referencePath) {
        ref = descendNear(position, near, level);
    } else {
        // The kept nodes are set where the march starts, below.
        ref = cameraLeaf.x;
        level = int(cameraLeaf.y);
    }
    uint entry = lookUp(ref);
    const uint cameraColourWord = primaryPaletteWord(entry * 5u);
    vec3 mediumColour = toLinear(byteChannels(cameraColourWord));
    float mediumOpacity = float(cameraColourWord & 255u) / 255.0;
    float mediumIndex = indexOfRefractWord(primaryPaletteWord(entry * 5u + 3u));

    // Off the reference path, whether the march's outcome depends on nothing but the camera, the
    // view and the octree (the held hits): the clock reaches it through an animated leaf (its entry
    // changes with the time) and a bend (the surface's waves move with the time); a medium that
    // absorbs on the way is left out too. `oneLeg` holds while the ray has met none of them: the
    // loops below take no animated leaf for clear, so that one ends them as a voxel of another
    // medium does (the march goes on alike after it, but no longer on its first leg), and the
    // leaf of a hit is tested where the march ends. Loops that tracked it themselves would carry
    // one more value through every step.
    bool oneLeg = mediumOpacity == 0.0 && (cameraLeaf.x & frameBits) == 0u;
#ifdef BEAM_STARTS
    // Whether the hit was held (its texel), and whether the kept nodes above its leaf were found
    // (a held hit finds them only where a secondary ray needs them).
    bool held = false;
    uvec4 heldTexel = uvec4(0u);
    uvec2 heldLeafTexel = uvec2(0u);
    bool pathFound = true;
#else
    const bool held = false;
#endif

    // The optical depth crossed so far; the transmittance is its exponential, taken once after the
    // march rather than multiplied in on every step.
    vec3 opticalDepth = vec3(0);
    const float limit = 8.0 * frame.viewDistance;
    float t = 0.0;
    uint steps = 0u;
    bool hit = false;
    Voxel voxel;
    if (referencePath) {
        for (;;) {
            // Crosses clear voxels that do not bend the ray: they absorb nothing over the next step,
            // whatever their colour, so only their index is read. The loop stops at the first voxel
            // whose attributes matter; those are worked out below, once per such voxel.
            bool stopped = false;
            uint entered;
            vec3 faceNormal;
            while (t < limit && steps < maxSteps) {
                ++steps;
                const Cell cell = stepOut(position, fraction, direction, level);
                position = cell.position;
                fraction = cell.fraction;
                faceNormal = cell.faceNormal;
                t += cell.distance;
                if (mediumOpacity > 0.0)
                    opticalDepth += (1.0 - mediumColour) * mediumOpacity * cell.distance * 0.333;
                ref = descendNear(position, near, level);
                entered = lookUp(ref);
                const float index = indexOfRefractWord(paletteWord(entered * 5u + 3u));
                if ((paletteWord(entered * 5u) & 255u) != 0u || bends(mediumIndex, index)) {
                    stopped = true;
                    break;
                }
                mediumOpacity = 0.0;
                mediumIndex = index;
            }
            if (!stopped)
                break;
            voxel = attributes(entered, position, fraction, faceNormal);
            if (voxel.opaque) {
                // Nothing is marched along the direction past the hit, so it is not bent here.
                hit = true;
                break;
            }
            direction = bend(direction, voxel.normal, mediumIndex, voxel.index);
            mediumColour = voxel.colour.rgb;
            mediumOpacity = voxel.colour.a;
            mediumIndex = voxel.index;
        }
    } else {
        // The same march, with two shortcuts that leave every step as it was: each descent starts
        // at the lowest kept node covering the new cell (descendPath), and a voxel with the same
        // leaf reference as the last clear voxel crossed (no medium change since) is clear and of
        // the medium's index, so its palette words are not read again.
        // Besides, a ray that crosses only clear voxels of the camera's medium up to the view
        // distance shows the sky, which depends on its direction alone, whatever the step cap (a
        // march that uses it up shows the sky too, and nothing is absorbed on the way). Where the
        // beam pass proved the ray such voxels up to a distance (frag_beam.frag), the march starts
        // there, and it is kept if it meets nothing else up to the view distance. The march from
        // the beam's distance computes its first point from the camera where the march from the
        // camera carries it from step to step, so the two may take different paths where a step
        // passes close to a voxel's edge (edgeMargin) or its distance comes close to the view
        // distance (limitMargin): such a ray is marched from the camera. Else both enter the same
        // cells from the beam's distance on, and a march from it that stops at an opaque voxel
        // within the step cap less the steps the march from the camera takes before the beam's
        // distance (the beam's bound) is the camera's hit too, its point a few hundred-thousandths
        // of a voxel apart. Only a frame whose view moved since the last keeps such a hit: the
        // frames of a camera standing still hold the hits of the marches from the camera and are
        // drawn to the bit as those marches draw them, the first one too. A ray that meets
        // anything else (a bend, an absorbing medium, an animated clear leaf) or has no such
        // distance is marched from the camera.
#ifdef BEAM_STARTS
        // A held hit: the march from the camera ended there in the frame that wrote it, and would
        // again, in the leaf held with it. The kept nodes above the leaf are found below, by a
        // descent from the root, where a secondary ray needs them. A pass that updates the held
        // hits keeps only those nearer than the octree's changes: the march to one of them read
        // nothing farther from the camera than the hit. The sky's march may have read anything up
        // to past the view distance, so such a pass marches it again, but from the changes' reach
        // (where that falls short of the view distance), up to which the ray crossed only clear
        // voxels of the camera's medium, as from a beam's distance below. The reach is that of the
        // pixel's tile of the screen: the changes its rays can meet.
        const bool update = holdsRays && terrain.heldHitMode == heldHitUpdate;
        float heldStart = 0.0;
        if (holdsRays && (terrain.heldHitMode == heldHitRead || update)) {
            const uvec4 texel = heldHits[heldTexelIndex()];
            const float reach = update ? heldReachAt(clipPosition.xy) : 0.0;
            if ((texel.w & heldSkyBit) != 0u) {
                if (!update || reach >= limit) {
                    writeSky(cameraRay, vec3(1));
                    return;
                }
                heldStart = max(reach, 0.0);
            }
            if ((texel.w & heldHitBit) != 0u && (!update || heldHitDistance(texel) < reach)) {
                heldTexel = texel;
                heldLeafTexel = heldLeaves[heldTexelIndex()];
                int crossing;
                readHeldHit(texel, direction, position, fraction, crossing);
                ref = heldLeafTexel.x;
                level = int((texel.w >> 20) & 15u);
                pathFound = false;
                voxel = enteredVoxel(ref, position, fraction, crossing, direction);
                hit = true;
                held = true;
            }
        }
        // A pass that reads or updates held hits has no beams (their pass is left out): it
        // marches the rays it holds nothing for from the camera.
        float beamStart = heldStart;
        // The beam's bound of the steps the march from the camera takes before beamStart.
        float stepsBefore = float(maxSteps);
        if (!held && !(holdsRays && (terrain.heldHitMode == heldHitRead || update))) {
            // The beams lie in blocks of 4 x 4, the screen's blocks row after row, beamRow / 4
            // blocks to a row of the target (see frag_beam.frag).
            const uvec2 beam = uvec2(gl_FragCoord.xy) >> 3;
            const uint block = (beam.y >> 2) * ((((renderWidth + 7u) >> 3) + 3u) >> 2) + (beam.x >> 2);
            const uint blocksPerRow = beamRow / beamBlock;
            const ivec2 beamTexelAt
                = ivec2(uvec2(block % blocksPerRow, block / blocksPerRow) * beamBlock + (beam & (beamBlock - 1u)));
            const vec3 beamTexel = texelFetch(beams, beamTexelAt, 0).xyz;
            // A beam proved clear up to where every ray's march from the camera ends at the view
            // distance: the ray shows the sky, through the camera's medium that absorbs nothing.
            if (beamTexel.y > 0.0) {
                holdHit(oneLeg ? uvec4(0u, 0u, 0u, heldSkyBit) : uvec4(0u));
                writeSky(cameraRay, vec3(1));
                return;
            }
            beamStart = beamTexel.x;
            stepsBefore = beamTexel.z;
        }
        const bool hitsFromBeams = terrain.beamHits != 0u && !writesHeld();
#else
        const float beamStart = 0.0;
        const float stepsBefore = 0.0;
        const bool hitsFromBeams = false;
#endif
        bool clearToLimit = false;
        if (beamStart > 0.0) {
            const vec3 start = frame.cameraVoxelFraction + direction * beamStart;
            position = frame.cameraVoxel + uvec3(ivec3(floor(start)));
            fraction = fract(start);
            t = beamStart;
            pathNodes[rootLevel] = 0u;
            ref = descendPrimary(position, rootLevel, level);
            uint clearRef = ref;
            float closest = 1.0;
            float checked = -limitMargin;
            int crossing = 0;
            // The loop ends at a voxel other than a clear one of the medium exactly where its last
            // reference is not the last clear one.
            while (t < limit && steps < maxSteps) {
                ++steps;
                checked = t;
                const Cell cell = stepOut(position, fraction, direction, level);
                const int from = commonLevel(position, cell.position);
                position = cell.position;
                fraction = cell.fraction;
                crossing = cell.faceNormal.x != 0.0 ? 0 : (cell.faceNormal.y != 0.0 ? 1 : 2);
                t += cell.distance;
                closest = min(closest, edgeDistance(cell));
                ref = descendPrimary(position, from, level);
                if (ref != clearRef) {
                    // The refract word is read only for a clear voxel: any other ends the march, as
                    // does an animated one (the march from the camera takes it up).
                    const uint entered = lookUp(ref);
                    if ((primaryPaletteWord(entered * 5u) & 255u) == 0u && (ref & frameBits) == 0u
                        && indexOfRefractWord(primaryPaletteWord(entered * 5u + 3u)) == mediumIndex)
                        clearRef = ref;
                    if (ref != clearRef)
                        break;
                }
            }
            clearToLimit = ref == clearRef && t >= limit && closest >= edgeMargin && limit - checked >= limitMargin
                && t - limit >= limitMargin;
            if (hitsFromBeams && ref != clearRef && closest >= edgeMargin && limit - checked >= limitMargin
                && float(steps) + stepsBefore <= float(maxSteps)) {
                voxel = enteredVoxel(ref, position, fraction, crossing, direction);
                hit = voxel.opaque;
            }
        }
        if (!clearToLimit && !held && !hit) {
            position = frame.cameraVoxel;
            fraction = frame.cameraVoxelFraction;
            for (int i = 0; i <= rootLevel; ++i)
                pathNodes[i] = cameraPath[i / 4][i % 4];
            level = int(cameraLeaf.y);
            t = 0.0;
            steps = 0u;
            // The step loop carries only what a step over clear voxels changes: the point, the
            // leaf's level, the distance, the step count, the medium's index (a clear voxel of
            // index zero leaves it zero) and the last clear reference, besides the axis of the
            // face last crossed. The direction stays the same inside it. A medium with opacity
            // absorbs only over the first step out of its voxel (the next voxel is clear, which
            // has none, or ends the loop), so that step's absorption is added before the loop from
            // the same step worked out there. Whether the loop stopped at a voxel, and the voxel's
            // entry and face, are found again from the last reference and axis after it: both
            // start at the same value, and a stop leaves the last reference other than the last
            // clear one. A repeat of the last clear reference skips the test in an if rather than a
            // continue: the driver would keep a continue mask and blend every value the loop
            // carries with it. The last clear reference starts as the reference of the voxel whose
            // medium the ray is in (the camera's leaf, or the voxel that bent the ray) where that
            // voxel is clear: a cell of the same reference has the same palette words, so it is a
            // clear voxel of the medium's index and its words need not be read; otherwise it
            // starts at zero, which no leaf's reference is (its top bit is set).
            uint mediumRef = cameraLeaf.x;
            for (;;) {
                if (mediumOpacity > 0.0 && t < limit && steps < maxSteps) {
                    const float first = stepOut(position, fraction, direction, level).distance;
                    opticalDepth += (1.0 - mediumColour) * mediumOpacity * first * 0.333;
                }
                uint clearRef = mediumOpacity == 0.0 ? mediumRef : 0u;
                ref = clearRef;
                int crossing = 0;
                while (t < limit && steps < maxSteps) {
                    ++steps;
                    const Cell cell = stepOut(position, fraction, direction, level);
                    const int from = commonLevel(position, cell.position);
                    position = cell.position;
                    fraction = cell.fraction;
                    crossing = cell.faceNormal.x != 0.0 ? 0 : (cell.faceNormal.y != 0.0 ? 1 : 2);
                    t += cell.distance;
                    ref = descendPrimary(position, from, level);
                    if (ref != clearRef) {
                        // The refract word is read only for a clear voxel: any other ends the loop,
                        // as does an animated one (see oneLeg).
                        const uint entered = lookUp(ref);
                        if ((primaryPaletteWord(entered * 5u) & 255u) == 0u && (ref & frameBits) == 0u) {
                            const float index = indexOfRefractWord(primaryPaletteWord(entered * 5u + 3u));
                            if (!bends(mediumIndex, index)) {
                                mediumIndex = index;
                                clearRef = ref;
                            }
                        }
                        if (ref != clearRef)
                            break;
                    }
                }
                if (ref == clearRef)
                    break;
                voxel = enteredVoxel(ref, position, fraction, crossing, direction);
                if (voxel.opaque) {
                    hit = true;
#ifdef BEAM_STARTS
                    // Held (with the hit's occlusion, where that holds too) once the secondary rays
                    // have run, below.
                    if (holdsRays && oneLeg && (ref & frameBits) == 0u)
                        heldTexel = heldHit(position, fraction, crossing, level);
#endif
                    break;
                }
                oneLeg = false;
                direction = bend(direction, voxel.normal, mediumIndex, voxel.index);
                mediumColour = voxel.colour.rgb;
                mediumOpacity = voxel.colour.a;
                mediumIndex = voxel.index;
                mediumRef = ref;
            }
        }
    }
    const vec3 transmittance = exp(-opticalDepth);
    if (!hit) {
#ifdef BEAM_STARTS
        holdHit(oneLeg ? uvec4(0u, 0u, 0u, heldSkyBit) : uvec4(0u));
#endif
        writeSky(cameraRay, transmittance);
        return;
    }

    const vec3 p = (vec3(ivec3(position - frame.cameraVoxel)) + (fraction - frame.cameraVoxelFraction)) * 0.125;
    const vec3 normal = voxel.normal;
    const vec4 albedo = voxel.colour * vec4(transmittance, 1);

    const vec3 sunDirection = normalize((frame.skyboxTransform * vec4(0, 1, 0, 0)).xyz);
    const float depthShade = clamp(1.0 - max(0.0, -(p.z + frame.playerZ)) * 0.03125, 0.0, 1.0);
    const vec3 view = length(p) > 0.0 ? normalize(-p) : -cameraRay;
    const float sun = max(0.0, max(0.0, dot(normal, sunDirection))
        + voxel.specular * pow(max(dot(view, reflect(-sunDirection, normal)), 0.0), 256.0));

    float occlusion = 1.0;
    vec3 shadow = vec3(1);
    const vec3 sunRay = (terrain.skyboxTransform * vec4(0, 1, 0, 0)).xyz;
    if (referencePath) {
        if ((renderFlags & 1u) != 0u) {
            const vec3 a = normal.zxy;
            const vec3 b = normal.yzx;
            // Eight directions around the normal: ±a, ±b, then ±(a + b) twice. The seventh and eighth
            // rays repeat the fifth and sixth, so those two are marched once and counted twice.
            occlusion = 0.0;
            // Each ray starts from the hit's ancestors; the far node one ray remembers is passed on to
            // the next, as the rays stay within a few voxels of the hit.
            Ancestor aroundHit = near;
            float fifth = 0.0;
            float sixth = 0.0;
            for (int i = 0; i < 6; ++i) {
                const float side = (i & 1) == 0 ? 1.0 : -1.0;
                vec3 around = normal + side * (i < 2 || i >= 4 ? a : b);
                if (i >= 4)
                    around += side * b;
                around = normalize(around);
                float reached;
                Ancestor rayNear = aroundHit;
                marchSecondary(stepOut(position, fraction, around, level), around, 4.0, rayNear, reached);
                aroundHit.farNode = rayNear.farNode;
                aroundHit.farCorner = rayNear.farCorner;
                const float share = min(reached * 0.25, 1.0);
                occlusion += share;
                fifth = i == 4 ? share : fifth;
                sixth = i == 5 ? share : sixth;
            }
            occlusion += fifth;
            occlusion += sixth;
            occlusion *= 0.125;
        }

        if ((renderFlags & 2u) != 0u) {
            const Cell out0 = stepOut(position, fraction, sunRay, 0);
            shadow = transmittance * exp(-(1.0 - albedo.rgb) * albedo.a * out0.distance * 0.333);
            float reached;
            if (marchSecondary(out0, sunRay, limit, near, reached))
                shadow = vec3(clamp(sqrt(reached * 0.001953125), 0.0, 0.3));
        }
    } else {
        // The shadow only scales the sunlight sun * shade: where that is zero (a face turned away
        // from the sun with no highlight, or ground too deep for any light), no ray toward the sun
        // can change the pixel, so none is marched.
        const bool sunLit = (renderFlags & 2u) != 0u && sun > 0.0 && depthShade > 0.0;
        bool occlusionRays = (renderFlags & 1u) != 0u;
#ifdef BEAM_STARTS
        // A held hit's occlusion, where it was held: the same rays from the same hit, normal and
        // leaves end alike. Its kept nodes are found where a secondary ray is left to march.
        const bool occlusionHeld = holdsRays && occlusionRays && (heldTexel.w & heldOcclusionBit) != 0u && held;
        occlusionRays = occlusionRays && !occlusionHeld;
        if (!pathFound && (occlusionRays || sunLit)) {
            pathNodes[rootLevel] = 0u;
            ref = descendPrimary(position, rootLevel, level);
        }
#endif
        const HitRays rays = marchHitRays(position, fraction, level, ref, normal, occlusionRays, sunLit, sunRay, limit);
        occlusion = rays.occlusion;
#ifdef BEAM_STARTS
        if (occlusionHeld)
            occlusion = uintBitsToFloat(heldLeafTexel.y);
        if (writesHeld() && !held) {
            // The hit's texel, where the march held it, with its occlusion where that holds too.
            const bool holdsOcclusion = occlusionRays && rays.occlusionStill && voxel.still;
            heldTexel.w |= holdsOcclusion && (heldTexel.w & heldHitBit) != 0u ? heldOcclusionBit : 0u;
            holdHit(heldTexel);
            if ((heldTexel.w & heldHitBit) != 0u)
                heldLeaves[heldTexelIndex()] = uvec2(ref, floatBitsToUint(rays.occlusion));
        }
#endif
        if (sunLit) {
            shadow = rays.sunHit ? vec3(clamp(sqrt(rays.sunReached * 0.001953125), 0.0, 0.3))
                                 : transmittance * exp(-(1.0 - albedo.rgb) * albedo.a * rays.sunFirstStep * 0.333);
        }
    }

    const float shade = depthShade * occlusion;
    const vec3 light = voxel.emitted
        + max(frame.ambientColor * min(vec3(1), sun * shadow * shade + 0.5 * shade), vec3(0.002, 0.002, 0.01));

    outAlbedo = albedo;
    outNormal = vec4(normal, 1);
    outPosition = vec4(p, voxel.specular);
    // The carried light's share, as the lighting pass would add it on top of this pixel's light.
    // Lanes beyond its reach pay only the distance test (a branch no lane takes is skipped).
    vec3 lit = light;
    if (!referencePath) {
        const vec3 toLight = towardLight(carriedOffset, p);
        const float dist = lightDistance(toLight);
        if (dist <= carriedRadius && takesCarriedLight()) {
            const vec3 dir = -toLight / dist;
            if ((renderFlags & 2u) == 0u || dist == 0.0 || !blockedBefore(carriedVoxel, p, dir, dist)) {
                lit = addedLight(
                    light, pointLight(toLight, dist, dir, vec4(p, voxel.specular), normal, carriedFalloff, carriedColor));
            }
        }
    }
    outLight = vec4(lit, 1);
    outSun = vec4(0, 0, 0, 1);
    const vec4 c = frame.projection * frame.view * vec4(p, 1);
    const float depth = c.z / c.w;
    gl_FragDepth = isnan(depth) ? 1.0 : clamp(depth, 0.0, 1.0);
}
