// A point light's share of a surface's light, as the lighting pass adds it into the light target.
// The terrain pass adds the carried light's share itself (off the reference path) with these same
// functions, so that its sum is the lighting pass's bit for bit: every result is precise, which
// keeps the compiler from fusing a multiply into the add or subtract that follows it (a fused
// multiply-add rounds once where the two operations round twice), differently in each shader.
// Include after VoxelMarch.glsl.

// The offset from a surface (camera-relative, in blocks) to the light.
vec3 towardLight(vec3 lightOffset, vec3 surface)
{
    precise vec3 toLight = lightOffset - surface;
    return toLight;
}

float lightDistance(vec3 toLight)
{
    precise float dist = length(toLight);
    return dist;
}

// Whether the shadow ray from the light in the voxel lightVoxel, along dir (unit, from the light
// to the surface), stops at an opaque voxel farther than 0.05 blocks from the surface at dist.
bool blockedBefore(uvec3 lightVoxel, vec3 surface, vec3 dir, float dist)
{
    // Leave the light's own block first.
    const vec3 local = vec3(lightVoxel & 7u);
    const uvec3 base = lightVoxel & ~7u;
    precise vec3 toFace;
    for (int axis = 0; axis < 3; ++axis) {
        const float d = dir[axis];
        toFace[axis] = d == 0.0 ? never : (d > 0.0 ? 8.0 - local[axis] : local[axis]) / abs(d);
    }
    precise float t = min(toFace.x, min(toFace.y, toFace.z)) + 0.008;
    precise const vec3 start = local + dir * t;
    Cell cell = Cell(base + uvec3(ivec3(floor(start))), fract(start), vec3(0), 0.0);

    int level;
    Ancestor near = rootAncestor();
    const uint entry = lookUp(descendNear(cell.position, near, level));
    const bool blocked = float(paletteWord(entry * 5u) & 255u) / 255.0 > 0.999
        || marchToOpaque(cell, level, dir, t, 8.0 * dist, refractiveIndex(entry), near);
    if (!blocked)
        return false;
    precise const vec3 blocker
        = (vec3(ivec3(cell.position - frame.cameraVoxel)) + (cell.fraction - frame.cameraVoxelFraction)) * 0.125;
    precise const float gap = distance(blocker, surface);
    return gap > 0.05;
}

// The light a surface gets from a light at toLight (dist = its length, dir = -toLight / dist):
// diffuse by the normal n, and a highlight by the surface's specular strength (position.w). The
// sky (no position, no specular strength) and a surface at the light itself get no highlight
// rather than the NaN of normalising a zero vector.
vec3 pointLight(vec3 toLight, float dist, vec3 dir, vec4 position, vec3 n, float falloff, vec3 lightColor)
{
    precise float specular = 0.0;
    if (position.w > 0.0 && dist > 0.0 && length(position.xyz) > 0.0) {
        precise const vec3 V = normalize(-position.xyz);
        precise const vec3 R = reflect(dir, n);
        specular = position.w * pow(max(dot(V, R), 0.0), 256.0) / (falloff * dist);
    }
    precise const float facing = dist > 0.0 ? max(0.0, dot(toLight / dist, n)) : 0.0;
    precise const float diffuse = clamp((facing + 0.7) / (falloff * dot(toLight, toLight)), 0.0, 1.0);
    precise vec3 added = lightColor * diffuse + vec3(specular);
    return added;
}

// A light's share added to what a pixel had, as the lighting pass's additive blend adds it.
vec3 addedLight(vec3 before, vec3 added)
{
    precise vec3 sum = before + added;
    return sum;
}
