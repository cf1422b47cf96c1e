#version 450
// Lights the G-buffer pixels inside a light's radius and adds the result into the light target.
// With shadows on, a ray runs from the light to the surface through the octree, bent by
// translucent voxels, and the pixel stays dark when an opaque voxel stops it before the surface.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

layout(set = 1, binding = 0) uniform utextureBuffer nodes;
// The block leaf table, which VoxelMarch.glsl's descents from kept nodes read.
layout(set = 1, binding = 2) uniform utextureBuffer blockLeaves;
layout(set = 2, binding = 0) uniform sampler2D normalTarget;
layout(set = 2, binding = 1) uniform sampler2D positionTarget;
layout(set = 3, binding = 0) uniform utextureBuffer palette;

#include "VoxelMarch.glsl"
#include "SecondaryRays.glsl"

// A light's values are the same at every corner of its square, so they are flat: the rasteriser
// would only interpolate each into the same value.
layout(location = 0) flat in vec3 lightOffset;
layout(location = 1) flat in vec3 lightColor;
layout(location = 2) in vec2 screenUv;
layout(location = 3) flat in float falloff;
layout(location = 4) flat in float lightRadius;
layout(location = 5) flat in uvec3 lightVoxel;
// The frame record's switches, passed on by the vertex shader (see there).
layout(location = 6) flat in uint renderFlags;
layout(location = 0) out vec4 outLight;

// Whether the shadow ray stops at an opaque voxel farther than 0.05 blocks from the surface.
bool blockedBefore(vec3 surface, vec3 dir, float dist)
{
    // Leave the light's own block first.
    const vec3 local = vec3(lightVoxel & 7u);
    const uvec3 base = lightVoxel & ~7u;
    vec3 toFace;
    for (int axis = 0; axis < 3; ++axis) {
        const float d = dir[axis];
        toFace[axis] = d == 0.0 ? never : (d > 0.0 ? 8.0 - local[axis] : local[axis]) / abs(d);
    }
    float t = min(toFace.x, min(toFace.y, toFace.z)) + 0.008;
    const vec3 start = local + dir * t;
    Cell cell = Cell(base + uvec3(ivec3(floor(start))), fract(start), vec3(0), 0.0);

    int level;
    Ancestor near = rootAncestor();
    const uint entry = lookUp(descendNear(cell.position, near, level));
    const bool blocked = float(paletteWord(entry * 5u) & 255u) / 255.0 > 0.999
        || marchToOpaque(cell, level, dir, t, 8.0 * dist, refractiveIndex(entry), near);
    if (!blocked)
        return false;
    const vec3 blocker
        = (vec3(ivec3(cell.position - frame.cameraVoxel)) + (cell.fraction - frame.cameraVoxelFraction)) * 0.125;
    return distance(blocker, surface) > 0.05;
}

void main()
{
    // The reference path reads the normal first; otherwise it is read only for a pixel that is
    // lit and not at the light itself, the only pixels whose light depends on it (at level 0:
    // the read may lie in a branch, and the target has no other level).
    vec3 n = referencePath ? texture(normalTarget, screenUv).xyz : vec3(0);
    const vec4 P = texture(positionTarget, screenUv);
    const vec3 toLight = lightOffset - P.xyz;
    const float dist = length(toLight);
    if (dist > lightRadius)
        discard;
    const vec3 dir = -toLight / dist;
    // A discarded lane still runs on through the code with its vector, and the march loop runs
    // until its last lane is done: off the reference path the march is entered only by the lanes
    // within the radius (the same lanes that reach it on the reference path).
    if ((renderFlags & 2u) != 0u && dist > 0.0 && (referencePath || dist <= lightRadius)
        && blockedBefore(P.xyz, dir, dist))
        discard;
    if (!referencePath && dist > 0.0)
        n = textureLod(normalTarget, screenUv, 0.0).xyz;
    // The sky (no position, no specular strength) and a surface at the light itself get no
    // highlight rather than the NaN of normalising a zero vector.
    float specular = 0.0;
    if (P.w > 0.0 && dist > 0.0 && length(P.xyz) > 0.0) {
        const vec3 V = normalize(-P.xyz);
        const vec3 R = reflect(dir, n);
        specular = P.w * pow(max(dot(V, R), 0.0), 256.0) / (falloff * dist);
    }
    const float facing = dist > 0.0 ? max(0.0, dot(toLight / dist, n)) : 0.0;
    const float diffuse = clamp((facing + 0.7) / (falloff * dot(toLight, toLight)), 0.0, 1.0);
    outLight = vec4(lightColor * diffuse + vec3(specular), 0);
}
