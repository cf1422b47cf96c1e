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
#include "PointLight.glsl"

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

void main()
{
    // The reference path reads the normal first; otherwise it is read only for a pixel that is
    // lit and not at the light itself, the only pixels whose light depends on it (at level 0:
    // the read may lie in a branch, and the target has no other level).
    vec3 n = referencePath ? texture(normalTarget, screenUv).xyz : vec3(0);
    const vec4 P = texture(positionTarget, screenUv);
    const vec3 toLight = towardLight(lightOffset, P.xyz);
    const float dist = lightDistance(toLight);
    if (dist > lightRadius)
        discard;
    const vec3 dir = -toLight / dist;
    // A discarded lane still runs on through the code with its vector, and the march loop runs
    // until its last lane is done: off the reference path the march is entered only by the lanes
    // within the radius (the same lanes that reach it on the reference path).
    if ((renderFlags & 2u) != 0u && dist > 0.0 && (referencePath || dist <= lightRadius)
        && blockedBefore(lightVoxel, P.xyz, dir, dist))
        discard;
    if (!referencePath && dist > 0.0)
        n = textureLod(normalTarget, screenUv, 0.0).xyz;
    outLight = vec4(pointLight(toLight, dist, dir, P, n, falloff, lightColor), 0);
}
