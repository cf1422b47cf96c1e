#version 450
// Marches the camera ray through the model's voxel grid from where it enters the box; the first
// filled voxel writes the four G-buffer targets and the depth. A ray that leaves the grid, or
// has crossed more voxel faces than any straight ray through the grid can, is discarded, so a
// NaN direction (a singular model matrix) ends at once too.
#extension GL_GOOGLE_include_directive : require
#include "Frame.glsl"

layout(std430, set = 1, binding = 0) readonly buffer Model {
    uvec4 size;
    uint voxels[];
} model;

layout(push_constant) uniform Placement {
    mat4 model;
    mat4 inverseModelViewProjection;
} placement;

layout(location = 0) in vec3 voxelPosition;
layout(location = 1) in vec4 clipPosition;
layout(location = 2) in vec3 faceNormal;
layout(location = 0) out vec4 outAlbedo;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outPosition;
layout(location = 3) out vec4 outLight;

vec3 toLinear(vec3 c)
{
    return mix(pow((c + 0.055) * 0.94786733, vec3(2.4)), c * 0.07739938, lessThan(c, vec3(0.04045)));
}

void main()
{
    const uvec3 size = model.size.xyz;
    if (any(equal(size, uvec3(0))))
        discard;
    const vec3 ndc = clipPosition.xyz / clipPosition.w;
    const vec3 dir = normalize((placement.inverseModelViewProjection * vec4(ndc.xy, 1, 1)).xyz);
    vec3 p = voxelPosition + dir * 0.0001;
    vec3 normal = faceNormal;
    const uint maxSteps = size.x + size.y + size.z + 3u;
    uint voxel = 0u;
    bool hit = false;
    for (uint steps = 0u; steps < maxSteps; ++steps) {
        const uvec3 cell = min(uvec3(max(p, vec3(0))), size - 1u);
        const uint word = model.voxels[cell.x + size.x * (cell.y + size.y * cell.z)];
        if ((word & 255u) != 0u) {
            voxel = word;
            hit = true;
            break;
        }
        vec3 toFace;
        for (int axis = 0; axis < 3; ++axis) {
            const float d = dir[axis];
            toFace[axis] = d == 0.0 ? 1e30 : (d > 0.0 ? 1.0 - fract(p[axis]) : fract(p[axis])) / abs(d);
        }
        const float m = min(toFace.x, min(toFace.y, toFace.z));
        const int crossing = m == toFace.x ? 0 : (m == toFace.y ? 1 : 2);
        normal = vec3(0);
        normal[crossing] = dir[crossing] > 0.0 ? -1.0 : 1.0;
        p += dir * (m + 0.0001);
        if (any(lessThan(p, vec3(0))) || any(greaterThanEqual(uvec3(p), size)))
            break;
    }
    if (!hit)
        discard;

    const vec4 w = placement.model * vec4(p * 0.125, 1);
    const vec4 c = frame.projection * frame.view * w;
    const float depth = c.z / c.w;
    gl_FragDepth = isnan(depth) ? 1.0 : clamp(depth, 0.0, 1.0);

    const float q = clamp(1.0 - max(0.0, -(w.z + frame.playerZ)) * 0.03125, 0.0, 1.0);
    const vec3 sun = normalize((frame.skyboxTransform * vec4(0, 1, 0, 0)).xyz);
    const float diffuse = max(0.0, dot(normal, sun));
    const vec3 light = max(frame.ambientColor * min(1.0, diffuse * q + 0.5 * q), vec3(0.002, 0.002, 0.01));
    const vec3 colour = vec3((voxel >> 24) & 255u, (voxel >> 16) & 255u, (voxel >> 8) & 255u) / 255.0;

    outAlbedo = vec4(toLinear(colour), float(voxel & 255u) / 255.0);
    outNormal = vec4(normalize((placement.model * vec4(normal, 0)).xyz), 1);
    outPosition = vec4(w.xyz, 0);
    outLight = vec4(light, 1);
}
