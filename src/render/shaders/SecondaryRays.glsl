// The secondary rays of the terrain and lighting passes; include after VoxelMarch.glsl.

// Whether the occlusion rays tell if they met an animated leaf or bent (HitRays::occlusionStill):
// the terrain shader's pipelines for the held hits set it.
#ifndef HOLDS_RAYS_DECLARED
const bool holdsRays = false;
#endif

// The secondary rays of a terrain hit: the six occlusion rays (when `occlusionRays`) marched in
// one loop, one leaf cell an iteration, each ray starting as soon as the one before it has ended,
// and then the ray toward the sun (when `sunRay`) in a loop of its own. Each ray takes exactly the
// steps that marchSecondary takes; but the software rasteriser runs a loop until the slowest of
// its lanes has ended, so occlusion rays marched one after the other would cost the sum over the
// rays of the longest lane's steps, while here they cost the longest lane's sum. Before the loop,
// the occlusion rays that end in the first leaf they enter (shareInLeaf), or in the leaf after it
// that the first of the others enters (shareInNext), are worked out in straight-line code and
// skipped.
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
    bool occlusionStill; // whether the occlusion rays met no animated leaf and did not bend, so
                         // that with the same hit and normal they end alike at any time
};

// The leaf references the descents of marchHitRays found, gathered (their frame bits tell whether
// any is animated).
uint leavesMet = 0u;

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
// its parent would read that leaf again, so none is made: the rays of a hit often start in the
// same clear leaf next to it. All three are updated.
uint descendKept(uvec3 position, inout uvec3 last, inout int leafLevel, inout uint leaf)
{
    const int from = commonLevel(last, position);
    if (from > leafLevel) {
        last = position;
        leaf = descendPath(position, from, leafLevel);
        if (holdsRays)
            leavesMet |= leaf;
    }
    return leaf;
}

// marchToOpaque (VoxelMarch.glsl) with the descents of the primary ray (see marchToOpaqueFrom),
// from the last cell `last`, whose leaf is at `level` and whose entry's palette words are given.
// The same steps and result.
bool marchToOpaqueKept(inout Cell cell, inout int level, inout vec3 direction, inout float t, float limit,
    float medium, uvec3 last, uint lastEntry, uint refractWord, uint colourWord)
{
    Ancestor unused;
    return marchToOpaqueFrom(
        true, cell, level, direction, t, limit, medium, unused, last, lastEntry, refractWord, colourWord);
}

// The index of the lowest set bit of a non-zero mask below 2^24: that bit alone converts to a float
// exactly, and its exponent is the index (findLSB takes the software driver a dozen shuffles).
int lowestBit(uint mask) { return (floatBitsToInt(float(int(mask & (0u - mask)))) >> 23) - 127; }

// The share of its length an occlusion ray travels when its first step, out of the hit's leaf,
// enters a cell of the leaf at `clearLevel` containing `clearCell` and its next step leaves that
// leaf at or past the ray's length: the march ends there without a look-up, whatever the leaf
// holds. Else the ray is marched in the loop: -2 when its first cell lies in that leaf, -1 when not.
// The ray's direction is given too, and for a ray whose first cell lies in the leaf the cell its
// next step enters (`second`), where the loop takes them up.
float shareInLeaf(int i, uvec3 position, vec3 fraction, int level, vec3 normal, uvec3 clearCell, int clearLevel,
    out vec3 direction, out Cell second)
{
    direction = hitRayDirection(i, normal, vec3(0));
    const Cell first = stepOut(position, fraction, direction, level);
    second = stepOut(first.position, first.fraction, direction, clearLevel);
    const float t = second.distance;
    const bool inLeaf = commonLevel(clearCell, first.position) <= clearLevel;
    return inLeaf ? (t < 4.0 ? -2.0 : min(t * 0.25, 1.0)) : -1.0;
}

// The share of its length an occlusion ray starting in the clear leaf travels (`quick` is
// shareInLeaf's -2 for such a ray, and the ray is left as it is otherwise) when the cell its second
// step enters (`second`) lies in the leaf at `nextLevel` containing `nextCell`: an opaque leaf ends
// it there, and a leaf it crosses unbent ends it when its next step reaches its length, as the
// loop would count them. Else -2: the loop marches it.
float shareInNext(float quick, vec3 direction, Cell second, uvec3 nextCell, int nextLevel, bool opaque, bool crossed)
{
    if (quick != -2.0 || commonLevel(nextCell, second.position) > nextLevel)
        return quick;
    if (opaque)
        return min(second.distance * 0.25, 1.0);
    if (!crossed)
        return quick;
    const float t = second.distance + stepOut(second.position, second.fraction, direction, nextLevel).distance;
    return t < 4.0 ? quick : min(t * 0.25, 1.0);
}

// The value of ray `ray` among six, by selects: an array indexed by a varying index would be read
// lane by lane.
vec3 pickOfSix(int ray, vec3 v0, vec3 v1, vec3 v2, vec3 v3, vec3 v4, vec3 v5)
{
    return ray < 3 ? (ray == 0 ? v0 : (ray == 1 ? v1 : v2)) : (ray == 3 ? v3 : (ray == 4 ? v4 : v5));
}

uvec3 pickOfSix(int ray, uvec3 v0, uvec3 v1, uvec3 v2, uvec3 v3, uvec3 v4, uvec3 v5)
{
    return ray < 3 ? (ray == 0 ? v0 : (ray == 1 ? v1 : v2)) : (ray == 3 ? v3 : (ray == 4 ? v4 : v5));
}

float pickOfSix(int ray, float v0, float v1, float v2, float v3, float v4, float v5)
{
    return ray < 3 ? (ray == 0 ? v0 : (ray == 1 ? v1 : v2)) : (ray == 3 ? v3 : (ray == 4 ? v4 : v5));
}

HitRays marchHitRays(uvec3 position, vec3 fraction, int level, uint hitLeaf, vec3 normal, bool occlusionRays,
    bool sunRay, vec3 sunDirection, float sunLimit)
{
    HitRays result = HitRays(1.0, false, 0.0, 0.0, true);
    leavesMet = hitLeaf;
    bool bent = false;
    // The rays still to march, one bit each.
    uint pending = (occlusionRays ? 0x3Fu : 0u) | (sunRay ? 0x40u : 0u);
    if (pending == 0u)
        return result;

    // Every descent starts from the kept nodes of the last one, the primary ray's at first.
    uvec3 lastPosition = position;
    int cellLevel = level;
    uint leaf = hitLeaf;
    // Each occlusion ray's share, summed in the rays' order once all have ended.
    float shares[6] = float[6](0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    // The rays still to march whose first cell lies in the clear leaf the first ray enters (its
    // cell, level and palette entry below): their start makes no descent and no look-up.
    uint inClear = 0u;
    uvec3 clearCell = position;
    int clearLevel = level;
    uint lastEntry = 0xFFFFFFFFu;
    uint refractWord;
    uint colourWord;
    float clearIndex;
    // Each occlusion ray's direction, and for a ray starting in the clear leaf the cell its first
    // step in the loop enters, as worked out before the loop, where its start takes them: worked
    // out again there, they would cost a square root and nine divisions on every iteration in
    // which any lane starts a ray, most of them.
    vec3 directions[6];
    Cell seconds[6];
    if (occlusionRays) {
        // The occlusion rays all leave the hit's leaf into its neighbours; on open ground they
        // often enter one clear leaf above the surface and leave it past their length. One
        // descent finds the leaf the first ray enters; each ray whose first cell lies in it and
        // whose next step reaches its length is worked out here in straight-line code, its
        // share as the march would count it, and is not marched: the loop, whose every iteration
        // runs a ray's start and a step on all lanes, has only the others left to march.
        const Cell first = stepOut(position, fraction, hitRayDirection(0, normal, sunDirection), level);
        descendKept(first.position, lastPosition, cellLevel, leaf);
        const float quick[6] = float[6](shareInLeaf(0, position, fraction, level, normal, first.position, cellLevel,
                                            directions[0], seconds[0]),
            shareInLeaf(1, position, fraction, level, normal, first.position, cellLevel, directions[1], seconds[1]),
            shareInLeaf(2, position, fraction, level, normal, first.position, cellLevel, directions[2], seconds[2]),
            shareInLeaf(3, position, fraction, level, normal, first.position, cellLevel, directions[3], seconds[3]),
            shareInLeaf(4, position, fraction, level, normal, first.position, cellLevel, directions[4], seconds[4]),
            shareInLeaf(5, position, fraction, level, normal, first.position, cellLevel, directions[5], seconds[5]));
        shares = quick;
        clearCell = first.position;
        clearLevel = cellLevel;
        inClear = (quick[0] == -2.0 ? 1u : 0u) | (quick[1] == -2.0 ? 2u : 0u) | (quick[2] == -2.0 ? 4u : 0u)
            | (quick[3] == -2.0 ? 8u : 0u) | (quick[4] == -2.0 ? 16u : 0u) | (quick[5] == -2.0 ? 32u : 0u);
        if (inClear != 0u) {
            // The clear leaf's palette words, which the rays starting in it take their medium
            // from; the first look-up of that entry below then reads none.
            lastEntry = lookUp(leaf);
            refractWord = paletteWord(lastEntry * 5u + 3u);
            colourWord = paletteWord(lastEntry * 5u);
            clearIndex = indexOfRefractWord(refractWord);
            // The rays left mostly leave the clear leaf into the same neighbour: the leaf the
            // second step of the first of them enters. One descent and look-up find it; each ray
            // whose second cell lies in it ends there when it is opaque, or when it crosses it
            // unbent and its next step reaches its length, and is worked out here too.
            const int next = lowestBit(inClear);
            const uvec3 nextCell = pickOfSix(next, seconds[0].position, seconds[1].position, seconds[2].position,
                seconds[3].position, seconds[4].position, seconds[5].position);
            const uint entry = lookUp(descendKept(nextCell, lastPosition, cellLevel, leaf));
            if (entry != lastEntry) {
                lastEntry = entry;
                refractWord = paletteWord(entry * 5u + 3u);
                colourWord = paletteWord(entry * 5u);
            }
            const bool opaque = (colourWord & 255u) == 255u;
            const bool crossed = !opaque && !bends(clearIndex, indexOfRefractWord(refractWord));
            shares[0] = shareInNext(shares[0], directions[0], seconds[0], nextCell, cellLevel, opaque, crossed);
            shares[1] = shareInNext(shares[1], directions[1], seconds[1], nextCell, cellLevel, opaque, crossed);
            shares[2] = shareInNext(shares[2], directions[2], seconds[2], nextCell, cellLevel, opaque, crossed);
            shares[3] = shareInNext(shares[3], directions[3], seconds[3], nextCell, cellLevel, opaque, crossed);
            shares[4] = shareInNext(shares[4], directions[4], seconds[4], nextCell, cellLevel, opaque, crossed);
            shares[5] = shareInNext(shares[5], directions[5], seconds[5], nextCell, cellLevel, opaque, crossed);
        }
        pending = (shares[0] < 0.0 ? 1u : 0u) | (shares[1] < 0.0 ? 2u : 0u) | (shares[2] < 0.0 ? 4u : 0u)
            | (shares[3] < 0.0 ? 8u : 0u) | (shares[4] < 0.0 ? 16u : 0u) | (shares[5] < 0.0 ? 32u : 0u)
            | (pending & 0x40u);
    }

    // The occlusion rays left, one after the other in one loop. Each iteration looks up the cell
    // a ray's last step entered and makes its next step: a step that reaches the ray's length
    // ends the ray in the same iteration, where a loop making the step first and the look-up after
    // would take an iteration more for it, the one most rays end with. A ray's start makes its
    // first step in the loop at once (for a ray starting in the clear leaf, as worked out before
    // the loop), so that the iteration starting a ray looks up the cell that step entered.
    uint left = pending & 0x3Fu;
    int ray = left == 0u ? 6 : lowestBit(left);
    vec3 direction;
    Cell cell;
    float medium;
    float t;
    uint steps;
    bool starting = true;
    while (left != 0u) {
        if (starting) {
            // The first step leaves the hit's voxel: its length is not counted, the cell it
            // enters gives the medium and its opacity is not tested.
            starting = false;
            direction = pickOfSix(
                ray, directions[0], directions[1], directions[2], directions[3], directions[4], directions[5]);
            t = 0.0;
            steps = 1u;
            if ((inClear & (1u << uint(ray))) != 0u) {
                // The cell lies in the clear leaf: its entry's index was read before the loop, and
                // the next step was made there. The last descent's kept nodes stay as they are;
                // the look-up's descent starts from those that cover the cell that step entered.
                medium = clearIndex;
                cell.position = pickOfSix(ray, seconds[0].position, seconds[1].position, seconds[2].position,
                    seconds[3].position, seconds[4].position, seconds[5].position);
                cell.fraction = pickOfSix(ray, seconds[0].fraction, seconds[1].fraction, seconds[2].fraction,
                    seconds[3].fraction, seconds[4].fraction, seconds[5].fraction);
                cell.faceNormal = pickOfSix(ray, seconds[0].faceNormal, seconds[1].faceNormal,
                    seconds[2].faceNormal, seconds[3].faceNormal, seconds[4].faceNormal, seconds[5].faceNormal);
                cell.distance = pickOfSix(ray, seconds[0].distance, seconds[1].distance, seconds[2].distance,
                    seconds[3].distance, seconds[4].distance, seconds[5].distance);
            } else {
                // The rays mostly start in the same entry (air) as the last one ended in: its
                // palette words are read again only when it changes, as in the steps below.
                cell = stepOut(position, fraction, direction, level);
                const uint entry = lookUp(descendKept(cell.position, lastPosition, cellLevel, leaf));
                if (entry != lastEntry) {
                    lastEntry = entry;
                    refractWord = paletteWord(entry * 5u + 3u);
                    colourWord = paletteWord(entry * 5u);
                }
                medium = indexOfRefractWord(refractWord);
                cell = stepOut(cell.position, cell.fraction, direction, cellLevel);
            }
            t += cell.distance;
        }
        bool ended = true;
        // A step that reaches the ray's length counts its whole length whatever the cell it
        // enters, so that cell is not looked up.
        if (t < 4.0) {
            const uint entry = lookUp(descendKept(cell.position, lastPosition, cellLevel, leaf));
            // Most steps stay in the same palette entry (air, mostly): its words are read again
            // only when it changes.
            if (entry != lastEntry) {
                lastEntry = entry;
                refractWord = paletteWord(entry * 5u + 3u);
                colourWord = paletteWord(entry * 5u);
            }
            const float index = indexOfRefractWord(refractWord);
            ended = (colourWord & 255u) == 255u;
            if (!ended) {
                if (bends(medium, index)) {
                    bent = bent || holdsRays;
                    const vec3 surface = surfaceNormal(
                        refractWord, cell.position, cell.fraction, cell.faceNormal, voxelTilt(cell.position));
                    direction = bend(direction, surface, medium, index);
                }
                medium = index;
                ended = steps >= maxSteps;
                if (!ended) {
                    ++steps;
                    cell = stepOut(cell.position, cell.fraction, direction, cellLevel);
                    t += cell.distance;
                    ended = !(t < 4.0);
                }
            }
        }
        if (ended) {
            const float share = min(t * 0.25, 1.0);
            shares[0] = ray == 0 ? share : shares[0];
            shares[1] = ray == 1 ? share : shares[1];
            shares[2] = ray == 2 ? share : shares[2];
            shares[3] = ray == 3 ? share : shares[3];
            shares[4] = ray == 4 ? share : shares[4];
            shares[5] = ray == 5 ? share : shares[5];
            left &= ~(1u << uint(ray));
            ray = left == 0u ? 6 : lowestBit(left);
            starting = true;
        }
    }

    result.occlusionStill = !bent && (leavesMet & frameBits) == 0u;

    // The ray toward the sun runs on from the last descent's kept nodes and palette words in a
    // loop of its own (marchToOpaqueKept), which carries none of the occlusion rays' starts and
    // shares: the same steps as marchSecondary's.
    if (sunRay) {
        cell = stepOut(position, fraction, sunDirection, 0);
        const uint entry = lookUp(descendKept(cell.position, lastPosition, cellLevel, leaf));
        if (entry != lastEntry) {
            lastEntry = entry;
            refractWord = paletteWord(entry * 5u + 3u);
            colourWord = paletteWord(entry * 5u);
        }
        result.sunFirstStep = cell.distance;
        direction = sunDirection;
        t = 0.0;
        result.sunHit = marchToOpaqueKept(cell, cellLevel, direction, t, sunLimit, indexOfRefractWord(refractWord),
            lastPosition, lastEntry, refractWord, colourWord);
        result.sunReached = t;
    }
    if (occlusionRays) {
        // The fifth and sixth directions count twice, for the seventh and eighth.
        float occlusion = 0.0;
        occlusion += shares[0];
        occlusion += shares[1];
        occlusion += shares[2];
        occlusion += shares[3];
        occlusion += shares[4];
        occlusion += shares[5];
        occlusion += shares[4];
        occlusion += shares[5];
        result.occlusion = occlusion * 0.125;
    }
    return result;
}
