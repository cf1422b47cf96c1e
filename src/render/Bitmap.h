#pragma once
// An RGBA image of 8-bit channels in main memory, rows from the top, each pixel the bytes r, g, b
// and a. Read from image files of the assets; a plain value that copies its pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/RGBABytes.h"

namespace quarrytide {

class Bitmap {
public:
    // Pixels copied from data (width * height * 4 bytes), or transparent black when data is null.
    Bitmap(glm::uvec2 size, const uint8_t* data);

    // Decodes any image file that the image loader reads, expanded to RGBA. Empty when the file
    // cannot be read or decoded, or decodes to no pixels.
    static std::optional<Bitmap> fromFile(const std::string& path);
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

private:
    std::vector<uint8_t> pixels;
    glm::uvec2 size;
};

}  // namespace quarrytide
