/*
 * Holds decoded pictures as one tightly packed byte vector, four bytes to a pixel and row after
 * row. Files go through stb_image into a copy the bitmap owns, and a failed load can fall back to
 * a generated checker pattern.
 */
#include "render/Bitmap.h"

#include <cstring>

#include <stb/stb_image.h>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
// Widening before multiplying keeps large sizes from wrapping: 40000 x 40000 pixels need
// 6,400,000,000 bytes, more than 32 bits hold.
size_t byteCount(glm::uvec2 size) { return static_cast<size_t>(size.x) * size.y * 4; }

// In a bitmap 8 pixels wide, position (3, 2) gives (2 * 8 + 3) * 4 = 76. Nothing checks the
// position here.
size_t byteOffset(glm::uvec2 size, glm::uvec2 position)
{
    return (static_cast<size_t>(position.y) * size.x + position.x) * 4;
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
    // The final 4 makes stb_image return four channels whatever the file has, which is the layout
    // the constructor copies.
    stbi_uc* decoded = stbi_load(path.c_str(), &width, &height, &channelsInFile, 4);
    if (!decoded)
        return std::nullopt;
    std::optional<Bitmap> bitmap;
    // A file that claims no pixels is as unusable as one that does not decode.
    if (width > 0 && height > 0)
        bitmap.emplace(glm::uvec2(width, height), decoded);
    // The constructor has copied the pixels by now, and this line is reached for an empty size
    // too.
    stbi_image_free(decoded);
    return bitmap;
}

Bitmap Bitmap::fromFileOrDefault(const std::string& path)
{
    std::optional<Bitmap> bitmap = fromFile(path);
    if (bitmap)
        return std::move(*bitmap);
    Log::warn(formatString("Bitmap::fromFileOrDefault: Failed to load '$+' - the default bitmap will be used.", escapeOutsideText(path)));
    return makeDefault();
}

Bitmap Bitmap::makeDefault()
{
    constexpr RGBABytes white { 255, 255, 255, 255 };
    constexpr RGBABytes magenta { 255, 0, 255, 255 };
    Bitmap bitmap(glm::uvec2(8, 8), nullptr);
    for (uint32_t y = 0; y < 8; ++y) {
        // Equal halves give white: (1, 1) and (5, 6) are white, (5, 1) is magenta.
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

}  // namespace quarrytide
