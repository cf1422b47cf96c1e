/*
 * Checks an image of four bytes per pixel: its storage, its file loading and writing, its colour
 * conversions and its noise filter. Files are made in a temporary directory, either by an image
 * writer or byte by byte, where a test needs a header and image data that a normal writer would
 * not produce. They are then loaded through the call that returns nothing on failure or the one
 * that falls back to a default image. Log output is captured around the load, because the
 * warnings, or their absence, are part of what is checked.
 */
#include "foundation/Bitmap.h"

#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/HostileFiles.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
constexpr RGBABytes white { 255, 255, 255, 255 };
constexpr RGBABytes magenta { 255, 0, 255, 255 };

void writePng(const std::filesystem::path& path, int width, int height, int channels, const std::vector<uint8_t>& bytes)
{
    // The last argument is the length of a row in bytes: rows follow one another without padding.
    // A failure here ends only this helper, and the calling test goes on.
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, channels, bytes.data(), width * channels), 0);
}
} // namespace

TEST(Bitmap, NullDataGivesTransparentBlackAndDataIsCopied)
{
    // Two pixels of four bytes each make the 8 bytes compared below.
    const Bitmap empty(glm::uvec2(2, 1), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(empty.data(), empty.data() + 8), std::vector<uint8_t>(8, 0));

    const uint8_t pixels[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    Bitmap copied(glm::uvec2(1, 2), pixels);
    EXPECT_NE(copied.data(), pixels);
    // Rows are stored one after another, so in an image one pixel wide (0, 1) is the second group
    // of four bytes.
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
            const bool whiteQuarter = (x < 4 && y < 4) || (x >= 4 && y >= 4);
            EXPECT_EQ(bitmap.getColor(glm::uvec2(x, y)), whiteQuarter ? white : magenta) << x << "," << y;
        }
    }
}

// A file with fewer channels is widened to four: a missing alpha becomes 255, and a single grey
// value is repeated in red, green and blue.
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
    // Keeps a valid signature and start but loses the rest, so the failure has to be noticed after
    // decoding has begun.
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
    // Compares the whole captured text, so a second message would fail the test as well. Only the
    // time varies, and it is masked.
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

// Channels are clamped to 0 to 1, multiplied by 255 and cut, not rounded. So 0.5 gives 127.5 and
// is stored as 127, 0.999 gives 254.745 and is stored as 254, and NaN is stored as 0.
TEST(Bitmap, PackedWordsAndByteStoresTruncate)
{
    // The first component goes into the highest byte: 1.0 is FF, 0.5 is 7F, -0.2 is clamped to 00
    // and 2.0 to FF.
    const uint32_t word = Bitmap::encodeXYZW8(glm::vec4(1.0f, 0.5f, -0.2f, 2.0f));
    EXPECT_EQ(word, 0xFF7F00FFu);
    EXPECT_EQ(Bitmap::decodeXYZW8(word), glm::vec4(1.0f, 127.0f / 255.0f, 0.0f, 1.0f));

    Bitmap bitmap(glm::uvec2(2, 2), nullptr);
    bitmap.setSRGBColor(glm::uvec2(1, 0), glm::vec4(0.999f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(bitmap.getColor(glm::uvec2(1, 0)), (RGBABytes { 254, 127, 0, 255 }));
    bitmap.setSRGBColor(glm::uvec2(0, 1), glm::vec4(-3.0f, 7.0f, std::nanf(""), 0.0f));
    EXPECT_EQ(bitmap.getColor(glm::uvec2(0, 1)), (RGBABytes { 0, 255, 0, 0 }));

    bitmap.setColor(glm::uvec2(1, 1), 1, 2, 3, 4);
    EXPECT_EQ(bitmap.getRGBA8(glm::uvec2(1, 1)), 0x01020304u);
    // Row 1, column 1 of an image two pixels wide is pixel 3, which starts at byte 12. In memory
    // red comes first, whatever the byte order of the packed word.
    const uint8_t* pixel = bitmap.data() + (1 * 2 + 1) * 4;
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t> { 1, 2, 3, 4 }));
}

TEST(Bitmap, ColorSpaceHelpers)
{
    EXPECT_NEAR(Bitmap::linearToSRGB(Bitmap::sRGBToLinear(glm::vec3(0.5f))).x, 0.5f, 1e-6f);
    // Either side of the linear segment's end.
    EXPECT_FLOAT_EQ(Bitmap::sRGBToLinear(glm::vec3(0.04f)).x, 0.04f / 12.92f);
    // Above the linear segment the power curve applies.
    EXPECT_FLOAT_EQ(Bitmap::sRGBToLinear(glm::vec3(0.05f)).x, std::pow((0.05f + 0.055f) / 1.055f, 2.4f));

    const glm::vec3 red = Bitmap::rgb2hsv(glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(red.x, 0.0f, 1e-6f);
    EXPECT_NEAR(red.y, 1.0f, 1e-6f);
    EXPECT_NEAR(red.z, 1.0f, 1e-6f);
    // Hue runs from 0 to 1 for the full circle, so green lies at one third.
    const glm::vec3 green = Bitmap::hsv2rgb(glm::vec3(1.0f / 3.0f, 1.0f, 1.0f));
    EXPECT_NEAR(green.r, 0.0f, 1e-6f);
    EXPECT_NEAR(green.g, 1.0f, 1e-6f);
    EXPECT_NEAR(green.b, 0.0f, 1e-6f);
    const glm::vec3 colour(0.2f, 0.7f, 0.4f);
    const glm::vec3 back = Bitmap::hsv2rgb(Bitmap::rgb2hsv(colour));
    EXPECT_NEAR(back.r, colour.r, 1e-5f);
    EXPECT_NEAR(back.g, colour.g, 1e-5f);
    EXPECT_NEAR(back.b, colour.b, 1e-5f);
}

TEST(Bitmap, WrittenPngReadsBackEqual)
{
    TempDir directory;
    // 5 x 3 pixels are the 60 bytes compared below. Width and height differ, and so do the pixels,
    // so swapped axes or rows would be noticed. Alpha varies too, which shows that it is written.
    Bitmap bitmap(glm::uvec2(5, 3), nullptr);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x)
            bitmap.setColor(glm::uvec2(x, y), uint8_t(x * 50), uint8_t(y * 100), uint8_t(x + y), uint8_t(255 - x));
    }
    const std::string path = (directory / "round.png").string();
    EXPECT_NE(bitmap.writeToPNG(path), 0);
    const std::optional<Bitmap> read = Bitmap::fromFile(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->getSize(), bitmap.getSize());
    EXPECT_EQ(
        std::vector<uint8_t>(read->data(), read->data() + 60), std::vector<uint8_t>(bitmap.data(), bitmap.data() + 60));
    // The parent directory does not exist, so the file cannot be created, and the result is 0.
    EXPECT_EQ(bitmap.writeToPNG((directory / "missing" / "x.png").string()), 0);
}

// Black noise must leave the picture as it was, apart from rounding, and white noise must change
// it. Alpha is not touched by the black noise.
TEST(Bitmap, BlackNoiseKeepsColoursAndColouredNoiseMovesThem)
{
    Bitmap bitmap(glm::uvec2(4, 4), nullptr);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x)
            bitmap.setColor(glm::uvec2(x, y), uint8_t(40 + 50 * x), uint8_t(200 - 40 * y), 90, uint8_t(100 + x));
    }
    const Bitmap original = bitmap;
    // Deliberately smaller than the 4 x 4 bitmap and of another shape: the noise does not have to
    // match the size of the image it is applied to.
    const Bitmap black(glm::uvec2(3, 1), nullptr);
    bitmap.applyNoiseHSV(black);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            const RGBABytes before = original.getColor(glm::uvec2(x, y));
            const RGBABytes after = bitmap.getColor(glm::uvec2(x, y));
            // The sRGB round trip and the truncation when storing cost at most one step.
            EXPECT_LE(std::abs(before.r - after.r), 1);
            EXPECT_LE(std::abs(before.g - after.g), 1);
            EXPECT_LE(std::abs(before.b - after.b), 1);
            EXPECT_EQ(before.a, after.a);
        }
    }

    Bitmap white(glm::uvec2(1, 1), nullptr);
    white.setColor(glm::uvec2(0, 0), 255, 255, 255, 255);
    Bitmap moved = original;
    moved.applyNoiseHSV(white);
    EXPECT_NE(std::vector<uint8_t>(moved.data(), moved.data() + 64),
        std::vector<uint8_t>(original.data(), original.data() + 64));
}

namespace {
// Writes one PNG chunk: length, type, data and checksum, with the numbers in big-endian order. The
// length counts the data alone, while the checksum covers the type and the data, so both are
// joined in body first.
void appendChunk(std::string& png, const char* type, const std::vector<uint8_t>& data)
{
    const auto bigEndian = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<char>(value >> shift));
    };
    bigEndian(static_cast<uint32_t>(data.size()));
    std::string body(type);
    body.append(data.begin(), data.end());
    png += body;
    bigEndian(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A PNG of 8-bit RGBA pixels whose image data is the given stream, in one chunk or split in two.
std::string rgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& stream, bool split = false)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::vector<uint8_t> header;
    for (const uint32_t value : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<uint8_t>(value >> shift));
    // Bit depth 8 and colour type 6, which is RGBA, followed by the standard compression and
    // filter methods and no interlacing.
    header.insert(header.end(), { 8, 6, 0, 0, 0 });
    appendChunk(png, "IHDR", header);
    // A decoder joins the data of consecutive IDAT chunks into one stream, so the cut may fall
    // anywhere. Split files show that the size limit applies to the joined stream and not to each
    // chunk.
    const size_t half = split ? stream.size() / 2 : stream.size();
    appendChunk(png, "IDAT", std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<long>(half)));
    if (split)
        appendChunk(png, "IDAT", std::vector<uint8_t>(stream.begin() + static_cast<long>(half), stream.end()));
    appendChunk(png, "IEND", {});
    return png;
}
} // namespace

// The decoder inflates image data before it looks at the image's size; a file's data may inflate
// no further than its header's size makes room for, and no image is larger than any one used.
TEST(Bitmap, ImagesLargerThanTheirSizeOrThanAnyImageUsedAreRefusedBeforeDecoding)
{
    TempDir directory;
    // 16 x 16 RGBA pixels: 16 rows of a filter byte and 64 bytes of samples.
    constexpr uint64_t rawSize = 16 * (1 + 64);
    // The streams inflate to 1040 bytes, which just fits, to 1041, one too many, and to 2^30. The
    // last two images have streams that match their headers, so only their dimensions can be the
    // reason: one is 16385 pixels wide, while the other stays below that on both sides but has
    // 33554432 pixels in all.
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal; // empty: the image decodes
    } cases[] = {
        { "exact.png", rgbaPng(16, 16, zeroStream(rawSize)), "" },
        { "exactSplit.png", rgbaPng(16, 16, zeroStream(rawSize), true), "" },
        { "oneByteMore.png", rgbaPng(16, 16, zeroStream(rawSize + 1)),
            "its image data inflates to more than the 1040 bytes of its size" },
        { "gigabyte.png", rgbaPng(16, 16, zeroStream(uint64_t(1) << 30), true),
            "its image data inflates to more than the 1040 bytes of its size" },
        { "wide.png", rgbaPng(16385, 1, zeroStream(1 + 16385 * 4)),
            "its size of 16385 x 1 pixels is larger than any image used" },
        { "many.png", rgbaPng(8192, 4096, zeroStream(4096 * (1 + 8192 * 4))),
            "its size of 8192 x 4096 pixels is larger than any image used" },
    };
    for (const auto& c : cases) {
        const std::string path = (directory / c.name).string();
        writeWholeFile(path, c.bytes);
        CaptureStdout capture;
        const std::optional<Bitmap> bitmap = Bitmap::fromFile(path);
        const std::string log = capture.finish();
        if (*c.refusal == 0) {
            ASSERT_TRUE(bitmap) << c.name << "\n" << log;
            EXPECT_EQ(bitmap->getSize(), glm::uvec2(16, 16));
            // A zero filter byte leaves a row unchanged, so zero samples decode to transparent
            // black, right up to the last pixel.
            EXPECT_EQ(bitmap->getColor({ 15, 15 }), (RGBABytes { 0, 0, 0, 0 }));
            EXPECT_EQ(log, "") << c.name;
            continue;
        }
        EXPECT_FALSE(bitmap) << c.name;
        EXPECT_EQ(
            maskLogTimes(log), "[Quarrytide] [TIME] [WARN] The image '" + path + "' is not used: " + c.refusal + ".\n")
            << c.name;
    }
}

} // namespace quarrytide
