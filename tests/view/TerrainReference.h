/*
 * Marches rays through a small voxel octree and shades what they meet, then blends stored images
 * into final window colours, all on the CPU. A test fills a Tree with set and supplies the
 * palette; Marcher follows a ray cell by cell, finding each leaf with descend, its palette entry
 * with lookUp and its look with attributes, and shade returns one Pixel. Combiner is separate:
 * output calls composite, which samples the images in Targets. Both classes keep references to
 * what they are given and change none of it, so those objects must outlive them.
 */
#pragma once
// A CPU rendition of the terrain ray march and the combine pass, step by step as the renderer's
// rules give them, in single precision, against which the GPU's targets are compared. Built for
// small hand-made octrees and palettes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "view/FrameRecords.h"

namespace quarrytide::reference {

// Bit 31 marks a leaf, and a reference without it is the index of a node. As a leaf, this value
// names palette entry 0 with a single frame, so a palette needs at least that entry.
constexpr uint32_t airRef = 0x80000000u;

// An octree of a root at level 15 whose cells are split down to single voxels where set.
struct Tree {
    // Eight references per node, the root first. A child's slot is x + 2y + 4z, taken from one bit
    // of each coordinate.
    std::vector<uint32_t> nodes = std::vector<uint32_t>(8, airRef);

    // Makes the cell of 2^level voxels at the position one leaf.
    void set(glm::uvec3 position, int level, uint32_t ref)
    {
        uint32_t node = 0;
        // The level must be 0 to 14 and the reference must have bit 31 set, or descend would take
        // it for a node index. Position bits above the fifteenth are ignored. Setting one voxel in
        // a fresh tree splits 14 cells and leaves 15 nodes.
        for (int at = 14; at >= level; --at) {
            const glm::uvec3 bits = (position >> static_cast<uint32_t>(at)) & 1u;
            const uint32_t k = bits.x | (bits.y << 1) | (bits.z << 2);
            if (at == level) {
                nodes[node * 8 + k] = ref;
                return;
            }
            uint32_t child = nodes[node * 8 + k];
            // A leaf in the way is split into eight copies of itself, so the rest of the cell
            // keeps its content. The new node's index is taken before the insertion grows the
            // vector.
            if (child & airRef) {
                const uint32_t index = static_cast<uint32_t>(nodes.size() / 8);
                nodes.insert(nodes.end(), 8, child);
                nodes[node * 8 + k] = index;
                child = index;
            }
            node = child;
        }
    }
};

// Colour holds red, green, blue and opacity from the top byte down, and light the emitted colour
// and the specular strength. Bias holds the spread of hue, saturation and value; refract holds
// wave strength, refractive index and roughness. The default 26 gives an index of 26 / 255 * 10,
// about 1.02.
struct Entry {
    uint32_t colour = 0;
    uint32_t light = 0;
    uint32_t bias = 0;
    uint32_t refract = 26u << 16;
    uint32_t duration = 0;
};
static_assert(sizeof(Entry) == 20);

inline uint32_t packBytes(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0)
{
    // Each argument must be below 256, or its high bits run into the byte above.
    return (b3 << 24) | (b2 << 16) | (b1 << 8) | b0;
}

struct Sky {
    glm::mat4 skyboxTransform { 1.0f };
    glm::mat4 inverseSkyboxTransform { 1.0f };
    glm::vec3 skyColor { 0.0f };
    // The cube maps are one colour each (linear).
    glm::vec3 skyMap { 0.0f };
    glm::vec4 sunMap { 0.0f };
};

// A ray that hits nothing writes only albedo, light and sun, so normal and position stay zero and
// depth stays 1.
struct Pixel {
    glm::vec4 albedo { 0.0f }; // linear
    glm::vec4 normal { 0.0f };
    glm::vec4 position { 0.0f };
    glm::vec4 light { 0.0f };
    glm::vec4 sun { 0.0f };
    float depth = 1.0f;
    bool hit = false;
};

class Marcher {
public:
    Marcher(const Tree& tree, const std::vector<Entry>& palette, const FrameUniforms& frame, const Sky& sky)
        : tree(tree)
        , palette(palette)
        , frame(frame)
        , sky(sky)
    {
    }

    // The cell holds a voxel, the place inside it from 0 to below 1, the normal of the face
    // crossed, pointing back against the ray, and the length of that step in voxels.
    struct Cell {
        glm::uvec3 position;
        glm::vec3 fraction;
        glm::vec3 faceNormal;
        float distance;
    };
    struct Voxel {
        glm::vec4 colour;
        glm::vec3 normal;
        float index;
        glm::vec3 emitted;
        float specular;
        bool opaque;
    };

    uint32_t lookUp(uint32_t ref) const
    {
        // The low 24 bits are the first palette entry and bits 28 to 30 the power of two of the
        // frame count. With 4 frames from entry 10, a duration of 100 and a time of 250, the
        // result is entry 12. A duration of 0 counts as 1 to avoid dividing by zero.
        const uint32_t first = ref & 0xFFFFFFu;
        const uint32_t frames = 1u << ((ref >> 28) & 7u);
        if (frames == 1u)
            return first;
        return first + ((frame.timeMs / std::max(palette[first].duration, 1u)) & (frames - 1u));
    }

    uint32_t descend(glm::uvec3 position, int& level) const
    {
        uint32_t ref = 0;
        level = 15;
        // Starts at node 0 and goes down one level per turn; the level handed back is the leaf's
        // size, which stepOut needs for its next step. A tree deeper than single voxels ends as
        // air instead of shifting by a negative level.
        while (!(ref & airRef)) {
            if (level == 0)
                return airRef;
            --level;
            const glm::uvec3 bits = (position >> static_cast<uint32_t>(level)) & 1u;
            ref = tree.nodes[ref * 8 + (bits.x | (bits.y << 1) | (bits.z << 2))];
        }
        return ref;
    }

    static Cell stepOut(glm::uvec3 position, glm::vec3 fraction, glm::vec3 direction, int level)
    {
        const uint32_t size = 1u << level;
        // Works inside the leaf's cube, so an empty region is crossed in one step. At level 3, x =
        // 13.5 heading along +x has base 8 and local 5.5: the step is 2.5 long and ends at x = 16,
        // fraction 0.
        const glm::vec3 local = fraction + glm::vec3(position & (size - 1u));
        const glm::uvec3 base = position & ~(size - 1u);
        glm::vec3 toFace;
        for (int axis = 0; axis < 3; ++axis) {
            const float d = direction[axis];
            // An axis the ray does not move along gets a huge distance, so it is never the nearest
            // face and nothing is divided by zero.
            toFace[axis]
                = d == 0.0f ? 1e30f : (d > 0.0f ? static_cast<float>(size) - local[axis] : local[axis]) / std::abs(d);
        }
        const float dt = std::min(toFace.x, std::min(toFace.y, toFace.z));
        const int crossing = dt == toFace.x ? 0 : (dt == toFace.y ? 1 : 2);
        Cell cell;
        cell.distance = dt;
        cell.faceNormal = glm::vec3(0.0f);
        const glm::vec3 q = local + direction * dt;
        for (int axis = 0; axis < 3; ++axis) {
            cell.position[axis] = base[axis] + static_cast<uint32_t>(static_cast<int32_t>(std::floor(q[axis])));
            cell.fraction[axis] = q[axis] - std::floor(q[axis]);
        }
        // The crossed axis is set exactly, because rounding in q could leave the ray in the cell
        // it just left and stall it. Going backwards the fraction is 0.9999, since 1 would belong
        // to the next voxel. Below 0 the coordinate wraps, and descend reads only its low 15 bits.
        const bool forward = direction[crossing] > 0.0f;
        cell.faceNormal[crossing] = forward ? -1.0f : 1.0f;
        cell.position[crossing] = forward ? base[crossing] + size : base[crossing] - 1u;
        cell.fraction[crossing] = forward ? 0.0f : 0.9999f;
        return cell;
    }

    static uint32_t mixBits(uint32_t h)
    {
        h += h << 10;
        h ^= h >> 6;
        h += h << 3;
        h ^= h >> 11;
        h += h << 15;
        return h;
    }
    static float signedUnit(uint32_t h)
    {
        // The low 23 bits become the mantissa of a float from 1 to below 2, which is then
        // stretched to -1 up to below 1. All bits zero give -1, and 0x400000 gives 0.
        const uint32_t bits = (h & 0x7FFFFFu) | 0x3F800000u;
        float value;
        std::memcpy(&value, &bits, 4);
        return (value - 1.0f) * 2.0f - 1.0f;
    }
    static glm::vec3 channels(uint32_t word)
    {
        // The lowest byte is left out; callers read it themselves as opacity or specular strength.
        return glm::vec3((word >> 24) & 255u, (word >> 16) & 255u, (word >> 8) & 255u) / 255.0f;
    }
    static float toLinear(float c)
    {
        return c < 0.04045f ? c * 0.07739938f : std::pow((c + 0.055f) * 0.94786733f, 2.4f);
    }
    static glm::vec3 toLinear(glm::vec3 c) { return { toLinear(c.r), toLinear(c.g), toLinear(c.b) }; }
    static float fract(float x) { return x - std::floor(x); }
    static glm::vec3 toHsv(glm::vec3 c)
    {
        const float value = std::max({ c.r, c.g, c.b });
        const float chroma = value - std::min({ c.r, c.g, c.b });
        // The tiny addend keeps greys from dividing by zero and gives them hue 0. Magenta has a
        // hue of -1/6 here, which fract turns into 5/6.
        const float divisor = 6.0f * chroma + 1e-10f;
        float hue;
        if (value == c.r)
            hue = (c.g - c.b) / divisor;
        else if (value == c.g)
            hue = 1.0f / 3.0f + (c.b - c.r) / divisor;
        else
            hue = 2.0f / 3.0f + (c.r - c.g) / divisor;
        return { fract(hue), chroma / (value + 1e-10f), value };
    }
    static glm::vec3 toRgb(glm::vec3 hsv)
    {
        glm::vec3 rgb;
        const float offsets[3] = { 0.0f, 4.0f, 2.0f };
        for (int i = 0; i < 3; ++i) {
            const float x = fract(hsv.x) * 6.0f + offsets[i];
            // Each channel is a ramp over the hue circle shifted by its offset. For green, hue
            // 1/3, x is 2, 6 and 4, giving ramps of 0, 1 and 0. A hue pushed past 0 or 1 by the
            // bias wraps round.
            const float ramp = std::clamp(std::abs(x - 6.0f * std::floor(x / 6.0f) - 3.0f) - 1.0f, 0.0f, 1.0f);
            rgb[i] = hsv.z * (1.0f + (ramp - 1.0f) * hsv.y);
        }
        return rgb;
    }
    float refractiveIndex(uint32_t entry) const
    {
        // Follows the same steps as the index in attributes, so equal bytes give equal floats and
        // bend can compare them with ==.
        return static_cast<float>((palette[entry].refract >> 16) & 255u) / 255.0f * 10.0f;
    }

    Voxel attributes(uint32_t entry, glm::uvec3 p, glm::vec3 f, glm::vec3 n) const
    {
        const Entry& e = palette[entry];
        // The noise depends on the voxel's position alone, so a voxel keeps its tint and roughness
        // over time and from whichever face it is entered.
        const uint32_t g = mixBits(p.x ^ 0x525AF2C0u) ^ mixBits(p.y ^ 0xBD2B0122u) ^ mixBits(p.z ^ 0xA71F6637u);
        const glm::vec3 rho(signedUnit(mixBits(g ^ 0x9EE52A1Cu)), signedUnit(mixBits(g ^ 0x10AAB71Du)),
            signedUnit(mixBits(g ^ 0xB99A2626u)));
        Voxel voxel;
        // The shift is made in hue, saturation and value. A bias byte of 51 lets its component
        // vary by up to 0.2 either way, and a bias of 0 leaves the colour as it is.
        const glm::vec3 hsv = toHsv(toLinear(channels(e.colour))) + channels(e.bias) * rho;
        voxel.colour = glm::vec4(toRgb(hsv), static_cast<float>(e.colour & 255u) / 255.0f);
        voxel.opaque = (e.colour & 255u) == 255u;
        const glm::vec3 refract = channels(e.refract);
        const float phase = static_cast<float>(frame.timeMs) * 0.005f;
        // Masking the coordinate keeps the angle small enough for single precision. The wave moves
        // one radian every 200 ms, and a first refract byte of 0 switches it off.
        const float a1 = (static_cast<float>(p.x & 4095u) + f.x) * 0.25f + phase;
        const glm::vec3 n1
            = n + glm::vec3(n.y, n.z, n.x) * refract.x * glm::vec3(std::sin(a1), std::cos(a1), std::sin(a1));
        const float a2 = (static_cast<float>(p.y & 4095u) + f.y) * 0.25f + phase;
        const glm::vec3 n2
            = n1 + glm::vec3(n1.z, n1.x, n1.y) * refract.x * glm::vec3(std::sin(a2), std::cos(a2), std::sin(a2));
        voxel.normal = glm::normalize(n2 + rho * refract.z);
        voxel.index = refract.y * 10.0f;
        voxel.emitted = channels(e.light);
        voxel.specular = static_cast<float>(e.light & 255u) / 255.0f;
        return voxel;
    }

    static glm::vec3 bend(glm::vec3 d, glm::vec3 n, float left, float entered)
    {
        // Equal indices leave the ray untouched, and an entered index of 0 must not reach the
        // division.
        if (left == entered || entered <= 0.0f)
            return d;
        const float eta = left / entered;
        const float c = glm::dot(n, d);
        // A negative k means total reflection, so the ray is mirrored. From index 1.5 into 1 with
        // c = -0.6, k is 1 - 2.25 * 0.64 = -0.44.
        const float k = 1.0f - eta * eta * (1.0f - c * c);
        const glm::vec3 bent = k < 0.0f ? d - 2.0f * c * n : eta * d - (eta * c + std::sqrt(k)) * n;
        return glm::normalize(bent);
    }

    bool marchSecondary(Cell cell, glm::vec3 direction, float limit, float& reached) const
    {
        int level;
        uint32_t ref = descend(cell.position, level);
        float medium = refractiveIndex(lookUp(ref));
        float t = 0.0f;
        // The caller has already stepped into the given cell, so opacity is first tested in the
        // cell after it. The distance starts at 0 there and may pass the limit, as a step is never
        // shortened.
        for (uint32_t steps = 0; t < limit && steps < 256u; ++steps) {
            cell = stepOut(cell.position, cell.fraction, direction, level);
            t += cell.distance;
            ref = descend(cell.position, level);
            const Voxel voxel = attributes(lookUp(ref), cell.position, cell.fraction, cell.faceNormal);
            direction = bend(direction, voxel.normal, medium, voxel.index);
            if (voxel.opaque) {
                reached = t;
                return true;
            }
            medium = voxel.index;
        }
        reached = t;
        return false;
    }

    // The direction through a pixel centre of a target of the given size.
    glm::vec3 cameraRay(int x, int y, int width, int height) const
    {
        // Adding 0.5 aims at the pixel's centre: in a target 2 wide the rays pass at -0.5 and 0.5.
        // Row 0 lies at clip y near -1.
        const glm::vec4 clip((x + 0.5f) / width * 2.0f - 1.0f, (y + 0.5f) / height * 2.0f - 1.0f, -1.0f, 1.0f);
        const glm::vec4 h = frame.inverseViewProjection * clip;
        return glm::normalize(glm::vec3(h) / h.w);
    }

    Pixel shade(glm::vec3 cameraRay, uint32_t* stepsTaken = nullptr) const
    {
        glm::vec3 direction = cameraRay;
        glm::uvec3 position = frame.cameraVoxel;
        glm::vec3 fraction = frame.cameraVoxelFraction;
        int level;
        // The eye may be inside water or glass, so the first medium's colour, opacity and index
        // are read before any step.
        uint32_t entry = lookUp(descend(position, level));
        glm::vec3 mediumColour = toLinear(channels(palette[entry].colour));
        float mediumOpacity = static_cast<float>(palette[entry].colour & 255u) / 255.0f;
        float mediumIndex = refractiveIndex(entry);
        glm::vec3 transmittance(1.0f);
        const float limit = 8.0f * frame.viewDistance;
        float t = 0.0f;
        bool hit = false;
        Voxel voxel {};
        uint32_t steps = 0;
        for (; t < limit && steps < 256u; ++steps) {
            const Cell cell = stepOut(position, fraction, direction, level);
            position = cell.position;
            fraction = cell.fraction;
            t += cell.distance;
            // The stretch just crossed belongs to the old medium, so it is absorbed before the new
            // one is taken over. A red of 0.4 at opacity 0.5 over 2 voxels leaves exp(-0.2), about
            // 0.82. White or fully transparent media absorb nothing.
            transmittance *= glm::exp(-(1.0f - mediumColour) * mediumOpacity * cell.distance * 0.333f);
            voxel = attributes(lookUp(descend(position, level)), position, fraction, cell.faceNormal);
            direction = bend(direction, voxel.normal, mediumIndex, voxel.index);
            if (voxel.opaque) {
                hit = true;
                // The break skips the loop's own increment, so the step that hit is counted here.
                ++steps;
                break;
            }
            mediumColour = glm::vec3(voxel.colour);
            mediumOpacity = voxel.colour.a;
            mediumIndex = voxel.index;
        }
        if (stepsTaken)
            *stepsTaken = steps;
        Pixel pixel;
        if (!hit) {
            // Uses the ray as it left the camera, not as bent on the way. Straight up, f is 0 and
            // the sky map is added in full; level with the horizon, exp(0.7) - 1 exceeds 1 and
            // only the sky colour is left.
            const float f = std::clamp(std::exp(0.7f * (1.0f - cameraRay.z)) - 1.0f, 0.0f, 1.0f);
            const glm::vec3 colour = glm::mix(sky.skyColor + sky.skyMap, sky.skyColor, f) * transmittance;
            pixel.albedo = glm::vec4(colour, 1.0f);
            pixel.light = glm::vec4(1.0f);
            pixel.sun = glm::vec4(transmittance, 1.0f) * sky.sunMap;
            return pixel;
        }
        pixel.hit = true;
        // Whole voxels are subtracted as integers first, so precision does not suffer far from the
        // origin. The factor 0.125 turns voxels into blocks relative to the camera.
        const glm::vec3 p
            = (glm::vec3(glm::ivec3(position - frame.cameraVoxel)) + (fraction - frame.cameraVoxelFraction)) * 0.125f;
        const glm::vec3 normal = voxel.normal;
        const glm::vec4 albedo = voxel.colour * glm::vec4(transmittance, 1.0f);
        float occlusion = 1.0f;
        if (frame.renderFlags & 1u) {
            // Rotating the components of an axis-aligned normal gives the two directions along the
            // face: for (0, 0, 1), a is (1, 0, 0) and b is (0, 1, 0).
            const glm::vec3 a(normal.z, normal.x, normal.y);
            const glm::vec3 b(normal.y, normal.z, normal.x);
            const glm::vec3 directions[8] = { normal + a, normal - a, normal + b, normal - b, normal + a + b,
                normal - a - b, normal + b + a, normal - b - a };
            occlusion = 0.0f;
            for (const glm::vec3& towards : directions) {
                const glm::vec3 unit = glm::normalize(towards);
                float reached;
                marchSecondary(stepOut(position, fraction, unit, level), unit, 4.0f, reached);
                // A ray that runs 4 voxels or more counts as fully open. Six open rays and two
                // stopped after 1 voxel give (6 + 0.5) / 8 = 0.8125.
                occlusion += std::min(reached * 0.25f, 1.0f);
            }
            occlusion *= 0.125f;
        }
        const glm::vec3 sunRay(sky.skyboxTransform * glm::vec4(0, 1, 0, 0));
        glm::vec3 shadow(1.0f);
        if (frame.renderFlags & 2u) {
            const Cell first = stepOut(position, fraction, sunRay, 0);
            // The light is tinted by what the camera ray passed through. An opaque voxel towards
            // the sun replaces that with a grey that grows with its distance: 0.125 at 8 voxels,
            // and at most 0.3 from about 46.
            shadow = transmittance * glm::exp(-(1.0f - glm::vec3(albedo)) * albedo.a * first.distance * 0.333f);
            float reached;
            if (marchSecondary(first, sunRay, limit, reached))
                shadow = glm::vec3(std::clamp(std::sqrt(reached * 0.001953125f), 0.0f, 0.3f));
        }
        const glm::vec3 sunDirection = glm::normalize(glm::vec3(frame.skyboxTransform * glm::vec4(0, 1, 0, 0)));
        // Light fades with depth below height 0, by 1/32 per block, and is gone at 32 blocks.
        const float shadeFactor
            = std::clamp(1.0f - std::max(0.0f, -(p.z + frame.playerZ)) * 0.03125f, 0.0f, 1.0f) * occlusion;
        // A hit exactly at the eye has no direction to normalize, so the reversed camera ray
        // stands in and no NaN arises.
        const glm::vec3 view = glm::length(p) > 0.0f ? glm::normalize(-p) : -cameraRay;
        const glm::vec3 reflected = glm::reflect(-sunDirection, normal);
        const float sun = std::max(0.0f,
            std::max(0.0f, glm::dot(normal, sunDirection))
                + voxel.specular * std::pow(std::max(glm::dot(view, reflected), 0.0f), 256.0f));
        // The ambient and sun share is capped at the ambient colour and kept above a faint blue
        // floor. Emitted light is added outside the cap, so glowing voxels stay bright in the
        // dark.
        const glm::vec3 light = voxel.emitted
            + glm::max(frame.ambientColor * glm::min(glm::vec3(1.0f), sun * shadow * shadeFactor + 0.5f * shadeFactor),
                glm::vec3(0.002f, 0.002f, 0.01f));
        pixel.albedo = albedo;
        pixel.normal = glm::vec4(normal, 1.0f);
        pixel.position = glm::vec4(p, voxel.specular);
        pixel.light = glm::vec4(light, 1.0f);
        // Solid ground is black in the sun image, so the light rays in composite are gathered only
        // from open sky.
        pixel.sun = glm::vec4(0, 0, 0, 1);
        const glm::vec4 c = frame.projection * frame.view * glm::vec4(p, 1.0f);
        pixel.depth = std::clamp(c.z / c.w, 0.0f, 1.0f);
        return pixel;
    }

private:
    const Tree& tree;
    const std::vector<Entry>& palette;
    const FrameUniforms& frame;
    const Sky& sky;
};

// The combine pass over read-back targets of the window's size (nearest sampling, bilinear for
// the sun target, both repeating).
struct Targets {
    // Each image used must hold size.x * size.y values, row by row, and neither side may be 0,
    // since nearest takes remainders by them.
    glm::uvec2 size { 0 };
    std::vector<glm::vec4> albedo, light, particle, normal, position, sun;
};

class Combiner {
public:
    Combiner(const Targets& targets, const CombineUniforms& record)
        : targets(targets)
        , record(record)
    {
        const glm::vec4 s = record.projection * record.view * record.skyboxTransform * glm::vec4(0, 1, 0, 0);
        sunScreen = (glm::vec2(s) + 1.0f) * 0.5f;
    }

    glm::vec4 nearest(const std::vector<glm::vec4>& image, glm::vec2 uv) const
    {
        const glm::ivec2 size(targets.size);
        // The second remainder brings negative columns back into range: -1 of 4 becomes 3, and a
        // uv of exactly 1 wraps to column 0.
        const int x = ((static_cast<int>(std::floor(uv.x * size.x)) % size.x) + size.x) % size.x;
        const int y = ((static_cast<int>(std::floor(uv.y * size.y)) % size.y) + size.y) % size.y;
        return image[static_cast<size_t>(y) * size.x + x];
    }
    glm::vec4 bilinear(const std::vector<glm::vec4>& image, glm::vec2 uv) const
    {
        // Texel centres lie at halves, hence the shift. In an image 4 wide, a uv of 0.5 gives
        // texel 1.5, so columns 1 and 2 are mixed equally. Each sample is taken at a centre, where
        // rounding cannot pick a neighbour.
        const glm::vec2 texel = uv * glm::vec2(targets.size) - 0.5f;
        const glm::vec2 base = glm::floor(texel);
        const glm::vec2 weight = texel - base;
        const glm::vec2 step = 1.0f / glm::vec2(targets.size);
        const glm::vec2 at = (base + 0.5f) * step;
        const glm::vec4 top = glm::mix(nearest(image, at), nearest(image, at + glm::vec2(step.x, 0)), weight.x);
        const glm::vec4 bottom
            = glm::mix(nearest(image, at + glm::vec2(0, step.y)), nearest(image, at + step), weight.x);
        return glm::mix(top, bottom, weight.y);
    }

    static glm::vec4 premultiplied(glm::vec4 x) { return { glm::vec3(x) * x.w, x.w }; }

    glm::vec4 composite(glm::vec2 uv) const
    {
        const glm::vec4 albedo = nearest(targets.albedo, uv);
        if (record.debugMode == 1)
            return premultiplied(albedo);
        const glm::vec4 p = nearest(targets.position, uv);
        // Fog begins 16 before the view distance and is complete about 6.9 further on, where
        // exp(0.1 x) reaches 2. With a distance of 128 it runs from 112 to about 119. The vertical
        // distance is treated alike and the stronger fog wins.
        const float h = std::clamp(
            std::exp(0.1f * (glm::length(glm::vec3(p)) - (record.viewDistance - 16.0f))) - 1.0f, 0.0f, 1.0f);
        const float v
            = std::clamp(std::exp(0.1f * (std::abs(p.z) - (record.verticalViewDistance - 16.0f))) - 1.0f, 0.0f, 1.0f);
        const float fog = std::max(h, v);
        const float fogged = albedo.a + (1.0f - albedo.a) * fog;
        if (record.debugMode == 2)
            return premultiplied((nearest(targets.normal, uv) + 1.0f) * 0.5f * fogged);
        if (record.debugMode == 3)
            return premultiplied(glm::vec4(p.w) * fogged);
        if (record.debugMode == 4)
            return premultiplied(nearest(targets.light, uv) * fogged);
        // An unknown debug mode gives transparent black.
        if (record.debugMode != 0)
            return glm::vec4(0.0f);
        const glm::vec4 light = glm::clamp(nearest(targets.light, uv), 0.0f, 1.0f);
        const glm::vec4 scene = glm::mix(
            glm::vec4(glm::vec3(albedo) * glm::vec3(light), albedo.a), glm::vec4(record.skyColor, 1.0f), fog);
        const glm::vec4 lit = premultiplied(scene);
        const float n = static_cast<float>(record.godRaySamples);
        // The walk starts at this pixel and would reach sunScreen after n steps, with the weight
        // falling to about 0.075. The loop stops at 100 samples even if n is larger. With n at 0
        // it does not run, so the infinite step is not used.
        const glm::vec2 step = (uv - sunScreen) / n;
        const float decay = std::pow(0.07506059f, 1.0f / n);
        glm::vec4 sum = 0.4f * bilinear(targets.sun, uv);
        float weight = 1.0f;
        glm::vec2 at = uv;
        for (int i = 0; i < 100 && i < record.godRaySamples; ++i) {
            at -= step;
            sum += 0.4f * weight * bilinear(targets.sun, at);
            weight *= decay;
        }
        const glm::vec3 rays = glm::vec3(lit) + glm::vec3(sum) * 0.1f;
        const glm::vec4 particle = nearest(targets.particle, uv);
        // The particle is laid over the scene by its own alpha, while the resulting alpha stays
        // the scene's.
        return { glm::vec3(particle) * particle.a + rays * (1.0f - particle.a), lit.a };
    }

    static float luma(glm::vec3 c) { return glm::dot(c, glm::vec3(0.299f, 0.587f, 0.114f)); }

    glm::vec3 output(uint32_t x, uint32_t y) const
    {
        const glm::vec2 window = record.windowSize;
        const glm::vec2 frag(x + 0.5f, y + 0.5f);
        if (record.fxaa == 0)
            return glm::vec3(composite(frag / window));
        const glm::vec2 r = 1.0f / window;
        const glm::vec2 m = frag * r;
        // Each corner runs the whole composite again, so the smoothing sees fog, light rays and
        // particles too.
        const float nw = luma(composite((frag + glm::vec2(-1, -1)) * r));
        const float ne = luma(composite((frag + glm::vec2(1, -1)) * r));
        const float sw = luma(composite((frag + glm::vec2(-1, 1)) * r));
        const float se = luma(composite((frag + glm::vec2(1, 1)) * r));
        const float middle = luma(composite(m));
        const float lumaMin = std::min({ middle, nw, ne, sw, se });
        const float lumaMax = std::max({ middle, nw, ne, sw, se });
        // The direction runs along the edge, across the change in brightness. With white above and
        // black below it is (-2, 0); reduce is 0.0625, the scale 16, and the clamp limits the
        // result to 8 pixels. The lower bound on reduce prevents a division by zero in flat areas.
        glm::vec2 dir(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
        const float reduce = std::max((nw + ne + sw + se) * 0.03125f, 0.0078125f);
        dir = glm::clamp(dir * (1.0f / (std::min(std::abs(dir.x), std::abs(dir.y)) + reduce)), -8.0f, 8.0f) * r;
        const glm::vec3 a = 0.5f * (glm::vec3(composite(m - dir / 6.0f)) + glm::vec3(composite(m + dir / 6.0f)));
        const glm::vec3 b
            = 0.5f * a + 0.25f * (glm::vec3(composite(m - dir / 2.0f)) + glm::vec3(composite(m + dir / 2.0f)));
        const float lb = luma(b);
        // The wider average is dropped if its brightness leaves the range of the five samples, a
        // sign that it reached past the edge into something else.
        return lb < lumaMin || lb > lumaMax ? a : b;
    }

    // In uv units, set once by the constructor; composite walks its light ray samples towards it.
    glm::vec2 sunScreen { 0.0f };

private:
    const Targets& targets;
    const CombineUniforms& record;
};

// The linear value a byte of an sRGB target stores.
inline float fromSrgbByte(uint8_t byte)
{
    // Dark bytes up to 10 take the straight part of the curve and the rest the power: 255 gives 1,
    // and 128 about 0.216.
    const float c = byte / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

} // namespace quarrytide::reference
