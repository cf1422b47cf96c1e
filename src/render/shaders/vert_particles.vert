#version 450
// One instance per particle, an axis-aligned cube over the unit cube's eight corners, placed,
// sized and coloured by its record and the clock. A dead particle collapses to a point and draws
// nothing.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

struct Particle {
    vec4 offset;
    vec4 velocity;
    vec4 acceleration;
    vec4 startColor;
    vec4 endColor;
    uvec3 origin;
    float startSize;
    float endSize;
    uint birthTime;
    uint deathTime;
};

layout(std430, set = 1, binding = 0) readonly buffer Particles {
    Particle particles[];
};

layout(location = 0) out vec4 particleColor;

const vec3 corners[8] = vec3[](vec3(-1, 1, -1), vec3(-1, -1, -1), vec3(1, -1, -1), vec3(1, 1, -1), vec3(-1, -1, 1),
    vec3(-1, 1, 1), vec3(1, -1, 1), vec3(1, 1, 1));

void main()
{
    const Particle particle = particles[gl_InstanceIndex];
    const uint now = frame.timeMs;
    if (now >= particle.deathTime) {
        particleColor = vec4(0);
        gl_Position = vec4(0);
        return;
    }
    const float a = float(now - particle.birthTime);
    const float f = a / float(particle.deathTime - particle.birthTime);
    const float t = a * 0.01;
    particleColor = mix(particle.startColor, particle.endColor, f);
    const vec3 pos = corners[gl_VertexIndex] * mix(particle.startSize, particle.endSize, f)
        + (vec3(ivec3(particle.origin - frame.cameraVoxel)) + (particle.offset.xyz * 8.0 - frame.cameraVoxelFraction))
            * 0.125
        + particle.velocity.xyz * t + particle.acceleration.xyz * (a * 0.005 * t);
    gl_Position = frame.projection * frame.view * vec4(pos, 1);
}
