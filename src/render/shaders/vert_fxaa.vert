#version 450
// The FXAA pass covers the window with two triangles.

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));

void main() { gl_Position = vec4(corners[gl_VertexIndex], 0, 1); }
