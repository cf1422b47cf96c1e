#version 450
// The last pass of the world frame: the G-buffer at the pixel lit, fogged toward the sky colour
// near the view distances, with god rays gathered from the sun target and the particles laid
// over it; or one of four debug views of the G-buffer. FXAA, when on, runs as a pass of its own
// over what this one writes. The targets are read texel by texel (nearest), except the sun
// target, whose god-ray taps fall between texels and are filtered.

layout(set = 1, binding = 0) uniform sampler2D albedoTarget;
layout(set = 1, binding = 1) uniform sampler2D lightTarget;
layout(set = 1, binding = 2) uniform sampler2D particleTarget;
layout(set = 1, binding = 3) uniform sampler2D normalTarget;
layout(set = 1, binding = 4) uniform sampler2D positionTarget;
layout(set = 1, binding = 5) uniform sampler2D sunTarget;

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
    const vec3 rays = lit.rgb + godRays(uv) * 0.1;
    const vec4 particle = texelFetch(particleTarget, texel, 0);
    return vec4(particle.rgb * particle.a + rays * (1.0 - particle.a), lit.a);
}

void main() { outColor = vec4(composite(gl_FragCoord.xy / windowSize).rgb, 1); }
