// Text sprites: their size, where the glyphs land, and the fallbacks for missing glyphs.

#include <gtest/gtest.h>

#include <string>

#include "entities/VoxelSprite.h"
#include "render/Font.h"
#include "support/ChildCrash.h"

namespace quarrytide {

namespace {
const RGBABytes black { 0, 0, 0, 255 };
const RGBABytes white { 255, 255, 255, 255 };

// Glyph height 5 on a 20 x 5 sheet: "a" is 3 wide and fully opaque, "b" is 2 wide with only its
// top-left pixel opaque, and U+FFFD (when given) is 1 wide and opaque.
void fillTestFont(Font& font, bool withReplacement)
{
    font.glyphHeight = 5;
    font.sheetBitmap = Bitmap({ 20, 5 }, nullptr);
    for (uint32_t x = 0; x < 3; ++x) {
        for (uint32_t y = 0; y < 5; ++y)
            font.sheetBitmap.setColor({ x, y }, white);
    }
    font.sheetBitmap.setColor({ 5, 0 }, white);
    font.glyphs['a'] = { 0, 0, 3 };
    font.glyphs['b'] = { 5, 0, 2 };
    if (withReplacement) {
        for (uint32_t y = 0; y < 5; ++y)
            font.sheetBitmap.setColor({ 10, y }, white);
        font.glyphs[0xFFFD] = { 10, 0, 1 };
    }
}

// A font holds its sheet's material, so it cannot be copied or moved: each test builds its own.
struct TestFont {
    explicit TestFont(bool withReplacement = true) { fillTestFont(font, withReplacement); }
    Font font;
};

// The voxels of the sprite in the foreground colour.
std::vector<glm::ivec3> lit(const VoxelSprite& sprite)
{
    std::vector<glm::ivec3> positions;
    const glm::ivec3 size = sprite.getSize();
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                if (sprite.at(x, y, z) == white)
                    positions.emplace_back(x, y, z);
            }
        }
    }
    return positions;
}
} // namespace

TEST(TextSprite, AnEmptyTextIsAFrameOfBackground)
{
    const VoxelSprite sprite = VoxelSprite::fromText(TestFont().font, "", black, white);
    EXPECT_EQ(sprite.getSize(), glm::ivec3(2, 2, 7));
    for (const RGBABytes& voxel : sprite.getVoxels())
        EXPECT_EQ(voxel, black);
}

TEST(TextSprite, GlyphsLieInTheFrontLayerMirroredFromTheTopRight)
{
    const VoxelSprite one = VoxelSprite::fromText(TestFont().font, "a", black, white);
    // Measured (3, 5): x from w - 2 to w, z from h - 4 to h, only y = 1.
    ASSERT_EQ(one.getSize(), glm::ivec3(5, 2, 7));
    const std::vector<glm::ivec3> litA = lit(one);
    EXPECT_EQ(litA.size(), 15u);
    for (const glm::ivec3 pos : litA) {
        EXPECT_EQ(pos.y, 1);
        EXPECT_TRUE(pos.x >= 1 && pos.x <= 3 && pos.z >= 1 && pos.z <= 5) << pos.x << " " << pos.z;
    }

    // "b" follows one column of gap later: its top-left pixel lands at x = w - 4, z = h. A
    // colour escape draws none of its six characters.
    const TestFont testFont;
    const Font& font = testFont.font;
    const VoxelSprite two = VoxelSprite::fromText(font, "a\aFF0000b", black, white);
    ASSERT_EQ(two.getSize(), glm::ivec3(8, 2, 7));
    EXPECT_EQ(lit(two).size(), 16u);
    EXPECT_EQ(two.at(6 - 4, 1, 5), white);
    EXPECT_EQ(two.at(1, 1, 5), black);
    EXPECT_EQ(two.at(6, 1, 1), white);

    // A second line lies glyph height + 1 lower.
    const VoxelSprite lines = VoxelSprite::fromText(font, "b\nb", black, white);
    ASSERT_EQ(lines.getSize(), glm::ivec3(4, 2, 13));
    EXPECT_EQ(lit(lines), (std::vector<glm::ivec3> { { 2, 1, 5 }, { 2, 1, 11 } }));
}

TEST(TextSprite, AMissingGlyphFallsBackOnTheReplacementOrStops)
{
    const VoxelSprite replaced = VoxelSprite::fromText(TestFont().font, "\xE2\x82\xAC", black, white);
    EXPECT_EQ(replaced.getSize(), glm::ivec3(3, 2, 7));
    EXPECT_EQ(lit(replaced).size(), 5u);

    const ChildCrash result
        = runInChildExpectingCrash([] { VoxelSprite::fromText(TestFont(false).font, "a\xE2\x82\xAC", black, white); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(
        result.log.find("This font is missing the 'invalid' character, and an invalid character was encountered!"),
        std::string::npos)
        << result.log;
}

} // namespace quarrytide
