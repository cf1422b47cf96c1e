#version 450
// The terrain pass covers the screen with two triangles; each corner carries its point on the near
// plane in clip space, from which the fragment shader casts its ray.

layout(location = 0) out vec4 clipPosition;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main()
{
    const vec2 corner = corners[gl_VertexIndex];
    clipPosition = vec4(corner, -1, 1);
    gl_Position = vec4(corner, 0, 1);
}
