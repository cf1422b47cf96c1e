// The generated art read as a person sees it: each sheet at the texel rectangles its widget cuts
// from it, and the icons and faces of different kinds held apart by a distance a player notices.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ArtLooks.h"
#include "AssetFamilies.h"
#include "foundation/Bitmap.h"
#include "support/TempDir.h"

namespace quarrytide {
namespace {

using artlooks::chroma;
using artlooks::contrastRatio;
using artlooks::luminance;

// One generated tree shared by the tests of this program.
class GeneratedArt : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = new TempDir();
        error = new std::string(generateAssets(directory->path() / "assets"));
    }
    static void TearDownTestSuite()
    {
        delete error;
        delete directory;
    }
    static std::filesystem::path root() { return directory->path() / "assets"; }

    static Bitmap image(const std::string& relativePath)
    {
        std::optional<Bitmap> loaded = Bitmap::fromFile((root() / relativePath).string());
        EXPECT_TRUE(loaded.has_value()) << relativePath;
        return loaded ? std::move(*loaded) : Bitmap(glm::uvec2(8, 8), nullptr);
    }

    static TempDir* directory;
    static std::string* error;
};

TempDir* GeneratedArt::directory = nullptr;
std::string* GeneratedArt::error = nullptr;

// The mean colour of the opaque pixels of a rectangle, and how many there are.
struct Patch {
    glm::vec3 mean { 0.0f };
    int opaque = 0;
};

Patch patch(const Bitmap& image, int left, int top, int width, int height)
{
    Patch result;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            const RGBABytes pixel = image.getColor(glm::uvec2(x, y));
            if (pixel.a < 128)
                continue;
            result.mean += glm::vec3(pixel.r, pixel.g, pixel.b);
            ++result.opaque;
        }
    }
    if (result.opaque > 0)
        result.mean /= static_cast<float>(result.opaque);
    return result;
}

bool isRed(glm::vec3 colour) { return colour.r > colour.g + 70.0f && colour.r > colour.b + 70.0f; }
bool isGreen(glm::vec3 colour) { return colour.g > colour.r + 50.0f && colour.g > colour.b + 50.0f; }
// A knob: light and without colour.
bool isKnob(glm::vec3 colour)
{
    const float spread = std::max({ colour.r, colour.g, colour.b }) - std::min({ colour.r, colour.g, colour.b });
    return spread < 30.0f && colour.g > 150.0f;
}

TEST_F(GeneratedArt, SwitchFramesShowOffRedWithTheKnobLeftAndOnGreenWithTheKnobRight)
{
    ASSERT_EQ(*error, "");
    const Bitmap sheet = image("images/switchUI.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(54, 16));
    for (const int left : { 0, 27 }) {
        for (const int top : { 0, 8 }) {
            SCOPED_TRACE(testing::Message() << "frame at " << left << ", " << top);
            const bool on = top == 8;
            // The inside of the frame, its left and right thirds, rows 2 to 5.
            const Patch leftEnd = patch(sheet, left + 2, top + 2, 7, 4);
            const Patch rightEnd = patch(sheet, left + 18, top + 2, 7, 4);
            ASSERT_EQ(leftEnd.opaque, 28);
            ASSERT_EQ(rightEnd.opaque, 28);
            EXPECT_TRUE(on ? isGreen(leftEnd.mean) : isKnob(leftEnd.mean));
            EXPECT_TRUE(on ? isKnob(rightEnd.mean) : isRed(rightEnd.mean));
            // The middle shows the track's colour.
            const Patch middle = patch(sheet, left + 12, top + 2, 3, 4);
            EXPECT_TRUE(on ? isGreen(middle.mean) : isRed(middle.mean));
        }
    }
    // The focused column is outlined brightly, the unfocused one darkly, all around.
    for (const int top : { 0, 8 }) {
        for (int x = 0; x < 27; ++x) {
            for (const int y : { top, top + 7 }) {
                EXPECT_GT(luminance(sheet.getColor(glm::uvec2(27 + x, y))), 0.6f) << x << ", " << y;
                EXPECT_LT(luminance(sheet.getColor(glm::uvec2(x, y))), 0.05f) << x << ", " << y;
            }
        }
        for (int y = top; y < top + 8; ++y) {
            EXPECT_GT(luminance(sheet.getColor(glm::uvec2(27, y))), 0.6f);
            EXPECT_GT(luminance(sheet.getColor(glm::uvec2(53, y))), 0.6f);
        }
    }
}

TEST_F(GeneratedArt, FlameStatusHoldsTheLitFlameAboveTheUnlitOne)
{
    const Bitmap sheet = image("images/flameStatus.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(8, 24));
    // The widget shows the bottom rows of the lit flame as the fuel runs down, so each of the
    // lit flame's lower rows is warm, and the unlit flame is grey everywhere.
    int lit = 0;
    int unlit = 0;
    for (unsigned y = 0; y < 12; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const RGBABytes warm = sheet.getColor({ x, y });
            const RGBABytes cold = sheet.getColor({ x, y + 12 });
            if (warm.a != 0) {
                ++lit;
                EXPECT_GT(warm.r, warm.b + 80) << x << ", " << y;
                EXPECT_GT(warm.r, 180) << x << ", " << y;
            }
            if (cold.a != 0) {
                ++unlit;
                EXPECT_LT(chroma(cold), 16) << x << ", " << y + 12;
                EXPECT_LT(cold.r, 140) << x << ", " << y + 12;
            }
        }
    }
    EXPECT_GT(lit, 40);
    EXPECT_GT(unlit, 40);
    for (const unsigned row : { 8u, 10u, 11u })
        EXPECT_GE(patch(sheet, 0, static_cast<int>(row), 8, 1).opaque, 4) << row;
}

TEST_F(GeneratedArt, RightArrowPointsRight)
{
    const Bitmap arrow = image("images/rightArrow.png");
    ASSERT_EQ(arrow.getSize(), glm::uvec2(8, 8));
    // The head is the widest column and lies in the right half; the tip on the far right is
    // narrower than the shaft on the far left.
    std::array<int, 8> heights {};
    for (unsigned x = 0; x < 8; ++x) {
        for (unsigned y = 0; y < 8; ++y)
            heights[x] += arrow.getColor({ x, y }).a != 0;
    }
    const auto widest = std::max_element(heights.begin(), heights.end()) - heights.begin();
    EXPECT_GE(widest, 4);
    int first = 0;
    while (first < 8 && heights[static_cast<size_t>(first)] == 0)
        ++first;
    int last = 7;
    while (last > 0 && heights[static_cast<size_t>(last)] == 0)
        --last;
    ASSERT_LT(first, last);
    EXPECT_LT(heights[static_cast<size_t>(last)], heights[static_cast<size_t>(first)]);
}

TEST_F(GeneratedArt, KeyPickerFramesCarryWhiteKeyNamesAndDifferByState)
{
    const Bitmap sheet = image("images/scancodePicker.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(64, 30));
    const RGBABytes white { 255, 255, 255, 255 };
    // The key name is drawn in white from row 2 of the frame over nearly its whole width.
    for (unsigned frame = 0; frame < 3; ++frame) {
        for (unsigned y = 2; y < 10; ++y) {
            for (unsigned x = 1; x < 63; ++x) {
                const RGBABytes pixel = sheet.getColor({ x, frame * 10 + y });
                ASSERT_EQ(pixel.a, 255);
                ASSERT_GE(contrastRatio(white, pixel), 4.5f) << "frame " << frame << " at " << x << ", " << y;
            }
        }
    }
    // Normal, under the mouse and waiting for a key look clearly different.
    std::array<Bitmap, 3> frames { Bitmap(glm::uvec2(64, 10), nullptr), Bitmap(glm::uvec2(64, 10), nullptr),
        Bitmap(glm::uvec2(64, 10), nullptr) };
    for (unsigned frame = 0; frame < 3; ++frame) {
        for (unsigned y = 0; y < 10; ++y) {
            for (unsigned x = 0; x < 64; ++x)
                frames[frame].setColor({ x, y }, sheet.getColor({ x, frame * 10 + y }));
        }
    }
    EXPECT_GT(artlooks::distance(frames[0], frames[1]), 10.0f);
    EXPECT_GT(artlooks::distance(frames[0], frames[2]), 10.0f);
    EXPECT_GT(artlooks::distance(frames[1], frames[2]), 10.0f);
}

TEST_F(GeneratedArt, PotTemperatureShowsFourHeatSymbolsGrowingHotter)
{
    const Bitmap sheet = image("images/potTemperature.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(64, 16));
    // Each 16 x 16 symbol is drawn; the coolest bulb is blue, the others warm and turning from
    // yellow to red as the heat rises.
    float previousGreen = 1000.0f;
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_GT(patch(sheet, frame * 16, 0, 16, 16).opaque, 30) << frame;
        const glm::vec3 bulb = patch(sheet, frame * 16 + 7, 11, 2, 2).mean;
        if (frame == 0) {
            EXPECT_GT(bulb.b, bulb.r + 80.0f);
            continue;
        }
        EXPECT_GT(bulb.r, bulb.b + 120.0f) << frame;
        EXPECT_LT(bulb.g, previousGreen) << frame;
        previousGreen = bulb.g;
    }
}

}  // namespace
}  // namespace quarrytide
