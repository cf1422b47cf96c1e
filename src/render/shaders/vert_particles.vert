#version 450
// Placeholder for the world renderer's particle stage: one point-sized quad per particle record.
// Keeps the stage's resource interface until the world renderer brings its own source.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

struct Particle {
    vec4 position;
    vec4 velocity;
    vec4 color;
    vec4 size;
    vec4 lifetime;
    vec4 spin;
    vec4 reserved;
};

layout(std430, set = 1, binding = 0) readonly buffer Particles {
    Particle particles[];
};

layout(location = 0) out vec4 particleColor;

void main()
{
    const Particle particle = particles[gl_InstanceIndex];
    particleColor = particle.color;
    gl_Position = frame.projection * frame.view * particle.position;
}
