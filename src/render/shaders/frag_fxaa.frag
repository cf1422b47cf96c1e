#version 450
// Edge smoothing over the resolved composite (fast approximate anti-aliasing in its compact
// form): the lumas of the pixel and its four diagonal neighbours give the edge's direction, along
// which two and four taps are blended; the wider blend is kept unless its luma leaves the
// neighbourhood's range. The composite is read with nearest sampling, so every tap is the
// composite of the pixel it falls in, as if the composite were evaluated at that point.

layout(constant_id = 0) const bool referencePath = false;

// The composite has the window's size, which off the reference path the constants give in place
// of a look-up through a call for every pixel.
layout(set = 0, binding = 0) uniform sampler2D composite;
layout(constant_id = 2) const int compositeWidth = 1;
layout(constant_id = 3) const int compositeHeight = 1;

layout(location = 0) out vec4 outColor;

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 tap(vec2 uv) { return textureLod(composite, uv, 0.0).rgb; }

void main()
{
    const vec2 r = 1.0 / vec2(referencePath ? textureSize(composite, 0) : ivec2(compositeWidth, compositeHeight));
    const vec2 m = gl_FragCoord.xy * r;
    const vec3 middle = tap(m);
    const float lNW = luma(tap((gl_FragCoord.xy + vec2(-1, -1)) * r));
    const float lNE = luma(tap((gl_FragCoord.xy + vec2(1, -1)) * r));
    const float lSW = luma(tap((gl_FragCoord.xy + vec2(-1, 1)) * r));
    const float lSE = luma(tap((gl_FragCoord.xy + vec2(1, 1)) * r));
    const float lM = luma(middle);
    const float lumaMin = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
    const float lumaMax = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
    vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
    const float reduce = max((lNW + lNE + lSW + lSE) * 0.03125, 0.0078125);
    dir = clamp(dir * (1.0 / (min(abs(dir.x), abs(dir.y)) + reduce)), -8.0, 8.0);
    // Off the reference path: where the direction is under 0.9 pixels on both axes, every blended
    // tap (at most half of it from the pixel's centre) falls in the pixel itself, so both blends
    // are the middle and so is the result: the four reads are skipped.
    if (!referencePath && max(abs(dir.x), abs(dir.y)) < 0.9) {
        outColor = vec4(middle, 1);
        return;
    }
    dir *= r;
    const vec3 rgbA = 0.5 * (tap(m - dir / 6.0) + tap(m + dir / 6.0));
    const vec3 rgbB = 0.5 * rgbA + 0.25 * (tap(m - dir / 2.0) + tap(m + dir / 2.0));
    const float lB = luma(rgbB);
    outColor = (lB < lumaMin || lB > lumaMax) ? vec4(rgbA, 1) : vec4(rgbB, 1);
}
