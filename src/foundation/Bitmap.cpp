#include "foundation/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <zlib.h>

#include <glm/common.hpp>
#include <stb/stb_image.h>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/PngWriter.h"
#include "foundation/Utilities.h"
#include "foundation/ZlibInflater.h"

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

namespace {
// The image files a session reads are its assets: icons, textures, sheets, none of them near these
// sizes. Anything larger is refused before it is decoded, so a small file cannot make the decoder
// allocate gigabytes from the size its header claims.
constexpr uint64_t maxImageSide = 16384;
// The largest file read for a pixel limit: an image at that limit, 4 bytes a pixel, stored without
// compression.
constexpr uint64_t maxImageFileSize(uint64_t maxPixels) { return maxPixels * 4 + (uint64_t(1) << 20); }

uint32_t bigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The bytes a PNG's image data inflates to: a filter byte and the packed samples of each row, for
// the whole image or for each of the seven passes of an interlaced one.
uint64_t pngRawSize(uint64_t width, uint64_t height, uint64_t bitsPerPixel, bool interlaced)
{
    const auto rows = [&](uint64_t passWidth, uint64_t passHeight) {
        return passWidth == 0 ? 0 : passHeight * (1 + (passWidth * bitsPerPixel + 7) / 8);
    };
    if (!interlaced)
        return rows(width, height);
    static constexpr uint64_t start[7][2] = { { 0, 0 }, { 4, 0 }, { 0, 4 }, { 2, 0 }, { 0, 2 }, { 1, 0 }, { 0, 1 } };
    static constexpr uint64_t step[7][2] = { { 8, 8 }, { 8, 8 }, { 4, 8 }, { 4, 4 }, { 2, 4 }, { 2, 2 }, { 1, 2 } };
    uint64_t size = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const uint64_t passWidth
            = width > start[pass][0] ? (width - start[pass][0] + step[pass][0] - 1) / step[pass][0] : 0;
        const uint64_t passHeight
            = height > start[pass][1] ? (height - start[pass][1] + step[pass][1] - 1) / step[pass][1] : 0;
        size += rows(passWidth, passHeight);
    }
    return size;
}

// Inflates a PNG's image data without keeping it, as far as one byte past what its header's size
// allows: the decoder would inflate a stream of any length into memory before it looked at the
// size. Empty when the data keeps within it.
std::string checkPngData(const std::vector<uint8_t>& bytes, uint64_t maxPixels)
{
    constexpr size_t signatureSize = 8;
    // The header chunk: its length and type, then width, height, bit depth, colour type,
    // compression, filter and interlace method.
    if (bytes.size() < signatureSize + 8 + 13 || std::memcmp(bytes.data() + signatureSize + 4, "IHDR", 4) != 0)
        return "its PNG header is missing";
    const uint8_t* header = bytes.data() + signatureSize + 8;
    const uint64_t width = bigEndian32(header);
    const uint64_t height = bigEndian32(header + 4);
    const uint64_t bitDepth = header[8];
    const uint8_t colourType = header[9];
    const uint64_t channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 3 ? 1 : colourType == 4 ? 2 : 4;
    if (width > maxImageSide || height > maxImageSide || width * height > maxPixels)
        return formatString("its size of $+ x $+ pixels is larger than any image used", width, height);
    const uint64_t rawSize = pngRawSize(width, height, channels * std::min<uint64_t>(bitDepth, 16), header[12] != 0);

    ZlibInflater inflater;
    if (!inflater.ready)
        return "it cannot be inflated";
    z_stream& stream = inflater.stream;
    uint8_t output[1 << 16];
    uint64_t produced = 0;
    std::string error;
    int status = Z_OK;
    for (size_t chunk = signatureSize; error.empty() && status != Z_STREAM_END && chunk + 12 <= bytes.size();) {
        const uint64_t length = bigEndian32(bytes.data() + chunk);
        if (length > bytes.size() - chunk - 12)
            break;
        const bool imageData = std::memcmp(bytes.data() + chunk + 4, "IDAT", 4) == 0;
        chunk += 12 + length;
        if (!imageData || length == 0)
            continue;
        stream.next_in = const_cast<Bytef*>(bytes.data() + chunk - 4 - length);
        stream.avail_in = static_cast<uInt>(length);
        do {
            stream.next_out = output;
            stream.avail_out = sizeof output;
            status = inflate(&stream, Z_NO_FLUSH);
            produced += sizeof output - stream.avail_out;
            if (produced > rawSize)
                error = formatString("its image data inflates to more than the $+ bytes of its size", rawSize);
        } while (error.empty() && status == Z_OK && (stream.avail_in != 0 || stream.avail_out == 0));
        // No progress without more input: the stream goes on in the next chunk.
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    // A damaged stream is left to the decoder, which refuses it with its own checks.
    return error;
}

// Why the bytes of an image file are not decoded; empty when they may be. Bytes the decoder
// cannot read at all are left to it.
std::string checkImageBytes(const std::vector<uint8_t>& bytes, uint64_t maxPixels)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels))
        return {};
    if (uint64_t(width) > maxImageSide || uint64_t(height) > maxImageSide
        || uint64_t(width) * uint64_t(height) > maxPixels)
        return formatString("its size of $+ x $+ pixels is larger than any image used", width, height);
    static constexpr uint8_t pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (bytes.size() >= sizeof pngSignature && std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0)
        return checkPngData(bytes, maxPixels);
    return {};
}
} // namespace

std::optional<Bitmap> Bitmap::fromFile(const std::string& path, uint64_t maxPixels)
{
    std::vector<uint8_t> bytes;
    std::string refusal;
    switch (readFileWithin(path, maxImageFileSize(maxPixels), bytes)) {
    case FileReadResult::Ok:
        refusal = checkImageBytes(bytes, maxPixels);
        break;
    case FileReadResult::TooLarge:
        refusal = formatString("it is larger than $+ bytes", maxImageFileSize(maxPixels));
        break;
    case FileReadResult::NotRegular:
        refusal = formatString("it $+", notRegularFileText);
        break;
    case FileReadResult::Failed:
        // A missing file is no surprise: callers try optional images.
        return std::nullopt;
    }
    if (!refusal.empty()) {
        Log::warn(formatString("The image '$+' is not used: $+.", escapeOutsideText(path), refusal));
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channelsInFile = 0;
    stbi_uc* decoded
        = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channelsInFile, 4);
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

int Bitmap::writeToPNG(const std::string& path) const { return writePng(path, pixels.data(), size.x, size.y) ? 1 : 0; }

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
