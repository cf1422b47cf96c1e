#version 450
// The last pass of the world frame: the G-buffer at the pixel lit, fogged toward the sky colour
// near the view distances, with god rays gathered from the sun target and the particles laid
// over it; or one of four debug views of the G-buffer. FXAA, when on, runs as a pass of its own
// over what this one writes. The targets are read texel by texel (nearest), except the sun
// target, whose god-ray taps fall between texels and are filtered.
// Off the reference path the god rays' taps past the first are gathered by a pass of their own
// into a small target (this shader again, with gatherScale set), which the combine pass reads
// filtered; the first tap, which holds the sun target's sharp edges, stays per pixel. The rays
// blur along lines through the sun, so the sum of the far taps changes slowly enough between the
// small target's texels.

layout(constant_id = 0) const bool referencePath = false;
// 0 for the combine pass; otherwise the gather pass, whose target is this many times smaller than
// the render extent on each side (rounded up).
layout(constant_id = 1) const int gatherScale = 0;

layout(set = 1, binding = 0) uniform sampler2D albedoTarget;
layout(set = 1, binding = 1) uniform sampler2D lightTarget;
layout(set = 1, binding = 2) uniform sampler2D particleTarget;
layout(set = 1, binding = 3) uniform sampler2D normalTarget;
layout(set = 1, binding = 4) uniform sampler2D positionTarget;
layout(set = 1, binding = 5) uniform sampler2D sunTarget;
// The gathered far taps, already scaled into the picture; the combine pass off the reference path
// reads it.
layout(set = 2, binding = 0) uniform sampler2D godRayTarget;

layout(location = 0) in vec2 viewDistances;
layout(location = 1) in vec2 windowSize;
layout(location = 2) flat in int debugMode;
layout(location = 4) in vec2 sunScreenPosition;
layout(location = 5) flat in int godRaySamples;
layout(location = 6) in vec3 skyColor;

layout(location = 0) out vec4 outColor;

// The texel a nearest-filtering sampler would read at uv, which lies inside the image.
ivec2 texelAt(vec2 uv, ivec2 size) { return min(ivec2(uv * vec2(size)), size - 1); }

float fogAt(vec4 p)
{
    const float horizontal = clamp(exp(0.1 * (length(p.xyz) - (viewDistances.x - 16.0))) - 1.0, 0.0, 1.0);
    const float vertical = clamp(exp(0.1 * (abs(p.z) - (viewDistances.y - 16.0))) - 1.0, 0.0, 1.0);
    return max(horizontal, vertical);
}

vec3 godRays(vec2 uv)
{
    const float n = float(godRaySamples);
    const vec2 stepSize = (uv - sunScreenPosition) / n;
    const float decay = pow(0.07506059, 1.0 / n);
    vec4 sum = 0.4 * textureLod(sunTarget, uv, 0.0);
    float weight = 1.0;
    vec2 p = uv;
    for (int i = 0; i < 100 && i < godRaySamples; ++i) {
        p -= stepSize;
        sum += 0.4 * weight * textureLod(sunTarget, p, 0.0);
        weight *= decay;
    }
    return sum.rgb;
}

// The god rays' taps after the first, scaled into the picture as godRays is: what the gather pass
// writes at its texel's centre.
vec3 farGodRays(vec2 uv)
{
    const float n = float(godRaySamples);
    const vec2 stepSize = (uv - sunScreenPosition) / n;
    const float decay = pow(0.07506059, 1.0 / n);
    vec4 sum = vec4(0);
    float weight = 1.0;
    vec2 p = uv;
    for (int i = 0; i < 100 && i < godRaySamples; ++i) {
        p -= stepSize;
        sum += 0.4 * weight * textureLod(sunTarget, p, 0.0);
        weight *= decay;
    }
    return sum.rgb * 0.1;
}

// The god rays scaled into the picture over the lit scene. Off the reference path the far taps
// come from the small target, interpolated between its four texels around uv as bilinear
// filtering would; where those four differ by more than a few steps of the window's 8-bit sRGB
// encoding at the pixel's value (near the sun, where the rays fall off steeply, and at the streaks
// that edges of the sun target cast, which the interpolation would blur), the pixel gathers every
// tap itself. Eight steps keep the picture within the usual path's tolerance of the reference with
// about one pixel in fifteen gathering when the sun is in view.
vec3 scaledGodRays(vec2 uv, vec3 lit)
{
    if (referencePath)
        return godRays(uv) * 0.1;
    const vec3 first = 0.04 * textureLod(sunTarget, uv, 0.0).rgb;
    if (godRaySamples <= 0)
        return first;
    const ivec2 last = textureSize(godRayTarget, 0) - 1;
    const vec2 t = uv * vec2(last + 1) - 0.5;
    const ivec2 corner = ivec2(floor(t));
    const vec2 f = t - floor(t);
    const vec3 a = texelFetch(godRayTarget, clamp(corner, ivec2(0), last), 0).rgb;
    const vec3 b = texelFetch(godRayTarget, clamp(corner + ivec2(1, 0), ivec2(0), last), 0).rgb;
    const vec3 c = texelFetch(godRayTarget, clamp(corner + ivec2(0, 1), ivec2(0), last), 0).rgb;
    const vec3 d = texelFetch(godRayTarget, clamp(corner + ivec2(1, 1), ivec2(0), last), 0).rgb;
    const vec3 far = mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
    const vec3 spread = max(max(a, b), max(c, d)) - min(min(a, b), min(c, d));
    // The sRGB encoding's slope above its linear part is 1.055 / 2.4 * v^(1 / 2.4 - 1); one 8-bit
    // step is its inverse over 255 (the linear part's slope, 12.92, is the same at its end).
    const vec3 value = max(lit + first + far, vec3(0.0031308));
    const vec3 step = pow(value, vec3(1.0 - 1.0 / 2.4)) * (2.4 / 1.055 / 255.0);
    if (any(greaterThan(spread, 8.0 * step)))
        return godRays(uv) * 0.1;
    return first + far;
}

vec4 premultiplied(vec4 x) { return vec4(x.rgb * x.a, x.a); }

vec4 composite(vec2 uv)
{
    // Every target has the render extent.
    const ivec2 texel = texelAt(uv, textureSize(albedoTarget, 0));
    const vec4 albedo = texelFetch(albedoTarget, texel, 0);
    if (debugMode == 1)
        return premultiplied(albedo);
    const vec4 position = texelFetch(positionTarget, texel, 0);
    const float fog = fogAt(position);
    const float fogged = mix(albedo.a, 1.0, fog);
    if (debugMode == 2)
        return premultiplied((texelFetch(normalTarget, texel, 0) + 1.0) * 0.5 * fogged);
    if (debugMode == 3)
        return premultiplied(vec4(position.w) * fogged);
    if (debugMode == 4)
        return premultiplied(texelFetch(lightTarget, texel, 0) * fogged);
    if (debugMode != 0)
        return vec4(0);
    const vec4 light = clamp(texelFetch(lightTarget, texel, 0), 0.0, 1.0);
    const vec4 scene = mix(vec4(albedo.rgb * light.rgb, albedo.a), vec4(skyColor, 1), fog);
    const vec4 lit = premultiplied(scene);
    const vec3 rays = lit.rgb + scaledGodRays(uv, lit.rgb);
    const vec4 particle = texelFetch(particleTarget, texel, 0);
    return vec4(particle.rgb * particle.a + rays * (1.0 - particle.a), lit.a);
}

void main()
{
    if (gatherScale > 0) {
        const ivec2 size = (textureSize(sunTarget, 0) + gatherScale - 1) / gatherScale;
        outColor = vec4(farGodRays(gl_FragCoord.xy / vec2(size)), 1);
        return;
    }
    outColor = vec4(composite(gl_FragCoord.xy / windowSize).rgb, 1);
}
