#version 450
// The terrain's beam pass: one texel per beam of 8 x 8 pixels, each marching the beam's centre
// ray to a distance before which no pixel ray of the beam can enter a voxel that stops it, bends
// it or changes its medium. The terrain pass starts each pixel's primary ray there instead of at
// the camera. Used off the reference path only.
//
// What the texel holds: x, the distance t0 (voxels along each pixel's unit direction) where the
// pixel rays may start, 0 to start at the camera, below the view distance unless y is 1; y, 1
// where every pixel ray of the beam is proved to cross only clear voxels of the camera's medium
// until its march from the camera ends at the view distance: such a ray shows the sky and needs
// no march; z, a bound of the steps a pixel ray's march from the camera takes before the step
// that passes t0 (see below).
//
// Why t0 is safe. A pixel ray and the centre ray leave the camera along unit directions d and c,
// so at distance s their points lie |d - c| s apart. The pixels' directions are those through the
// near plane's rectangle of the beam's pixel centres; the set of points of the plane within a given
// angle of c is convex (a cone cut by a plane), so the largest angle, and with it |d - c|, is at
// one of the rectangle's corners. With spread = 1.05 times that largest |d - c| plus a rounding
// margin that grows with s, every pixel ray's point at s lies in the ball of radius
// r(s) = spread * s + margin(s) around the centre ray's point. The march below advances s over
// pieces; on each piece every ball lies inside a box made of cells that are each inside a single
// clear leaf (palette entry of opacity byte 0 and of the camera medium's index, and not animated),
// so every pixel ray stays in such leaves up to t0: the march from the camera crosses them without
// stopping, bending or absorbing, and reaches t0 in the same leaf as a march started there.
// An animated leaf is never taken for clear, whatever its current frame shows: it ends the clear
// stretch as it ends the terrain pass's march (frag_terrain.frag), since a frame to come may stop
// the rays there while the terrain pass holds what they met (its held hits) for as long as the
// camera, the view and the octree stand.
// The box of a piece: the ball's bounding box (widened by a small pad) meets at most two cells
// of level L per axis, L the least level with 2^L at least its width. Each such cell is descended
// in the octree; a node still above its leaf at level L (the cell is not one leaf) or a leaf that
// is not clear ends the march there. The leaves found have levels >= L; with m the least of them,
// every level-m cell that the bounding box meets lies inside one of those leaves, and the box is
// the union of those level-m cells (one or two a side). Centre and radius grow linearly with s, so
// the balls stay inside the box up to the least distance at which one touches a face of it.
//
// The steps skipped. The terrain pass keeps the march from t0 where it meets nothing but clear
// voxels of the camera's medium up to the view distance (the sky, whether or not the march from
// the camera would use up its step cap first), and where it meets an opaque voxel within the step
// cap less the steps the march from the camera takes before t0. Those steps are bounded by the
// pieces: on a piece every pixel ray's point stays inside its box, whose leaves' faces inside it
// lie on the planes between its cells, at most one plane an axis; in leaves below 2^11 voxels
// the march's cell moves one way on each axis (see stepsBefore), so each step crosses a plane no
// other step crosses, and a piece's stretch holds at most three step ends. The bound counts three a piece, the piece that blocked the beam
// included, and two more for the step that passes t0 and one that may end right at it.
//
// Where a ray's march ends. The march from the camera steps while its summed distance is below the
// view distance, and the last step tests the cell it enters, which lies past the view distance by
// as much as the leaf it leaves is long. That leaf X holds the ray's point at some distance
// within `lag` of the view distance (the summed distance and the true one differ by far less), so
// X is one of the leaves found by the pieces covering that stretch, and the ray leaves X no later
// than it leaves the box bounding those leaves. A beam is proved to the sky (y = 1) when its
// pieces go on without a block up to the distance at which every ball has left that box (plus
// `lag`): the cell each ray's last step enters then lies inside the proved stretch as well.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

// Eight child references per node; bit 31 marks a leaf.
layout(set = 1, binding = 0) uniform utextureBuffer nodes;
// The block leaf table, which VoxelMarch.glsl's descents from kept nodes read.
layout(set = 1, binding = 2) uniform utextureBuffer blockLeaves;
// Five words per entry: colour, light, bias, refract, frame duration.
layout(set = 2, binding = 0) uniform utextureBuffer palette;
// The size of the terrain pass's targets in pixels.
layout(constant_id = 2) const uint renderWidth = 1u;
layout(constant_id = 3) const uint renderHeight = 1u;

#include "VoxelMarch.glsl"

// This pass's texels of the frame before, in the other of the two beam targets, and whether they
// may be taken as a hint (hinted != 0: the camera, the view, the render extent and the octree's
// words are those they were computed from). A beam that ended with start 0 there writes 0 again
// without a march, except in a sixteenth of the target's 4 x 4 blocks of texels each frame (a
// block's column plus five times its row plus `phase` a multiple of 16), which are marched again
// so that a beam the world has opened to the sky meanwhile gets its start back within 16 frames.
// A start of 0 is always safe: the ray is then marched from the camera, as on the reference path.
// Beams proved to the sky or with a start are marched every frame.
layout(set = 3, binding = 0) uniform sampler2D lastBeams;
layout(push_constant) uniform BeamHint
{
    uint hinted;
    uint phase;
}
hint;

layout(location = 0) out vec4 outBeam;

const uint beamSize = 8u;
// The target's width (WorldRenderObjects::beamRow) and the side of the square blocks of beams
// that it holds whole (WorldRenderObjects::beamBlock).
const uint beamRow = 3072u;
const uint beamBlock = 4u;
// The beam gives up after this many pieces; it has then proved its distance that far.
const int maxPieces = 80;
// More than the summed distance of a march from the camera can differ from the true distance (a
// few thousandths of a voxel at the view distance), see above; frag_terrain.frag keeps a start
// below the view distance by at least as much.
const float lag = 1.0;

vec3 pixelDirection(uvec2 pixel)
{
    const vec2 clip = (vec2(pixel) + 0.5) / vec2(renderWidth, renderHeight) * 2.0 - 1.0;
    const vec4 h = frame.inverseViewProjection * vec4(clip, -1, 1);
    return normalize(h.xyz / h.w);
}

// One level of descendKeeping's descent, for the lanes whose descent has reached level k (a
// constant) above `stop` and above their leaf: reads the child at level k - 1 and keeps it.
#define KEEP_AT(k)                                                                                 \
    if (at == k && k > stop && (ref & leafBit) == 0u) {                                             \
        at = k - 1;                                                                                 \
        const uvec3 bits = (position >> uint(k - 1)) & 1u;                                         \
        ref = nodeWord(ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2)));                       \
        pathNodes[k - 1] = ref;                                                                     \
    }

// From the kept node at level `from` covering the position, the descent toward it down to level
// `stop` at most, keeping the nodes passed in pathNodes: the leaf holding the position (with its
// level in `at`), or the node at level `stop` covering it. One level at a time from the top, each
// store at a constant index: the software driver stores to a varying index one lane at a time,
// and to a constant one as a single masked vector store.
uint descendKeeping(int from, uvec3 position, int stop, out int at)
{
    uint ref = pathNodes[from];
    at = from;
    if (at > 7 && (ref & leafBit) == 0u) {
        KEEP_AT(15)
        KEEP_AT(14)
        KEEP_AT(13)
        KEEP_AT(12)
        KEEP_AT(11)
        KEEP_AT(10)
        KEEP_AT(9)
        KEEP_AT(8)
    }
    KEEP_AT(7)
    KEEP_AT(6)
    KEEP_AT(5)
    KEEP_AT(4)
    KEEP_AT(3)
    KEEP_AT(2)
    KEEP_AT(1)
    return ref;
}

// A leaf that every frame shows clear and of the medium's index: an animated one is not, as its
// entry changes with the clock.
bool clearLeaf(uint ref, float mediumIndex)
{
    if ((ref & frameBits) != 0u)
        return false;
    const uint entry = lookUp(ref);
    return (paletteWord(entry * 5u) & 255u) == 0u && indexOfRefractWord(paletteWord(entry * 5u + 3u)) == mediumIndex;
}

// The bound of the steps a march from the camera takes before the beam's distance, after the given
// count of pieces whose leaves reach the given level at the highest (see above). Where a march
// leaves a leaf of 2^12 voxels or more backward along an axis, the point just past the face
// (0.9999 of a voxel into the next leaf, as VoxelMarch.glsl's step sets it) rounds to the face
// itself in the next leaf's floats, so that a step after it can go back into the leaf it left: a
// ray along an edge of such leaves steps back and forth up to the step cap. No bound holds there,
// and a leaf of 2^11 voxels or more gives none.
float stepsBefore(int pieces, int highest) { return highest >= 11 ? 1e9 : float(3 * pieces + 2); }

void main()
{
    // The screen's beams lie in the target in blocks of 4 x 4, the screen's blocks row after row,
    // beamRow / 4 blocks to a row of the target: the software driver shades a target in tiles of
    // 64 x 64 texels, one tile to a thread, and a target as wide as that and a few texels high
    // gives every thread a share of beams from the whole screen (the sky's and the ground's) where
    // the screen's layout would give a few threads all of them; at 1280 x 720 it is 8 texels
    // high, 48 tiles that the threads share more evenly than the 12 of a target a quarter as wide
    // (0.25 ms less). It shades 4 x 4 texels at a time
    // in vectors of eight lanes and runs a loop until its slowest lane is done: a block of the
    // target holding a block of neighbouring beams keeps the lanes of a vector alike.
    // The hint comes first: a texel outside the screen's beams wrote 0 last frame as well.
    const uvec2 texel = uvec2(gl_FragCoord.xy);
    if (hint.hinted != 0u && (((texel.x >> 2) + (texel.y >> 2) * 5u + hint.phase) & 15u) != 0u
        && texelFetch(lastBeams, ivec2(texel), 0).xy == vec2(0.0)) {
        outBeam = vec4(0);
        return;
    }
    const uvec2 beams = (uvec2(renderWidth, renderHeight) + beamSize - 1u) / beamSize;
    const uvec2 blocks = (beams + beamBlock - 1u) / beamBlock;
    const uint block = texel.y / beamBlock * (beamRow / beamBlock) + texel.x / beamBlock;
    const uvec2 beam = uvec2(block % blocks.x, block / blocks.x) * beamBlock + texel % beamBlock;
    if (block >= blocks.x * blocks.y || any(greaterThanEqual(beam, beams))) {
        outBeam = vec4(0);
        return;
    }
    const uvec2 first = beam * beamSize;
    const uvec2 last = min(first + beamSize - 1u, uvec2(renderWidth, renderHeight) - 1u);
    const vec3 corners[4] = vec3[](pixelDirection(first), pixelDirection(last), pixelDirection(uvec2(first.x, last.y)),
        pixelDirection(uvec2(last.x, first.y)));
    const vec3 centre = normalize(corners[0] + corners[1] + corners[2] + corners[3]);
    float spread = 0.0;
    for (int i = 0; i < 4; ++i)
        spread = max(spread, length(corners[i] - centre));
    // The margin covers the float rounding of the points computed here and in the terrain pass
    // (positions within a few thousand voxels of the camera): margin(s) = 0.01 + 1e-5 s.
    const float margin = 0.01;
    const float growth = spread * 1.05 + 1e-5;
    const float pad = 0.01;

    // A camera outside clear air (in water, in a voxel, in an animated leaf) skips nothing. Its
    // descent keeps the nodes passed (VoxelMarch.glsl's pathNodes) for the first piece's.
    int cameraLevel;
    pathNodes[rootLevel] = 0u;
    const uint cameraRef = descendKeeping(rootLevel, frame.cameraVoxel, 0, cameraLevel);
    const uint cameraEntry = lookUp(cameraRef);
    const float mediumIndex = indexOfRefractWord(paletteWord(cameraEntry * 5u + 3u));
    if ((paletteWord(cameraEntry * 5u) & 255u) != 0u || (cameraRef & leafBit) == 0u
        || (cameraRef & frameBits) != 0u) {
        outBeam = vec4(0);
        return;
    }

    const float limit = 8.0 * frame.viewDistance;
    // The distance the pieces go to: past the view distance until the box of the leaves met near
    // it is known, then up to where every ball has left that box (see above).
    float end = limit + 2.0 * lag;
    bool bounded = false;
    vec3 leavesLow = vec3(1e30);
    vec3 leavesHigh = vec3(-1e30);
    const vec3 origin = frame.cameraVoxelFraction; // the camera, relative to its voxel's corner
    float t = 0.0;
    // The nodes of the last descent, one per level down to keptLevel (VoxelMarch.glsl's
    // pathNodes), and a cell they cover: at first the camera's.
    uvec3 keptCell = frame.cameraVoxel;
    int keptLevel = cameraLevel + 1;
    // The last leaf found clear: most leaves met are the same (air), whose palette words need not be
    // read again.
    uint clearRef = cameraRef;
    int pieces = 0;
    // The highest level of the leaves found, the camera's first (see stepsBefore).
    int highest = cameraLevel;
    while (t < end) {
        bool blocked = pieces == maxPieces;
        ++pieces;
        const vec3 c = origin + centre * t;
        const float r = growth * t + margin + pad;
        // Whole floats within 2^21 of the camera (see the bound below) convert without the
        // driver's lane-by-lane conversion.
        const ivec3 low = wholeToInt(floor(c - r));
        const ivec3 high = wholeToInt(floor(c + r));
        // The least level whose cell is at least as wide as the ball, from the float's exponent
        // and whether it is a power of two.
        const int width = floatBitsToInt(2.0 * r);
        const int level = max(0, (width >> 23) - 127 + ((width & 0x7FFFFF) != 0 ? 1 : 0));
        blocked = blocked || level >= rootLevel || t >= 1048576.0;
        const uvec3 lowCell = cornerAt(frame.cameraVoxel + uvec3(low), level);
        const uvec3 highCell = cornerAt(frame.cameraVoxel + uvec3(high), level);
        const bvec3 same = equal(lowCell, highCell);
        int least = rootLevel;
        // The box of the whole leaves found, relative to the camera's voxel.
        uvec3 foundLow = uvec3(0xFFFFFFFFu);
        uvec3 foundHigh = uvec3(0u);
        // Each cell once: the loop counts the cells, one or two per axis, and the bits of its
        // count go to the axes whose two cells differ, so that a vector of lanes runs as many
        // times as its lane with the most cells. The cells go in Gray-code order, each differing
        // from the last in one axis: each is descended from the deepest kept node of the last
        // descent that covers it (pathNodes), so that only the axis whose two cells lie on either
        // side of a high level's face pays for a long descent, once; a cell inside the last leaf
        // found needs none.
        const ivec3 sides = ivec3(not(same)) + 1;
        const int cells = blocked ? 0 : sides.x * sides.y * sides.z;
        int leafLevel = -1;
        for (int i = 0; i < cells && !blocked; ++i) {
            int rest = i ^ (i >> 1);
            bvec3 upper = bvec3(false);
            if (!same.x) {
                upper.x = (rest & 1) != 0;
                rest >>= 1;
            }
            if (!same.y) {
                upper.y = (rest & 1) != 0;
                rest >>= 1;
            }
            upper.z = !same.z && (rest & 1) != 0;
            const uvec3 cell = mix(lowCell, highCell, upper);
            const int joined = commonLevel(keptCell, cell);
            if (joined > leafLevel) {
                int at;
                const uint ref = descendKeeping(max(max(joined, keptLevel), level), cell, level, at);
                keptCell = cell;
                const bool leaf = (ref & leafBit) != 0u;
                keptLevel = leaf ? at + 1 : at;
                leafLevel = leaf ? at : -1;
                blocked = !leaf || (ref != clearRef && !clearLeaf(ref, mediumIndex));
                clearRef = blocked ? clearRef : ref;
                least = min(least, leafLevel);
                highest = max(highest, leafLevel);
            }
            if (!blocked) {
                // Compared as offsets from the camera's voxel biased by 2^31, so that the wrapping
                // unsigned positions order as signed ones.
                const uvec3 leafLow = cornerAt(cell, leafLevel) - frame.cameraVoxel + 0x80000000u;
                foundLow = min(foundLow, leafLow);
                foundHigh = max(foundHigh, leafLow + (1u << uint(leafLevel)));
            }
        }
        float next = t;
        if (!blocked) {
            // The box: the level-`least` cells that the bounding box meets, relative to the
            // camera's voxel.
            const vec3 boxLow = vec3(ivec3(cornerAt(frame.cameraVoxel + uvec3(low), least) - frame.cameraVoxel));
            const vec3 boxHigh = vec3(ivec3(cornerAt(frame.cameraVoxel + uvec3(high), least) - frame.cameraVoxel))
                + float(1u << uint(least));
            // The least s > t at which the ball of radius growth * s + margin touches a face.
            next = 1e30;
            for (int axis = 0; axis < 3; ++axis) {
                const float d = centre[axis];
                if (d + growth > 0.0)
                    next = min(next, (boxHigh[axis] - origin[axis] - margin) / (d + growth));
                if (d - growth < 0.0)
                    next = min(next, (origin[axis] - margin - boxLow[axis]) / (growth - d));
            }
            blocked = next <= t;
        }
        if (blocked) {
            // A start below the view distance: the march from it then takes a step at least, and
            // tests the cell its last step enters. The pieces passed bound the steps a march from
            // the camera takes before it (see above).
            outBeam = vec4(min(t, limit - lag), 0, stepsBefore(pieces, highest), 0);
            return;
        }
        if (next >= limit - lag && t <= limit + lag) {
            leavesLow = min(leavesLow, vec3(ivec3(foundLow - 0x80000000u)));
            leavesHigh = max(leavesHigh, vec3(ivec3(foundHigh - 0x80000000u)));
        }
        t = next;
        if (!bounded && t > limit + lag) {
            // The least distance at which every ball lies wholly past a face of the leaves' box.
            bounded = true;
            float leaves = 1e30;
            const float reach = margin + pad;
            for (int axis = 0; axis < 3; ++axis) {
                const float d = centre[axis];
                if (d > growth)
                    leaves = min(leaves, (leavesHigh[axis] - origin[axis] + reach) / (d - growth));
                if (d < -growth)
                    leaves = min(leaves, (origin[axis] - leavesLow[axis] + reach) / (-d - growth));
            }
            end = leaves + lag;
        }
    }
    outBeam = vec4(t, bounded ? 1.0 : 0.0, stepsBefore(pieces, highest), 0);
}
