// The secondary rays of the terrain and lighting passes; include after VoxelMarch.glsl.

// The secondary rays of a terrain hit, marched in one loop: the six occlusion rays (when
// `occlusionRays`) and then the ray toward the sun (when `sunRay`), one leaf cell an iteration,
// each ray starting as soon as the one before it has ended. Each ray takes exactly the steps that
// marchSecondary takes; but the software rasteriser runs a loop until the slowest of its lanes
// has ended, so rays marched one after the other cost the sum over the rays of the longest lane's
// steps, while here they cost the longest lane's sum.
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

HitRays marchHitRays(uvec3 position, vec3 fraction, int level, vec3 normal, Ancestor hitNear, bool occlusionRays,
    bool sunRay, vec3 sunDirection, float sunLimit)
{
    HitRays result = HitRays(1.0, false, 0.0, 0.0);
    int ray = occlusionRays ? 0 : 6;
    const int end = sunRay ? 7 : 6;
    if (ray >= end)
        return result;

    Ancestor near = hitNear;
    vec3 direction;
    Cell cell;
    int cellLevel;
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
            near.node = hitNear.node;
            near.level = hitNear.level;
            near.corner = hitNear.corner;
            medium = refractiveIndex(lookUp(descendNear(cell.position, near, cellLevel)));
            limit = ray == 6 ? sunLimit : 4.0;
            if (ray == 6)
                result.sunFirstStep = cell.distance;
            t = 0.0;
            steps = 0u;
        }
        ++steps;
        cell = stepOut(cell.position, cell.fraction, direction, cellLevel);
        t += cell.distance;
        const uint entry = lookUp(descendNear(cell.position, near, cellLevel));
        // Most steps stay in the same palette entry (air, mostly): its words are read again
        // only when it changes.
        if (entry != lastEntry) {
            lastEntry = entry;
            refractWord = paletteWord(entry * 5u + 3u);
            colourWord = paletteWord(entry * 5u);
        }
        const float index = indexOfRefractWord(refractWord);
        const bool opaque = (colourWord & 255u) == 255u;
        bool ended = opaque;
        if (!opaque) {
            if (bends(medium, index)) {
                const vec3 surface = surfaceNormal(
                    refractWord, cell.position, cell.fraction, cell.faceNormal, voxelTilt(cell.position));
                direction = bend(direction, surface, medium, index);
            }
            medium = index;
            ended = !(t < limit && steps < maxSteps);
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
