#pragma once
// An RGBA image of 8-bit channels in main memory, rows from the top, each pixel the bytes r, g, b
// and a, stored as sRGB. Read from image files of the assets, written as PNG for dumps and maps;
// a plain value that copies its pixels. Also the colour-space helpers its users share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/RGBABytes.h"

namespace quarrytide {

class Bitmap {
public:
    // Pixels copied from data (width * height * 4 bytes), or transparent black when data is null.
    Bitmap(glm::uvec2 size, const uint8_t* data);

    // The most pixels of any image the game loads (a 4096 x 4096 sheet): a larger one is refused
    // before it is decoded.
    static constexpr uint64_t maxPixelsUsed = uint64_t(4096) * 4096;
    // Decodes any image file that the image loader reads, expanded to RGBA. Empty when the file
    // cannot be read or decoded, decodes to no pixels, or holds more than maxPixels (then with a
    // warning, before decoding).
    static std::optional<Bitmap> fromFile(const std::string& path, uint64_t maxPixels = maxPixelsUsed);
    // fromFile, or with a warning the default bitmap; never fails.
    static Bitmap fromFileOrDefault(const std::string& path);
    // 8 x 8 pixels in four 4 x 4 squares: white at the top left and bottom right, magenta in the
    // other two. Stands in for an image that cannot be used.
    static Bitmap makeDefault();

    glm::uvec2 getSize() const { return size; }
    uint8_t* data() { return pixels.data(); }
    const uint8_t* data() const { return pixels.data(); }
    // Positions must lie inside the bitmap.
    RGBABytes getColor(glm::uvec2 position) const;
    void setColor(glm::uvec2 position, RGBABytes color);
    void setColor(glm::uvec2 position, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // The pixel as 0xRRGGBBAA, red in the most significant byte.
    uint32_t getRGBA8(glm::uvec2 position) const;
    // Red, green and blue decoded from sRGB; alpha as stored, all in 0 to 1.
    glm::vec4 getLinearColor(glm::uvec2 position) const;
    // Each component times 255, truncated and clamped to a byte, stored as it is.
    void setSRGBColor(glm::uvec2 position, glm::vec4 color);
    // Red, green and blue encoded to sRGB first; alpha as given.
    void setLinearColor(glm::uvec2 position, glm::vec4 color);

    // Writes an RGBA PNG file; stb_image_write's result, non-zero on success.
    int writeToPNG(const std::string& path) const;

    // Pushes each pixel's hue, saturation and value up or down at random, as far as the red,
    // green and blue of the noise bitmap (tiled over this one) allow. Differs from run to run.
    // Its random engine is shared by all calls: one thread at a time.
    void applyNoiseHSV(const Bitmap& noise);
    // Restarts that engine from the seed, so that a test can draw icons whose noise is the same
    // on every run.
    static void seedNoise(uint32_t seed);

    static glm::vec3 sRGBToLinear(glm::vec3 color);
    static glm::vec3 linearToSRGB(glm::vec3 color);
    // Hue (0 to 1), saturation and value.
    static glm::vec3 rgb2hsv(glm::vec3 color);
    static glm::vec3 hsv2rgb(glm::vec3 color);
    // Each component times 255, truncated and clamped to a byte: x in bits 24 to 31, y in 16 to
    // 23, z in 8 to 15, w in 0 to 7.
    static uint32_t encodeXYZW8(glm::vec4 value);
    static glm::vec4 decodeXYZW8(uint32_t word);

private:
    std::vector<uint8_t> pixels;
    glm::uvec2 size;
};

} // namespace quarrytide
