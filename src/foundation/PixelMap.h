#pragma once
// A small RGBA image in memory, for charts of frame timelines; it can be written as a PNG file.

#include <cstdint>
#include <string>
#include <vector>

namespace quarrytide {

class PixelMap {
public:
    // 8 bits per channel, red in the lowest byte and alpha in the highest: in memory the bytes
    // are red, green, blue, alpha, so 0xFF0000FF is opaque red.
    using Pixel = uint32_t;

    PixelMap(int32_t width, int32_t height, Pixel fill);

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    Pixel& at(int32_t x, int32_t y) { return pixels[size_t(x) + size_t(y) * size_t(width)]; }
    Pixel at(int32_t x, int32_t y) const { return pixels[size_t(x) + size_t(y) * size_t(width)]; }

    // Sets every pixel of columns x to x + w - 1 and rows y to y + h - 1. Parts of the rectangle
    // outside the map are left out.
    void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, Pixel pixel);
    // Writes an 8-bit RGBA PNG; false when the file could not be written.
    bool writePNG(std::string path) const;

private:
    int32_t width;
    int32_t height;
    std::vector<Pixel> pixels;
};

} // namespace quarrytide
