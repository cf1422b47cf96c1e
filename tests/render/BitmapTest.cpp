/*
 * These tests check how a bitmap gets its pixels: from a caller's buffer, from the built-in
 * default, or from an image file. The file tests write small PNGs into a temporary directory with
 * writePng, then load them back and compare size and RGBA values. An unusable file gives an empty
 * optional from fromFile, while fromFileOrDefault turns the same failure into one warning and the
 * default bitmap.
 */
#include "render/Bitmap.h"

#include <stb/stb_image_write.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
constexpr RGBABytes white { 255, 255, 255, 255 };
constexpr RGBABytes magenta { 255, 0, 255, 255 };

// The stride of width * channels means the rows in bytes are packed with no padding, so bytes must
// hold width * height * channels values. A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void writePng(const std::filesystem::path& path, int width, int height, int channels, const std::vector<uint8_t>& bytes)
{
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, channels, bytes.data(), width * channels), 0);
}
} // namespace

TEST(Bitmap, NullDataGivesTransparentBlackAndDataIsCopied)
{
    const Bitmap empty(glm::uvec2(2, 1), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(empty.data(), empty.data() + 8), std::vector<uint8_t>(8, 0));

    const uint8_t pixels[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    Bitmap copied(glm::uvec2(1, 2), pixels);
    // A different address alone doesn't prove a copy of the contents, so the pixel at (0, 1) is
    // read too: in a bitmap one pixel wide, the second row starts at byte 4.
    EXPECT_NE(copied.data(), pixels);
    EXPECT_EQ(copied.getColor(glm::uvec2(0, 1)), (RGBABytes { 5, 6, 7, 8 }));
    copied.setColor(glm::uvec2(0, 0), RGBABytes { 9, 10, 11, 12 });
    EXPECT_EQ(
        std::vector<uint8_t>(copied.data(), copied.data() + 8), (std::vector<uint8_t> { 9, 10, 11, 12, 5, 6, 7, 8 }));
}

TEST(Bitmap, DefaultIsWhiteAndMagentaQuarters)
{
    const Bitmap bitmap = Bitmap::makeDefault();
    ASSERT_EQ(bitmap.getSize(), glm::uvec2(8, 8));
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // The quarters meet at 4, so (5, 6) is white and (4, 0) is magenta.
            const bool whiteQuarter = (x < 4 && y < 4) || (x >= 4 && y >= 4);
            EXPECT_EQ(bitmap.getColor(glm::uvec2(x, y)), whiteQuarter ? white : magenta) << x << "," << y;
        }
    }
}

TEST(Bitmap, FilesWithoutAlphaDecodeToOpaqueRgba)
{
    TempDir directory;
    writePng(directory / "rgb.png", 2, 1, 3, { 10, 20, 30, 40, 50, 60 });
    writePng(directory / "grey.png", 1, 1, 1, { 77 });

    const std::optional<Bitmap> rgb = Bitmap::fromFile((directory / "rgb.png").string());
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->getSize(), glm::uvec2(2, 1));
    EXPECT_EQ(rgb->getColor(glm::uvec2(0, 0)), (RGBABytes { 10, 20, 30, 255 }));
    EXPECT_EQ(rgb->getColor(glm::uvec2(1, 0)), (RGBABytes { 40, 50, 60, 255 }));

    const std::optional<Bitmap> grey = Bitmap::fromFile((directory / "grey.png").string());
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->getColor(glm::uvec2(0, 0)), (RGBABytes { 77, 77, 77, 255 }));
}

TEST(Bitmap, UnreadableFilesGiveNothing)
{
    TempDir directory;
    writePng(directory / "whole.png", 4, 4, 4, std::vector<uint8_t>(64, 200));
    const std::string whole = readWholeFile(directory / "whole.png");
    // Half the file still starts with the PNG signature, so it is recognised as a PNG and fails
    // later than the garbage file does.
    writeWholeFile(directory / "truncated.png", whole.substr(0, whole.size() / 2));
    writeWholeFile(directory / "garbage.png", "not an image at all");
    writeWholeFile(directory / "empty.png", "");

    for (const char* name : { "missing.png", "truncated.png", "garbage.png", "empty.png" })
        EXPECT_FALSE(Bitmap::fromFile((directory / name).string())) << name;
    EXPECT_FALSE(Bitmap::fromFile(directory.path().string())) << "a directory";
}

TEST(Bitmap, FromFileOrDefaultWarnsAndFallsBack)
{
    TempDir directory;
    const std::string path = (directory / "missing.png").string();
    CaptureStdout capture;
    const Bitmap bitmap = Bitmap::fromFileOrDefault(path);
    // The capture has to start before the load. Masking the time lets the whole output be compared
    // exactly, which also rules out a second log line.
    EXPECT_EQ(maskLogTimes(capture.finish()),
        "[Quarrytide] [TIME] [WARN] Bitmap::fromFileOrDefault: Failed to load '" + path
            + "' - the default bitmap will be used.\n");
    ASSERT_EQ(bitmap.getSize(), glm::uvec2(8, 8));
    EXPECT_EQ(bitmap.getColor(glm::uvec2(0, 0)), white);
    EXPECT_EQ(bitmap.getColor(glm::uvec2(4, 0)), magenta);
}

TEST(Bitmap, FromFileOrDefaultKeepsAReadableFileQuietly)
{
    TempDir directory;
    writePng(directory / "one.png", 1, 1, 4, { 1, 2, 3, 4 });
    CaptureStdout capture;
    const Bitmap bitmap = Bitmap::fromFileOrDefault((directory / "one.png").string());
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(bitmap.getSize(), glm::uvec2(1, 1));
    EXPECT_EQ(bitmap.getColor(glm::uvec2(0, 0)), (RGBABytes { 1, 2, 3, 4 }));
}

}  // namespace quarrytide
