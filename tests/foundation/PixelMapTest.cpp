/*
 * Draws into small pixel maps and compares them as text pictures, then writes maps as PNG files
 * and decodes them with stb_image to check size and bytes. Pixels are 32-bit values with red in
 * the lowest byte and alpha in the highest, which on a little-endian machine is the RGBA byte
 * order of the file. Rectangles are clipped to the map, and a failed write is reported by the
 * return value.
 */
#include "foundation/PixelMap.h"

#include <stb/stb_image.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace quarrytide {

namespace {
constexpr PixelMap::Pixel red = 0xFF0000FF;
constexpr PixelMap::Pixel black = 0xFF000000;
// Red and green at full strength with full alpha, distinct from the black background that the
// pictures show as dots.
constexpr PixelMap::Pixel mark = 0xFF00FFFF;

// The map as rows of '#' (the mark colour) and '.' (anything else).
std::vector<std::string> picture(const PixelMap& map)
{
    std::vector<std::string> rows;
    for (int y = 0; y < map.getHeight(); ++y) {
        std::string row;
        for (int x = 0; x < map.getWidth(); ++x)
            row += map.at(x, y) == mark ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// A file that fails to load leaves the bytes empty, so the comparisons fail instead of reading a
// null pointer.
struct LoadedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;
};

LoadedImage loadPNG(const std::filesystem::path& path)
{
    LoadedImage image;
    int channels = 0;
    // The decoder's buffer must go back through stbi_image_free, so that is the deleter. The final
    // 4 asks for four channels whatever the file holds, which is why the copy below multiplies by
    // 4.
    std::unique_ptr<unsigned char, void (*)(void*)> data(
        stbi_load(path.c_str(), &image.width, &image.height, &channels, 4), stbi_image_free);
    if (data)
        image.bytes.assign(data.get(), data.get() + size_t(image.width) * size_t(image.height) * 4);
    return image;
}
} // namespace

TEST(PixelMap, FillRectSetsExactlyItsRectangle)
{
    struct Case {
        int x, y, w, h;
        std::vector<std::string> expected;
    };
    // Each case is x, y, width, height on a 4 x 3 map. For 2, -5, 100, 6 the rows run from -5 to
    // 0, so only columns 2 and 3 of row 0 are filled. The extreme values check the clipping:
    // INT32_MAX + INT32_MAX does not fit an int, and INT32_MIN + INT32_MAX is -1, still left of
    // the map.
    const Case cases[] = {
        { 1, 1, 2, 1, { "....", ".##.", "...." } },
        { 0, 0, 4, 3, { "####", "####", "####" } },
        { 3, 0, 1, 3, { "...#", "...#", "...#" } },
        { 1, 1, 0, 2, { "....", "....", "...." } },
        { 1, 1, 2, 0, { "....", "....", "...." } },
        { 1, 1, -2, 1, { "....", "....", "...." } },
        // Reaching past the map: only the part inside is filled.
        { -1, 2, 3, 5, { "....", "....", "##.." } },
        { 2, -5, 100, 6, { "..##", "....", "...." } },
        { 5, 0, 1, 3, { "....", "....", "...." } },
        { INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, { "....", "....", "...." } },
        { INT32_MIN, 1, INT32_MAX, 1, { "....", "....", "...." } },
    };
    for (const Case& test : cases) {
        PixelMap map(4, 3, black);
        map.fillRect(test.x, test.y, test.w, test.h, mark);
        EXPECT_EQ(picture(map), test.expected) << test.x << ", " << test.y << ", " << test.w << ", " << test.h;
    }
}

TEST(PixelMap, AtAddressesRowByRow)
{
    PixelMap map(3, 2, black);
    // On a map three wide, (2, 0) and (0, 1) are neighbours in memory, at indices 2 and 3. Unequal
    // sides make a mix-up of width and height visible.
    map.at(2, 0) = mark;
    map.at(0, 1) = mark;
    EXPECT_EQ(picture(map), (std::vector<std::string> { "..#", "#.." }));
}

TEST(PixelMap, WritesAnRgbaPngThatReadsBack)
{
    TempDir dir;
    PixelMap redPair(2, 1, red);
    ASSERT_TRUE(redPair.writePNG((dir / "red.png").string()));
    const LoadedImage loadedRed = loadPNG(dir / "red.png");
    EXPECT_EQ(loadedRed.width, 2);
    EXPECT_EQ(loadedRed.height, 1);
    EXPECT_EQ(loadedRed.bytes, (std::vector<unsigned char> { 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF }));

    PixelMap map(2, 2, 0x00000000);
    // Four different bytes reveal any swap of channels: 0x80336699 must read back as 99 66 33 80,
    // with the colours not scaled by the half-strength alpha.
    map.at(1, 0) = 0x80336699;
    map.at(0, 1) = 0xFF0C7FB2;
    ASSERT_TRUE(map.writePNG((dir / "chart.png").string()));
    const LoadedImage loaded = loadPNG(dir / "chart.png");
    EXPECT_EQ(loaded.width, 2);
    EXPECT_EQ(loaded.height, 2);
    EXPECT_EQ(loaded.bytes,
        (std::vector<unsigned char> { 0, 0, 0, 0, 0x99, 0x66, 0x33, 0x80, 0xB2, 0x7F, 0x0C, 0xFF, 0, 0, 0, 0 }));
}

TEST(PixelMap, WritePngReportsAFileThatCannotBeWritten)
{
    TempDir dir;
    PixelMap map(2, 1, red);
    // The parent directory does not exist, and writePNG does not create it.
    EXPECT_FALSE(map.writePNG((dir / "missing" / "chart.png").string()));
}

} // namespace quarrytide
