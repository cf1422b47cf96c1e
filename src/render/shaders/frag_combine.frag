#version 450
// The last pass of the world frame: the G-buffer at the pixel lit, fogged toward the sky colour
// near the view distances, with god rays gathered from the sun target and the particles laid
// over it; or one of four debug views of the G-buffer. Optionally smoothed by FXAA, in which
// case the whole composite is evaluated at nine points.

layout(set = 1, binding = 0) uniform sampler2D albedoTarget;
layout(set = 1, binding = 1) uniform sampler2D lightTarget;
layout(set = 1, binding = 2) uniform sampler2D particleTarget;
layout(set = 1, binding = 3) uniform sampler2D normalTarget;
layout(set = 1, binding = 4) uniform sampler2D positionTarget;
layout(set = 1, binding = 5) uniform sampler2D sunTarget;

layout(location = 0) in vec2 viewDistances;
layout(location = 1) in vec2 windowSize;
layout(location = 2) flat in int debugMode;
layout(location = 3) flat in int fxaa;
layout(location = 4) in vec2 sunScreenPosition;
layout(location = 5) flat in int godRaySamples;
layout(location = 6) in vec3 skyColor;

layout(location = 0) out vec4 outColor;

float fogAt(vec2 uv)
{
    const vec4 p = texture(positionTarget, uv);
    const float horizontal = clamp(exp(0.1 * (length(p.xyz) - (viewDistances.x - 16.0))) - 1.0, 0.0, 1.0);
    const float vertical = clamp(exp(0.1 * (abs(p.z) - (viewDistances.y - 16.0))) - 1.0, 0.0, 1.0);
    return max(horizontal, vertical);
}

vec3 godRays(vec2 uv)
{
    const float n = float(godRaySamples);
    const vec2 stepSize = (uv - sunScreenPosition) / n;
    const float decay = pow(0.07506059, 1.0 / n);
    vec4 sum = 0.4 * texture(sunTarget, uv);
    float weight = 1.0;
    vec2 p = uv;
    for (int i = 0; i < 100 && i < godRaySamples; ++i) {
        p -= stepSize;
        sum += 0.4 * weight * texture(sunTarget, p);
        weight *= decay;
    }
    return sum.rgb;
}

vec4 premultiplied(vec4 x) { return vec4(x.rgb * x.a, x.a); }

vec4 composite(vec2 uv)
{
    const vec4 albedo = texture(albedoTarget, uv);
    if (debugMode == 1)
        return premultiplied(albedo);
    const float fog = fogAt(uv);
    const float fogged = mix(albedo.a, 1.0, fog);
    if (debugMode == 2)
        return premultiplied((texture(normalTarget, uv) + 1.0) * 0.5 * fogged);
    if (debugMode == 3)
        return premultiplied(vec4(texture(positionTarget, uv).w) * fogged);
    if (debugMode == 4)
        return premultiplied(texture(lightTarget, uv) * fogged);
    if (debugMode != 0)
        return vec4(0);
    const vec4 light = clamp(texture(lightTarget, uv), 0.0, 1.0);
    const vec4 scene = mix(vec4(albedo.rgb * light.rgb, albedo.a), vec4(skyColor, 1), fog);
    const vec4 lit = premultiplied(scene);
    const vec3 rays = lit.rgb + godRays(uv) * 0.1;
    const vec4 particle = texture(particleTarget, uv);
    return vec4(particle.rgb * particle.a + rays * (1.0 - particle.a), lit.a);
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main()
{
    if (fxaa == 0) {
        outColor = vec4(composite(gl_FragCoord.xy / windowSize).rgb, 1);
        return;
    }
    const vec2 r = 1.0 / windowSize;
    const vec2 m = gl_FragCoord.xy * r;
    const float lNW = luma(composite((gl_FragCoord.xy + vec2(-1, -1)) * r).rgb);
    const float lNE = luma(composite((gl_FragCoord.xy + vec2(1, -1)) * r).rgb);
    const float lSW = luma(composite((gl_FragCoord.xy + vec2(-1, 1)) * r).rgb);
    const float lSE = luma(composite((gl_FragCoord.xy + vec2(1, 1)) * r).rgb);
    const float lM = luma(composite(m).rgb);
    const float lumaMin = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
    const float lumaMax = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
    vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
    const float reduce = max((lNW + lNE + lSW + lSE) * 0.03125, 0.0078125);
    dir = clamp(dir * (1.0 / (min(abs(dir.x), abs(dir.y)) + reduce)), -8.0, 8.0) * r;
    const vec3 rgbA = 0.5 * (composite(m - dir / 6.0).rgb + composite(m + dir / 6.0).rgb);
    const vec3 rgbB = 0.5 * rgbA + 0.25 * (composite(m - dir / 2.0).rgb + composite(m + dir / 2.0).rgb);
    const float lB = luma(rgbB);
    outColor = (lB < lumaMin || lB > lumaMax) ? vec4(rgbA, 1) : vec4(rgbB, 1);
}
