#version 450
// The terrain pass covers the screen with two triangles; each corner carries its point on the near
// plane in clip space, from which the fragment shader casts its ray.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

layout(location = 0) out vec4 clipPosition;
// The frame's switches (occlusion, shadows) reach the fragment shader as a flat input rather than
// as a uniform read: the software driver recompiles a fragment shader whose branches test uniform
// values whenever the uniform buffer is bound again, that is every frame.
layout(location = 1) flat out uint renderFlags;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main()
{
    const vec2 corner = corners[gl_VertexIndex];
    clipPosition = vec4(corner, -1, 1);
    gl_Position = vec4(corner, 0, 1);
    renderFlags = frame.renderFlags;
}
