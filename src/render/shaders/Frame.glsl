// The per-frame uniform block of the world stages (388 bytes used).
layout(std140, set = 0, binding = 0) uniform Frame {
    mat4 view;
    mat4 projection;
    mat4 inverseView;
    mat4 inverseProjection;
    mat4 sky;
    mat4 previousViewProjection;
    float time;
} frame;
