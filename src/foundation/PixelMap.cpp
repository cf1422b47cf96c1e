#include "foundation/PixelMap.h"

#include <algorithm>

#include "foundation/PngWriter.h"

namespace quarrytide {

static_assert(sizeof(PixelMap::Pixel) == 4);

PixelMap::PixelMap(int32_t width, int32_t height, Pixel fill)
    : width(width)
    , height(height)
    , pixels(size_t(width) * size_t(height), fill)
{
}

void PixelMap::fillRect(int32_t x, int32_t y, int32_t w, int32_t h, Pixel pixel)
{
    if (w < 1 || h < 1)
        return;
    // Clipped in 64 bits so that no corner can overflow: a rectangle reaching past the map, such
    // as a chart's mark beyond a short frame, must not write outside the pixels.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + w, width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + h, height);
    for (int64_t row = top; row < bottom; ++row) {
        const auto rowStart = pixels.begin() + row * width;
        std::fill(rowStart + left, rowStart + std::max(left, right), pixel);
    }
}

bool PixelMap::writePNG(std::string path) const
{
    // A pixel's four bytes lie in memory as red, green, blue and alpha.
    return writePng(path, reinterpret_cast<const uint8_t*>(pixels.data()), static_cast<uint32_t>(width),
        static_cast<uint32_t>(height));
}

} // namespace quarrytide
