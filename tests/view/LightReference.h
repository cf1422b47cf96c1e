/*
 * Computes expected shader results for one light, pixel or particle at a time. Lights take two
 * stages: lightQuad derives the values that hold for a light's whole quad, then Lighter::shade
 * applies them at a pixel and, when the frame's flags ask for shadows, walks the octree from the
 * light towards the surface. shadeModel and particleAt stand apart and share only the frame's
 * uniforms. Positions are relative to the camera in blocks of eight voxels, hence the factors
 * 0.125 and 8. An empty optional means nothing is drawn.
 */
#pragma once
// CPU renditions of the lighting, model and particle shaders, step by step as the renderer's
// rules give them, in single precision: what one light adds to a pixel of the light target, what
// a voxel model writes where a camera ray meets its box, and where a particle stands. Built on the
// terrain reference's octree walk.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "view/FrameRecords.h"
#include "view/LightingStage.h"
#include "view/ParticlesStage.h"
#include "view/TerrainReference.h"

namespace quarrytide::reference {

// What the lighting vertex shader hands on for one light.
struct LightQuad {
    glm::vec3 offset { 0.0f };
    glm::vec3 colour { 0.0f };
    float falloff = 0.8f;
    float radius = 0.0f;
    glm::uvec3 voxel { 0u };
    // The quad's extent in normalized device coordinates.
    glm::vec2 low { -1.0f };
    glm::vec2 high { 1.0f };
};

inline LightQuad lightQuad(const LightingStage::LightSource& light, uint32_t instance, const FrameUniforms& frame)
{
    LightQuad quad;
    quad.radius = static_cast<float>(light.radius);
    quad.voxel = light.position;
    // Subtracting as unsigned and then casting to signed gives the short way round: light 5 and
    // camera 10 give -5 voxels, or -0.625 blocks at fraction 0. Converting to float first would
    // lose precision at large coordinates.
    quad.offset = (glm::vec3(glm::ivec3(light.position - frame.cameraVoxel)) - frame.cameraVoxelFraction) * 0.125f;
    // The 1 in w counts towards the length, so the test below passes once the offset itself is
    // about 1.118 blocks long (1.25 + 1 = 1.5 squared). Nearer lights keep the full-screen quad
    // and the 0.8 falloff.
    const float d = glm::length(glm::vec4(quad.offset, 1.0f));
    if (d >= 1.5f) {
        // Fog only ever raises the falloff: up to fogStart the max leaves 0.8, and 10 blocks
        // beyond it the value is 0.8 + e - 1, about 2.52.
        quad.falloff = 0.8f + std::max(std::exp(0.1f * (d - frame.fogStart)) - 1.0f, 0.0f);
        quad.low = glm::vec2(1e30f);
        quad.high = glm::vec2(-1e30f);
        // Opposite corners are enough for the extent because the quad is flat in view space.
        // Taking min and max keeps low below high even if the projection flips an axis.
        for (const glm::vec2 corner : { glm::vec2(-1, -1), glm::vec2(1, 1) }) {
            const glm::vec4 e = frame.view * glm::vec4(quad.offset, 1.0f) + glm::vec4(corner * quad.radius, 0, 0);
            glm::vec4 q = frame.projection * e;
            q /= q.w;
            quad.low = glm::min(quad.low, glm::vec2(q));
            quad.high = glm::max(quad.high, glm::vec2(q));
        }
    }
    const float t = static_cast<float>(frame.timeMs + Marcher::mixBits(instance));
    // Three sines of unrelated periods sum to at most 3, so the flicker stays within about one
    // variance either way. The instance's mixed bits shift the phase so that lights do not pulse
    // together.
    const float f
        = light.variance * 0.333f * (std::sin(t * 0.005f) + std::sin(t * 0.0157075f) + std::sin(t * 0.0079615f));
    quad.colour = glm::clamp(light.color + glm::vec3(f), 0.0f, 1.0f);
    return quad;
}

class Lighter {
public:
    Lighter(const Tree& tree, const std::vector<Entry>& palette, const FrameUniforms& frame)
        : marcher(tree, palette, frame, sky)
        , palette(palette)
        , frame(frame)
    {
    }

    // Whether the shadow ray from the light stops before the surface.
    bool blockedBefore(const LightQuad& light, glm::vec3 surface, glm::vec3 dir, float dist) const
    {
        // Splits the position into the 8-voxel block and the place within it: coordinate 13 is
        // base 8, local 5.
        const glm::vec3 local(light.voxel & 7u);
        const glm::uvec3 base = light.voxel & ~7u;
        glm::vec3 toFace;
        for (int axis = 0; axis < 3; ++axis) {
            const float d = dir[axis];
            toFace[axis] = d == 0.0f ? 1e30f : (d > 0.0f ? 8.0f - local[axis] : local[axis]) / std::abs(d);
        }
        // The walk starts just outside the light's own block, so that block cannot shadow its own
        // light. From local 5 along +x the face is 3 voxels away, and the extra 0.008 makes the
        // floor below land in the neighbour.
        float t = std::min({ toFace.x, toFace.y, toFace.z }) + 0.008f;
        const glm::vec3 start = local + dir * t;
        glm::uvec3 voxel = base + glm::uvec3(glm::ivec3(glm::floor(start)));
        glm::vec3 fraction = start - glm::floor(start);
        int level;
        uint32_t entry = marcher.lookUp(marcher.descend(voxel, level));
        float eta = marcher.refractiveIndex(entry);
        // Only alpha 255 blocks here, as in the loop: 254 / 255 is 0.996, below the threshold.
        bool blocked = static_cast<float>(palette[entry].colour & 255u) / 255.0f > 0.999f;
        // t counts voxels and dist blocks, hence the 8. A ray that runs out of distance or steps
        // counts as unblocked.
        for (uint32_t steps = 0; !blocked && t < 8.0f * dist && steps < 256u; ++steps) {
            const Marcher::Cell cell = Marcher::stepOut(voxel, fraction, dir, level);
            voxel = cell.position;
            fraction = cell.fraction;
            t += cell.distance;
            entry = marcher.lookUp(marcher.descend(voxel, level));
            const Marcher::Voxel attributes = marcher.attributes(entry, voxel, fraction, cell.faceNormal);
            dir = Marcher::bend(dir, attributes.normal, eta, attributes.index);
            eta = attributes.index;
            blocked = (palette[entry].colour & 255u) == 255u;
        }
        if (!blocked)
            return false;
        const glm::vec3 blocker
            = (glm::vec3(glm::ivec3(voxel - frame.cameraVoxel)) + (fraction - frame.cameraVoxelFraction)) * 0.125f;
        // The lit surface itself normally ends the ray, so a blocker within 0.05 blocks (0.4
        // voxels) of it casts no shadow.
        return glm::distance(blocker, surface) > 0.05f;
    }

    // What the light adds at a pixel of the G-buffer (normal n, position P), none when discarded.
    std::optional<glm::vec3> shade(const LightQuad& light, glm::vec3 n, glm::vec4 P) const
    {
        const glm::vec3 toLight = light.offset - glm::vec3(P);
        const float dist = glm::length(toLight);
        if (dist > light.radius)
            return std::nullopt;
        // Points from the light to the surface. At distance 0 this is 0 / 0, so each later use of
        // dir sits behind a dist > 0 test.
        const glm::vec3 dir = -toLight / dist;
        if ((frame.renderFlags & 2u) && dist > 0.0f && blockedBefore(light, glm::vec3(P), dir, dist))
            return std::nullopt;
        float specular = 0.0f;
        if (P.w > 0.0f && dist > 0.0f && glm::length(glm::vec3(P)) > 0.0f) {
            const glm::vec3 V = glm::normalize(-glm::vec3(P));
            const glm::vec3 R = glm::reflect(dir, n);
            specular = P.w * std::pow(std::max(glm::dot(V, R), 0.0f), 256.0f) / (light.falloff * dist);
        }
        const float facing = dist > 0.0f ? std::max(0.0f, glm::dot(toLight / dist, n)) : 0.0f;
        // The 0.7 lights even faces turned away. With falloff 0.8, distance 2 and a face square to
        // the light this is 1.7 / 3.2, about 0.53; at distance 0 the division gives infinity,
        // which clamps to 1.
        const float diffuse = std::clamp((facing + 0.7f) / (light.falloff * glm::dot(toLight, toLight)), 0.0f, 1.0f);
        return light.colour * diffuse + glm::vec3(specular);
    }

private:
    // Must stay declared before marcher: members are built in declaration order and the marcher's
    // constructor is handed the sky.
    Sky sky;
    Marcher marcher;
    // Palette and frame are held by reference, so the caller must keep both alive as long as the
    // Lighter.
    const std::vector<Entry>& palette;
    const FrameUniforms& frame;
};

// A voxel model as the model shaders see it: sizes and voxels (RGBA bytes, R high).
struct VoxelModel {
    glm::uvec3 size { 0u };
    std::vector<uint32_t> voxels;
    uint32_t at(glm::uvec3 v) const { return voxels[v.x + size.x * (v.y + size.y * v.z)]; }
};

// What the model pass writes at a pixel where the camera ray meets the box's front face.
struct ModelHit {
    glm::vec4 albedo;
    glm::vec4 normal;
    glm::vec4 position;
    glm::vec4 light;
    float depth;
};

inline std::optional<ModelHit> shadeModel(
    const VoxelModel& model, const glm::mat4& matrix, const FrameUniforms& frame, glm::vec2 ndc, glm::vec3 cameraRay)
{
    const glm::mat4 inverseModel = glm::inverse(matrix);
    const glm::vec3 origin(inverseModel * glm::vec4(0, 0, 0, 1));
    // A w of 0 keeps the model's translation out of the direction. The ray is not normalised, so
    // enter and leave are multiples of its length.
    const glm::vec3 ray(inverseModel * glm::vec4(cameraRay, 0));
    // The box's front face: where the ray enters the box of the model's size in blocks.
    const glm::vec3 high = glm::vec3(model.size) * 0.125f;
    float enter = -1e30f;
    float leave = 1e30f;
    int enteredAxis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        if (ray[axis] == 0.0f) {
            if (origin[axis] < 0.0f || origin[axis] > high[axis])
                return std::nullopt;
            continue;
        }
        float a = (0.0f - origin[axis]) / ray[axis];
        float b = (high[axis] - origin[axis]) / ray[axis];
        if (a > b)
            std::swap(a, b);
        // The ray is inside the box only after crossing into all three slabs, so the last entry
        // names the face it meets.
        if (a > enter) {
            enter = a;
            enteredAxis = axis;
        }
        leave = std::min(leave, b);
    }
    // An entry at or before 0 means the camera is inside the box or the box is behind it, so no
    // front face is seen.
    if (enteredAxis < 0 || enter > leave || enter <= 0.0f)
        return std::nullopt;
    glm::vec3 normal(0.0f);
    normal[enteredAxis] = ray[enteredAxis] > 0.0f ? -1.0f : 1.0f;
    const glm::vec3 voxelPosition = (origin + ray * enter) * 8.0f;

    const glm::mat4 inverseMvp = glm::inverse(frame.projection * frame.view * matrix);
    const glm::vec3 dir = glm::normalize(glm::vec3(inverseMvp * glm::vec4(ndc, 1, 1)));
    // The nudge moves the point off the face, so that truncation picks the voxel being entered
    // rather than the one left.
    glm::vec3 p = voxelPosition + dir * 0.0001f;
    const glm::uvec3 size = model.size;
    uint32_t voxel = 0;
    for (uint32_t steps = 0;; ++steps) {
        if (steps == size.x + size.y + size.z + 3u)
            return std::nullopt;
        // Clamping below precedes the conversion because a negative float has no defined unsigned
        // value. Clamping above puts a point on the far face, such as 16 in a size of 16, in voxel
        // 15.
        const glm::uvec3 cell = glm::min(glm::uvec3(glm::max(p, glm::vec3(0.0f))), size - 1u);
        voxel = model.at(cell);
        if (voxel & 255u)
            break;
        glm::vec3 toFace;
        for (int axis = 0; axis < 3; ++axis) {
            const float d = dir[axis];
            const float f = p[axis] - std::floor(p[axis]);
            toFace[axis] = d == 0.0f ? 1e30f : (d > 0.0f ? 1.0f - f : f) / std::abs(d);
        }
        const float m = std::min({ toFace.x, toFace.y, toFace.z });
        const int crossing = m == toFace.x ? 0 : (m == toFace.y ? 1 : 2);
        normal = glm::vec3(0.0f);
        normal[crossing] = dir[crossing] > 0.0f ? -1.0f : 1.0f;
        p += dir * (m + 0.0001f);
        // Tested before the conversion, which would truncate -0.5 to 0 and keep a ray that has
        // left the box.
        if (p.x < 0.0f || p.y < 0.0f || p.z < 0.0f)
            return std::nullopt;
        const glm::uvec3 reached(p);
        if (reached.x >= size.x || reached.y >= size.y || reached.z >= size.z)
            return std::nullopt;
    }
    ModelHit hit;
    const glm::vec4 w = matrix * glm::vec4(p * 0.125f, 1.0f);
    const glm::vec4 c = frame.projection * frame.view * w;
    hit.depth = std::clamp(c.z / c.w, 0.0f, 1.0f);
    // Daylight fades linearly with depth below height 0: 16 blocks down gives 0.5, and 32 or more
    // gives 0.
    const float q = std::clamp(1.0f - std::max(0.0f, -(w.z + frame.playerZ)) * 0.03125f, 0.0f, 1.0f);
    const glm::vec3 sun = glm::normalize(glm::vec3(frame.skyboxTransform * glm::vec4(0, 1, 0, 0)));
    const float diffuse = std::max(0.0f, glm::dot(normal, sun));
    const glm::vec3 light
        = glm::max(frame.ambientColor * std::min(1.0f, diffuse * q + 0.5f * q), glm::vec3(0.002f, 0.002f, 0.01f));
    hit.albedo = glm::vec4(Marcher::toLinear(Marcher::channels(voxel)), static_cast<float>(voxel & 255u) / 255.0f);
    hit.normal = glm::vec4(glm::normalize(glm::vec3(matrix * glm::vec4(normal, 0.0f))), 1.0f);
    // A w of 0 switches off the specular term in Lighter::shade, which needs P.w above 0.
    hit.position = glm::vec4(glm::vec3(w), 0.0f);
    hit.light = glm::vec4(light, 1.0f);
    return hit;
}

// A particle's centre relative to the camera, its half size and colour at the frame's clock;
// none when it is dead.
struct ParticleAt {
    glm::vec3 centre;
    float halfSize;
    glm::vec4 colour;
};

inline std::optional<ParticleAt> particleAt(const ParticlesStage::Particle& particle, const FrameUniforms& frame)
{
    const uint32_t now = frame.timeMs;
    // Returning at deathTime itself keeps f below 1. The unsigned subtraction below expects a
    // birthTime no later than now.
    if (now >= particle.deathTime)
        return std::nullopt;
    const float a = static_cast<float>(now - particle.birthTime);
    const float f = a / static_cast<float>(particle.deathTime - particle.birthTime);
    const float t = a * 0.01f;
    ParticleAt at;
    at.colour = glm::mix(particle.startColor, particle.endColor, f);
    at.halfSize = particle.startSize + (particle.endSize - particle.startSize) * f;
    // Whole voxels are subtracted as integers first and the fractions added after, which keeps
    // precision far from the world's origin. The acceleration factor is half of t squared: at 200
    // ms t is 2 and a * 0.005 * t is 2.
    at.centre = (glm::vec3(glm::ivec3(particle.origin - frame.cameraVoxel))
                    + (glm::vec3(particle.offset) * 8.0f - frame.cameraVoxelFraction))
            * 0.125f
        + glm::vec3(particle.velocity) * t + glm::vec3(particle.acceleration) * (a * 0.005f * t);
    return at;
}

} // namespace quarrytide::reference
