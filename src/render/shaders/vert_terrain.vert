#version 450
// The terrain pass covers the screen with two triangles; each corner carries its point on the near
// plane in clip space, from which the fragment shader casts its ray.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

// Eight child references per node; bit 31 marks a leaf.
layout(set = 1, binding = 0) uniform utextureBuffer nodes;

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
}
