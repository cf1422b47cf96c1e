#version 450
// One instance per point light, six vertices each: a camera-facing square of the light's radius,
// or the whole screen when the camera stands in the light's block. The light's colour flickers
// by its variance, with a phase of its own from the instance number.
//
// Off the reference path the depth test against the terrain's depth keeps only pixels whose
// surface can lie within the radius: the square is placed at the window depth of the sphere's
// far side, pushed a little farther, and passes where the stored depth is not greater (a surface
// behind that depth is farther than the radius from the light). A light that can reach a pixel
// at depth 1.0 (the sky, which has no position and is lit as a surface at the camera, or a
// surface at or beyond the far plane) is placed at depth 1.0 and passes everywhere in its square,
// as on the reference path. Such a light stands within its radius of the camera or reaches past
// the far plane, so its square covers most of the window anyway: one draw over all its pixels
// costs less than a second draw over the pixels at depth 1.0, since the software rasteriser's
// cost of a draw is mostly per pixel covered, whether the depth test passes or not. The lights of
// an array add into every pixel in one draw, in their order, as on the reference path.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

struct LightSource {
    uvec4 positionRadius; // position in eighths, radius in blocks
    vec4 colorVariance;
};

layout(std430, set = 4, binding = 0) readonly buffer Lights {
    LightSource lights[];
};

layout(location = 0) flat out vec3 lightOffset;
layout(location = 1) flat out vec3 lightColor;
layout(location = 2) out vec2 screenUv;
layout(location = 3) flat out float falloff;
layout(location = 4) flat out float lightRadius;
layout(location = 5) flat out uvec3 lightVoxel;
// The frame's switches reach the fragment shader as a flat input rather than as a uniform read:
// the software driver recompiles a fragment shader whose branches test uniform values whenever
// the uniform buffer is bound again, that is every frame.
layout(location = 6) flat out uint renderFlags;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, -1), vec2(1, 1), vec2(-1, 1));

uint mixBits(uint h)
{
    h += h << 10;
    h ^= h >> 6;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

void main()
{
    renderFlags = frame.renderFlags;
    const LightSource light = lights[gl_InstanceIndex];
    const uvec3 p = light.positionRadius.xyz;
    const float r = float(light.positionRadius.w);
    const vec3 rel = lightOffsetFromCamera(p);
    const vec2 corner = corners[gl_VertexIndex];
    const vec4 e = frame.view * vec4(rel, 1) + vec4(corner * r, 0, 0);
    const float d = length(vec4(rel, 1));
    vec4 position;
    if (d < 1.5) {
        position = vec4(corner, 0.3, 1);
        falloff = 0.8;
    } else {
        const float fog = max(exp(0.1 * (d - frame.fogStart)) - 1.0, 0.0);
        vec4 q = frame.projection * e;
        q /= q.w;
        if (e.z <= r)
            q.z = 0.3;
        position = vec4(q.xyz, 1);
        falloff = 0.8 + fog;
    }
    screenUv = (position.xy + 1.0) * 0.5;
    if (!referencePath) {
        // The margin covers the rounding of the stored positions and depths and of this sum.
        const float margin = 0.01 + 0.001 * (r + abs(e.z));
        // A light wholly behind the camera's plane lights nothing: every surface is ahead of it
        // and the sky is at the camera.
        const bool behind = e.z > r + margin;
        // The window depth of the far side, as the terrain's projection gives it, pushed up by
        // 1e-6 (many times that projection's rounding); 0 when the far side is not ahead.
        const float far = e.z - r - margin;
        float farDepth = 0.0;
        if (far < 0.0) {
            const vec4 c = frame.projection * vec4(0, 0, far, 1);
            farDepth = c.z / c.w + 1e-6;
        }
        const bool reachesSky = length(rel) <= r + margin || farDepth >= 1.0;
        if (behind)
            position = vec4(2, 2, 0, 1);
        else
            position.z = reachesSky ? 1.0 : clamp(farDepth, 0.0, 1.0);
    }
    gl_Position = position;

    const float t = float(frame.timeMs + mixBits(uint(gl_InstanceIndex)));
    const float f = light.colorVariance.w * 0.333 * (sin(t * 0.005) + sin(t * 0.0157075) + sin(t * 0.0079615));
    lightColor = clamp(light.colorVariance.rgb + vec3(f), 0.0, 1.0);
    lightOffset = rel;
    lightRadius = r;
    lightVoxel = p;
}
