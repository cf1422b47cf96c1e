#include "foundation/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <glm/common.hpp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
size_t byteCount(glm::uvec2 size) { return static_cast<size_t>(size.x) * size.y * 4; }

size_t byteOffset(glm::uvec2 size, glm::uvec2 position)
{
    return (static_cast<size_t>(position.y) * size.x + position.x) * 4;
}

// Times 255, truncated towards zero and clamped to a byte (not rounded).
uint8_t byteFromUnit(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

float sRGBToLinear(float value)
{
    if (value < 0.04045f)
        return value / 12.92f;
    return std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float linearToSRGB(float value)
{
    if (value <= 0.0031308f)
        return 12.92f * value;
    return 1.055f * std::pow(value, 0.41666666f) - 0.055f;
}
} // namespace

Bitmap::Bitmap(glm::uvec2 size, const uint8_t* data)
    : pixels(byteCount(size))
    , size(size)
{
    if (data)
        std::memcpy(pixels.data(), data, pixels.size());
}

std::optional<Bitmap> Bitmap::fromFile(const std::string& path)
{
    int width = 0;
    int height = 0;
    int channelsInFile = 0;
    stbi_uc* decoded = stbi_load(path.c_str(), &width, &height, &channelsInFile, 4);
    if (!decoded)
        return std::nullopt;
    std::optional<Bitmap> bitmap;
    // A file that claims no pixels is as unusable as one that does not decode.
    if (width > 0 && height > 0)
        bitmap.emplace(glm::uvec2(width, height), decoded);
    stbi_image_free(decoded);
    return bitmap;
}

Bitmap Bitmap::fromFileOrDefault(const std::string& path)
{
    std::optional<Bitmap> bitmap = fromFile(path);
    if (bitmap)
        return std::move(*bitmap);
    Log::warn(formatString(
        "Bitmap::fromFileOrDefault: Failed to load '$+' - the default bitmap will be used.", escapeOutsideText(path)));
    return makeDefault();
}

Bitmap Bitmap::makeDefault()
{
    constexpr RGBABytes white { 255, 255, 255, 255 };
    constexpr RGBABytes magenta { 255, 0, 255, 255 };
    Bitmap bitmap(glm::uvec2(8, 8), nullptr);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            bitmap.setColor(glm::uvec2(x, y), (x < 4) == (y < 4) ? white : magenta);
    }
    return bitmap;
}

RGBABytes Bitmap::getColor(glm::uvec2 position) const
{
    const uint8_t* pixel = pixels.data() + byteOffset(size, position);
    return RGBABytes { pixel[0], pixel[1], pixel[2], pixel[3] };
}

void Bitmap::setColor(glm::uvec2 position, RGBABytes color)
{
    uint8_t* pixel = pixels.data() + byteOffset(size, position);
    pixel[0] = color.r;
    pixel[1] = color.g;
    pixel[2] = color.b;
    pixel[3] = color.a;
}

void Bitmap::setColor(glm::uvec2 position, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    setColor(position, RGBABytes { r, g, b, a });
}

uint32_t Bitmap::getRGBA8(glm::uvec2 position) const
{
    const RGBABytes color = getColor(position);
    return uint32_t(color.r) << 24 | uint32_t(color.g) << 16 | uint32_t(color.b) << 8 | uint32_t(color.a);
}

glm::vec4 Bitmap::getLinearColor(glm::uvec2 position) const
{
    const RGBABytes color = getColor(position);
    const glm::vec3 linear = sRGBToLinear(glm::vec3(color.r, color.g, color.b) / 255.0f);
    return glm::vec4(linear, color.a / 255.0f);
}

void Bitmap::setSRGBColor(glm::uvec2 position, glm::vec4 color)
{
    setColor(position, byteFromUnit(color.r), byteFromUnit(color.g), byteFromUnit(color.b), byteFromUnit(color.a));
}

void Bitmap::setLinearColor(glm::uvec2 position, glm::vec4 color)
{
    setSRGBColor(position, glm::vec4(linearToSRGB(glm::vec3(color)), color.a));
}

int Bitmap::writeToPNG(const std::string& path) const
{
    const int width = static_cast<int>(size.x);
    return stbi_write_png(path.c_str(), width, static_cast<int>(size.y), 4, pixels.data(), width * 4);
}

namespace {
// The engine of applyNoiseHSV, made on first use and kept: one seed per process, so the noise
// differs from run to run.
std::mt19937& noiseEngine()
{
    static std::random_device device;
    static std::mt19937 engine(device());
    return engine;
}
} // namespace

void Bitmap::seedNoise(uint32_t seed) { noiseEngine().seed(seed); }

void Bitmap::applyNoiseHSV(const Bitmap& noise)
{
    std::mt19937& engine = noiseEngine();
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    const glm::uvec2 noiseSize = noise.getSize();
    for (uint32_t y = 0; y < size.y; ++y) {
        for (uint32_t x = 0; x < size.x; ++x) {
            const glm::uvec2 position(x, y);
            const glm::vec4 color = getLinearColor(position);
            glm::vec3 hsv = rgb2hsv(glm::vec3(color));
            const float hueShift = distribution(engine);
            const float saturationShift = distribution(engine);
            const float valueShift = distribution(engine);
            const RGBABytes reach = noise.getColor(glm::uvec2(x % noiseSize.x, y % noiseSize.y));
            hsv.x += reach.r / 255.0f * hueShift;
            hsv.y += reach.g / 255.0f * saturationShift;
            hsv.z += reach.b / 255.0f * valueShift;
            setLinearColor(position, glm::vec4(hsv2rgb(hsv), color.a));
        }
    }
}

glm::vec3 Bitmap::sRGBToLinear(glm::vec3 color)
{
    return glm::vec3(
        quarrytide::sRGBToLinear(color.r), quarrytide::sRGBToLinear(color.g), quarrytide::sRGBToLinear(color.b));
}

glm::vec3 Bitmap::linearToSRGB(glm::vec3 color)
{
    return glm::vec3(
        quarrytide::linearToSRGB(color.r), quarrytide::linearToSRGB(color.g), quarrytide::linearToSRGB(color.b));
}

glm::vec3 Bitmap::rgb2hsv(glm::vec3 color)
{
    const glm::vec4 k(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
    const glm::vec4 p
        = color.g < color.b ? glm::vec4(color.b, color.g, k.w, k.z) : glm::vec4(color.g, color.b, k.x, k.y);
    const glm::vec4 q = color.r < p.x ? glm::vec4(p.x, p.y, p.w, color.r) : glm::vec4(color.r, p.y, p.z, p.x);
    const float d = q.x - std::min(q.w, q.y);
    // The small terms keep grey and black from dividing by zero.
    const float hue = static_cast<float>(std::abs(q.z + (q.w - q.y) / (6.0 * d + 1.0e-10)));
    return glm::vec3(hue, d / (q.x + 1.0e-10f), q.x);
}

glm::vec3 Bitmap::hsv2rgb(glm::vec3 color)
{
    const glm::vec4 k(1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 3.0f);
    const glm::vec3 p = glm::abs(glm::fract(glm::vec3(color.x) + glm::vec3(k)) * 6.0f - glm::vec3(k.w));
    return color.z * glm::mix(glm::vec3(k.x), glm::clamp(p - glm::vec3(k.x), 0.0f, 1.0f), color.y);
}

uint32_t Bitmap::encodeXYZW8(glm::vec4 value)
{
    return uint32_t(byteFromUnit(value.x)) << 24 | uint32_t(byteFromUnit(value.y)) << 16
        | uint32_t(byteFromUnit(value.z)) << 8 | uint32_t(byteFromUnit(value.w));
}

glm::vec4 Bitmap::decodeXYZW8(uint32_t word)
{
    return glm::vec4(word >> 24 & 255, word >> 16 & 255, word >> 8 & 255, word & 255) / 255.0f;
}

} // namespace quarrytide
