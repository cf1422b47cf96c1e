#version 450
// The terrain pass covers the screen with two triangles; each corner carries its point on the near
// plane in clip space, from which the fragment shader casts its ray.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

// Eight child references per node; bit 31 marks a leaf.
layout(set = 1, binding = 0) uniform utextureBuffer nodes;
// The block leaf table and the palette, for the carried light's shadow ray toward the sky.
layout(set = 1, binding = 2) uniform utextureBuffer blockLeaves;
layout(set = 3, binding = 0) uniform utextureBuffer palette;
#include "TerrainRecord.glsl"
#include "VoxelMarch.glsl"
#include "PointLight.glsl"

layout(location = 0) out vec4 clipPosition;
// The frame's switches (occlusion, shadows) reach the fragment shader as a flat input rather than
// as a uniform read: the software driver recompiles a fragment shader whose branches test uniform
// values whenever the uniform buffer is bound again, that is every frame.
layout(location = 1) flat out uint renderFlags;
// Every pixel's ray starts in the camera's leaf: its descent from the root is made here, once per
// corner instead of once per pixel. The nodes passed, one per level above the leaf (index = level,
// the root's 0 at the top; zero below the leaf), then the leaf's reference and level.
layout(location = 2) flat out uvec4 cameraPath[4];
layout(location = 6) flat out uvec2 cameraLeaf;
// Off the reference path, the light the player carries, which the terrain adds itself (see
// TerrainRecord.glsl): its offset from the camera, colour, radius (negative: none) and voxel, the
// pixels it leaves to the lighting pass, and what it adds to the sky, the same for every sky
// pixel (the lighting pass lights the sky as a surface at the camera with no normal).
layout(location = 7) flat out vec3 carriedOffset;
layout(location = 8) flat out vec3 carriedColor;
layout(location = 9) flat out float carriedRadius;
layout(location = 10) flat out uvec3 carriedVoxel;
layout(location = 11) flat out uvec4 carriedLeftOut;
layout(location = 12) flat out vec3 carriedSky;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main()
{
    const vec2 corner = corners[gl_VertexIndex];
    clipPosition = vec4(corner, -1, 1);
    gl_Position = vec4(corner, 0, 1);
    renderFlags = frame.renderFlags;

    // The descent of descendPath (VoxelMarch.glsl) from the root; a malformed tree reads as air.
    uint path[16] = uint[](0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    const uvec3 position = frame.cameraVoxel;
    uint ref = 0u;
    int level = 15;
    while ((ref & 0x80000000u) == 0u) {
        if (level == 0) {
            ref = 0x80000000u;
            break;
        }
        path[level] = ref;
        level -= 1;
        const uvec3 bits = (position >> uint(level)) & 1u;
        ref = texelFetch(nodes, int(ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2)))).r;
    }
    for (int i = 0; i < 4; ++i)
        cameraPath[i] = uvec4(path[i * 4], path[i * 4 + 1], path[i * 4 + 2], path[i * 4 + 3]);
    cameraLeaf = uvec2(ref, uint(level));

    carriedRadius = -1.0;
    carriedOffset = vec3(0);
    carriedColor = vec3(0);
    carriedVoxel = uvec3(0);
    carriedLeftOut = uvec4(0);
    carriedSky = vec3(0);
    if (!referencePath && terrain.carriedLight.w != 0u) {
        // As vert_light.vert places a light whose square covers the window; its flicker is zero.
        const uvec3 p = terrain.carriedLight.xyz;
        carriedOffset = lightOffsetFromCamera(p);
        carriedColor = terrain.carriedColor.rgb;
        carriedRadius = float(terrain.carriedLight.w);
        carriedVoxel = p;
        carriedLeftOut = terrain.carriedLeftOut;
        // The sky as the lighting pass reads it: position and normal zero.
        const vec3 toLight = towardLight(carriedOffset, vec3(0));
        const float dist = lightDistance(toLight);
        if (dist <= carriedRadius) {
            const vec3 dir = -toLight / dist;
            if ((renderFlags & 2u) == 0u || dist == 0.0 || !blockedBefore(p, vec3(0), dir, dist))
                carriedSky = pointLight(toLight, dist, dir, vec4(0), vec3(0), carriedFalloff, carriedColor);
        }
    }
}
