#include "foundation/PngWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Bitmap.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
struct PngCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    // The pixel's four bytes at (x, y).
    RGBABytes (*pixel)(uint32_t x, uint32_t y);
};

RGBABytes noise(uint32_t x, uint32_t y)
{
    std::minstd_rand random(x * 7919u + y * 104729u + 1u);
    return { static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
        static_cast<uint8_t>(random()) };
}
} // namespace

// Images written and read back by the image loader come back pixel for pixel, alpha included:
// a single pixel, odd sides, rows whose bytes wrap below zero against the row above, and noise that
// leaves the deflate nothing to gain.
TEST(PngWriter, WrittenImagesReadBackPixelForPixel)
{
    const std::vector<PngCase> cases {
        { "one clear pixel", 1, 1,
            [](uint32_t, uint32_t) {
                return RGBABytes { 0, 0, 0, 0 };
            } },
        { "odd sides", 3, 5,
            [](uint32_t x, uint32_t y) {
                return RGBABytes { static_cast<uint8_t>(x * 80), static_cast<uint8_t>(y * 60), 200, 255 };
            } },
        { "rows darker than the row above", 300, 7,
            [](uint32_t x, uint32_t y) {
                return RGBABytes { static_cast<uint8_t>(255 - y * 40), static_cast<uint8_t>(x), 7, 128 };
            } },
        { "noise", 257, 129, noise },
    };
    const TempDir dir;
    for (const PngCase& test : cases) {
        SCOPED_TRACE(test.name);
        Bitmap image(glm::uvec2(test.width, test.height), nullptr);
        for (uint32_t y = 0; y < test.height; ++y)
            for (uint32_t x = 0; x < test.width; ++x)
                image.setColor({ x, y }, test.pixel(x, y));
        const std::string path = (dir.path() / (std::string(test.name) + ".png")).string();
        ASSERT_NE(image.writeToPNG(path), 0);
        const std::optional<Bitmap> read = Bitmap::fromFile(path);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->getSize(), image.getSize());
        EXPECT_TRUE(std::equal(image.data(), image.data() + test.width * test.height * 4, read->data()));
    }
}

// A flat picture, as much of a screen is, deflates to a small part of its pixels.
TEST(PngWriter, AFlatPictureIsSmall)
{
    const std::vector<uint8_t> pixels(1280 * 720 * 4, 90);
    const std::vector<uint8_t> file = encodePng(pixels.data(), 1280, 720);
    ASSERT_FALSE(file.empty());
    EXPECT_LT(file.size(), pixels.size() / 100);
}

// No pixels is no image; a folder that is not there is a failure with the system's reason.
TEST(PngWriter, AnEmptyImageOrAMissingFolderIsAFailure)
{
    const uint8_t pixel[4] = { 1, 2, 3, 4 };
    EXPECT_TRUE(encodePng(pixel, 0, 1).empty());
    EXPECT_TRUE(encodePng(pixel, 1, 0).empty());
    const TempDir dir;
    errno = 0;
    EXPECT_FALSE(writePng((dir.path() / "missing" / "image.png").string(), pixel, 1, 1));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(writePng((dir.path() / "empty.png").string(), pixel, 0, 0));
}

} // namespace quarrytide
