// The secondary rays of the terrain and lighting passes; include after VoxelMarch.glsl.

// The secondary rays of a terrain hit, marched in one loop: the six occlusion rays (when
// `occlusionRays`) and then the ray toward the sun (when `sunRay`), one leaf cell an iteration,
// each ray starting as soon as the one before it has ended. Each ray takes exactly the steps that
// marchSecondary takes; but the software rasteriser runs a loop until the slowest of its lanes
// has ended, so rays marched one after the other cost the sum over the rays of the longest lane's
// steps, while here they cost the longest lane's sum.
// Each descent starts from the nodes the last one kept (descendKept), from the primary ray's path
// at first: the rays stay within a few voxels of the hit, so a step out of a block, which would
// send a descent from the leaf's parent or the block's node back to the root, mostly reads one or
// two nodes instead.
struct HitRays {
    float occlusion; // the occlusion rays' mean share of their length travelled (the fifth and
                     // sixth counted twice, for the seventh and eighth directions)
    bool sunHit; // whether an opaque voxel stopped the ray toward the sun
    float sunReached; // the distance that ray travelled
    float sunFirstStep; // the length of its first step, out of the hit's voxel
};

// The direction of ray i: the occlusion rays around the normal are ±a, ±b, then ±(a + b); ray 6
// is the sun's, as given.
vec3 hitRayDirection(int i, vec3 normal, vec3 sunDirection)
{
    if (i == 6)
        return sunDirection;
    const vec3 a = normal.zxy;
    const vec3 b = normal.yzx;
    const float side = (i & 1) == 0 ? 1.0 : -1.0;
    vec3 around = normal + side * (i < 2 || i >= 4 ? a : b);
    if (i >= 4)
        around += side * b;
    return normalize(around);
}

// The leaf containing the position and its level, descending from the lowest kept node that
// covers both it and the position of the last descent (`last`, whose leaf, `leaf`, was at
// `leafLevel`): pathNodes hold that position's nodes above its leaf, and a node on its path covers
// the new position from the level above the highest bit in which the two differ. A position that
// differs from the last in no bit from the leaf's level up lies in the same leaf: a descent from
// its parent would read that leaf again, so none is made. The rays of a hit mostly start in the
// same clear leaf next to it. All three are updated.
uint descendKept(uvec3 position, inout uvec3 last, inout int leafLevel, inout uint leaf)
{
    const int from = commonLevel(last, position);
    if (from > leafLevel) {
        last = position;
        leaf = descendPath(position, from, leafLevel);
    }
    return leaf;
}

HitRays marchHitRays(uvec3 position, vec3 fraction, int level, uint hitLeaf, vec3 normal, bool occlusionRays,
    bool sunRay, vec3 sunDirection, float sunLimit)
{
    HitRays result = HitRays(1.0, false, 0.0, 0.0);
    int ray = occlusionRays ? 0 : 6;
    const int end = sunRay ? 7 : 6;
    if (ray >= end)
        return result;

    // Every descent starts from the kept nodes of the last one, the primary ray's at first.
    uvec3 lastPosition = position;
    int cellLevel = level;
    uint leaf = hitLeaf;
    vec3 direction;
    Cell cell;
    float medium;
    float limit;
    float t;
    uint steps;
    float occlusion = 0.0;
    float fifth = 0.0;
    float sixth = 0.0;
    bool starting = true;
    uint lastEntry = 0xFFFFFFFFu;
    uint refractWord;
    uint colourWord;
    while (ray < end) {
        if (starting) {
            // The first step leaves the hit's voxel: its length is not counted, the cell it
            // enters gives the medium and its opacity is not tested.
            starting = false;
            direction = hitRayDirection(ray, normal, sunDirection);
            cell = stepOut(position, fraction, direction, ray == 6 ? 0 : level);
            // The rays mostly start in the same entry (air) as the last one ended in: its palette
            // words are read again only when it changes, as in the steps below.
            const uint entry = lookUp(descendKept(cell.position, lastPosition, cellLevel, leaf));
            if (entry != lastEntry) {
                lastEntry = entry;
                refractWord = paletteWord(entry * 5u + 3u);
                colourWord = paletteWord(entry * 5u);
            }
            medium = indexOfRefractWord(refractWord);
            limit = ray == 6 ? sunLimit : 4.0;
            if (ray == 6)
                result.sunFirstStep = cell.distance;
            t = 0.0;
            steps = 0u;
        }
        ++steps;
        cell = stepOut(cell.position, cell.fraction, direction, cellLevel);
        t += cell.distance;
        bool opaque = false;
        bool ended = true;
        // An occlusion ray whose step reaches its limit counts its whole length whatever the cell
        // it enters, so that cell is not looked up.
        if (ray == 6 || t < limit) {
            const uint entry = lookUp(descendKept(cell.position, lastPosition, cellLevel, leaf));
            // Most steps stay in the same palette entry (air, mostly): its words are read again
            // only when it changes.
            if (entry != lastEntry) {
                lastEntry = entry;
                refractWord = paletteWord(entry * 5u + 3u);
                colourWord = paletteWord(entry * 5u);
            }
            const float index = indexOfRefractWord(refractWord);
            opaque = (colourWord & 255u) == 255u;
            ended = opaque;
            if (!opaque) {
                if (bends(medium, index)) {
                    const vec3 surface = surfaceNormal(
                        refractWord, cell.position, cell.fraction, cell.faceNormal, voxelTilt(cell.position));
                    direction = bend(direction, surface, medium, index);
                }
                medium = index;
                ended = !(t < limit && steps < maxSteps);
            }
        }
        if (ended) {
            if (ray == 6) {
                result.sunHit = opaque;
                result.sunReached = t;
            } else {
                const float share = min(t * 0.25, 1.0);
                occlusion += share;
                fifth = ray == 4 ? share : fifth;
                sixth = ray == 5 ? share : sixth;
            }
            ray += 1;
            starting = true;
        }
    }
    if (occlusionRays) {
        occlusion += fifth;
        occlusion += sixth;
        result.occlusion = occlusion * 0.125;
    }
    return result;
}
