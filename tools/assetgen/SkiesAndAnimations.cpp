// The cube maps and the animations. Cube faces are computed from the direction each pixel looks
// at, so the faces meet without seams; +y is up, the centre of "top.jpg". The sky map is added to
// the sky colour by the renderer, so it stays dark: faint clouds and stars. The sun map is black
// but for the sun disc and its glow around the top centre.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <glm/geometric.hpp>

#include "AssetFamilies.h"
#include "AssetNames.h"
#include "Paint.h"

namespace quarrytide {

namespace {
constexpr int faceSize = 128;
constexpr int jpegQuality = 90;

// The direction of face position (u, v), both in -1 to 1, in the layer order of the face files.
glm::vec3 faceDirection(size_t face, float u, float v)
{
    switch (face) {
    case 0:
        return { 1.0f, -v, -u }; // right
    case 1:
        return { -1.0f, -v, u }; // left
    case 2:
        return { u, 1.0f, v }; // top
    case 3:
        return { u, -1.0f, -v }; // bottom
    case 4:
        return { u, -v, 1.0f }; // front
    default:
        return { -u, -v, -1.0f }; // back
    }
}

float noise3(uint64_t seed, glm::vec3 point)
{
    // Trilinear value noise: lattice values blended by smoothstep weights along each axis.
    const glm::vec3 cell = glm::floor(point);
    const glm::vec3 fraction = point - cell;
    const glm::vec3 weight = fraction * fraction * (3.0f - 2.0f * fraction);
    float result = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const glm::ivec3 offset(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
        const glm::ivec3 at = glm::ivec3(cell) + offset;
        const float value = paint::lattice(seed, at.x, at.y, at.z);
        result += value * (offset.x ? weight.x : 1.0f - weight.x) * (offset.y ? weight.y : 1.0f - weight.y)
            * (offset.z ? weight.z : 1.0f - weight.z);
    }
    return result;
}

glm::vec3 skyColour(glm::vec3 direction, uint64_t seed, size_t face, int x, int y)
{
    const float height = direction.y;
    glm::vec3 colour
        = paint::mix(glm::vec3(0.03f, 0.04f, 0.09f), glm::vec3(0.01f, 0.01f, 0.03f), std::max(0.0f, height));
    const float clouds = 0.6f * noise3(seed, direction * 3.0f) + 0.4f * noise3(seed + 1, direction * 7.0f);
    const float band = std::exp(-height * height * 6.0f);
    colour += glm::vec3(0.08f, 0.09f, 0.2f) * std::max(0.0f, clouds - 0.45f) * 2.0f * band;
    // Stars: rare bright pixels, only above the horizon.
    if (height > 0.0f && paint::lattice(seed + 7, x, y, static_cast<int>(face)) > 0.996f)
        colour += glm::vec3(0.3f * paint::lattice(seed + 8, x, y, static_cast<int>(face)) + 0.05f);
    return colour;
}

glm::vec3 sunColour(glm::vec3 direction)
{
    const float angle = std::acos(std::clamp(direction.y, -1.0f, 1.0f));
    const float disc = angle < 0.09f ? 1.0f : 0.0f;
    const float glow = 0.6f * std::exp(-angle * 9.0f);
    return glm::vec3(1.0f, 0.95f, 0.8f) * std::min(1.0f, disc + glow);
}

void writeCubemap(AssetTree& tree, std::string_view name)
{
    const uint64_t seed = paint::seedOf(name);
    for (size_t face = 0; face < assetnames::cubeFaces.size(); ++face) {
        Bitmap image(glm::uvec2(faceSize, faceSize), nullptr);
        for (int y = 0; y < faceSize; ++y) {
            for (int x = 0; x < faceSize; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / faceSize * 2.0f - 1.0f;
                const float v = (static_cast<float>(y) + 0.5f) / faceSize * 2.0f - 1.0f;
                const glm::vec3 direction = glm::normalize(faceDirection(face, u, v));
                paint::put(image, x, y, name == "sky" ? skyColour(direction, seed, face, x, y) : sunColour(direction));
            }
        }
        tree.writeJpeg(
            "cubemaps/" + std::string(name) + "/" + std::string(assetnames::cubeFaces[face]), image, jpegQuality);
    }
}

// The "pinging" indicator: four bars lit one after another, then all dark.
Bitmap pingingFrame(int frame)
{
    Bitmap image(glm::uvec2(8, 8), nullptr);
    for (int bar = 0; bar < 4; ++bar) {
        const int height = 2 * (bar + 1);
        const bool lit = bar < frame;
        paint::fillRect(image, bar * 2, 8 - height, 1, height, lit ? paint::hexColour(0x60c0f0) : glm::vec3(0.35f),
            lit ? 1.0f : 0.7f);
    }
    return image;
}
} // namespace

void generateSkiesAndAnimations(AssetTree& tree)
{
    for (std::string_view name : assetnames::cubemaps)
        writeCubemap(tree, name);
    constexpr int logoFrames = 30;
    for (int frame = 0; frame < logoFrames; ++frame) {
        const float phase = 2.0f * std::numbers::pi_v<float> * static_cast<float>(frame) / logoFrames;
        tree.writePng("animations/logo/" + std::to_string(frame + 1) + ".png", drawLogo(phase));
    }
    for (int frame = 0; frame < 5; ++frame)
        tree.writePng("animations/pinging/" + std::to_string(frame + 1) + ".png", pingingFrame(frame));
}

} // namespace quarrytide
