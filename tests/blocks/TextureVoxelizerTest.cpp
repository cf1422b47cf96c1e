/*
 * Checks how six face textures are painted onto boxes of voxels in a sprite, and how those
 * textures are loaded by name. Several tests use coded images whose pixels spell out their own
 * face and position, so the colour of a voxel reveals the pixel it was copied from. makeBox() adds
 * the frames it needs and fills the voxels of a box, while makeVoxel() writes one voxel of an
 * existing frame across its four maps. The last test writes image files and reads both the loaded
 * textures and the log.
 */
#include "blocks/TextureVoxelizer.h"

#include <string>

#include <gtest/gtest.h>

#include "blocks/BlockSprite.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
// Pixel (u, v) of face f reads (f + 1, u, v, 255), so every voxel tells where it came from.
Bitmap codedImage(int face, uint32_t height = 8)
{
    // Animation frames are 8 x 8 cells stacked downwards. v runs on through them, so the cell for
    // frame 2 starts at v = 16 and each frame can be told from the others.
    Bitmap image(glm::uvec2(8, height), nullptr);
    for (uint32_t v = 0; v < height; ++v) {
        for (uint32_t u = 0; u < 8; ++u)
            image.setColor({ u, v }, RGBABytes { uint8_t(face + 1), uint8_t(u), uint8_t(v), 255 });
    }
    return image;
}

// The expected value matching codedImage(); both must use the same layout.
RGBABytes coded(Side face, int u, int v) { return { uint8_t(face.value + 1), uint8_t(u), uint8_t(v), 255 }; }

TextureVoxelizer::Faces codedFaces(uint32_t topHeight = 8)
{
    TextureVoxelizer::Faces faces;
    // Only Top gets the other height, which lets a test mix an animated face with still ones.
    for (const Side side : Side::all)
        faces[side.value] = std::make_shared<const TextureVoxelizer::Texture>(
            codedImage(side.value, side == Side::Top ? topHeight : 8));
    return faces;
}

// As with all boxes here, min is included and max excluded.
BoundingBox<int> voxels(glm::ivec3 min, glm::ivec3 max) { return { min, max }; }

Bitmap solid(glm::uvec2 size, RGBABytes color)
{
    Bitmap image(size, nullptr);
    for (uint32_t y = 0; y < size.y; ++y) {
        for (uint32_t x = 0; x < size.x; ++x)
            image.setColor({ x, y }, color);
    }
    return image;
}
} // namespace

TEST(TextureVoxelizer, EachVoxelOfAFullCubeShowsThePixelOfItsFace)
{
    BlockSprite sprite;
    TextureVoxelizer(codedFaces()).makeBox(sprite, voxels({ 0, 0, 0 }, { 8, 8, 8 }));
    ASSERT_EQ(sprite.frames.size(), 1u);
    const VoxelSprite& colormap = sprite.frames[0].colormap;
    struct Case {
        glm::ivec3 voxel;
        RGBABytes color;
    };
    // The cases pin down how each face is turned. With pixels as (u, v), West reads (7 - y, 7 -
    // z), East (y, 7 - z), South (x, 7 - z), North (7 - x, 7 - z), Top (x, 7 - y) and Bottom (x,
    // y). Voxel (7, 2, 6) therefore shows East pixel (2, 1).
    const Case cases[] = {
        // Edges and corners go to the x faces first, then the y faces, Top before Bottom.
        { { 0, 0, 0 }, coded(Side::West, 7, 7) },
        { { 7, 2, 6 }, coded(Side::East, 2, 1) },
        { { 3, 0, 7 }, coded(Side::South, 3, 0) },
        { { 3, 7, 1 }, coded(Side::North, 4, 6) },
        { { 2, 5, 7 }, coded(Side::Top, 2, 2) },
        { { 2, 5, 0 }, coded(Side::Bottom, 2, 5) },
        // The inside repeats the Top texture's column.
        { { 3, 3, 3 }, coded(Side::Top, 3, 4) },
        { { 3, 3, 1 }, coded(Side::Top, 3, 4) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(colormap.at(c.voxel), c.color) << c.voxel.x << c.voxel.y << c.voxel.z;
    // No optional images: the other maps keep a new frame's values.
    EXPECT_EQ(sprite.frames[0].lightspecmap.at(0, 0, 0), RGBABytes {});
    EXPECT_EQ(sprite.frames[0].refractmap.at(0, 0, 0), (RGBABytes { 0, 26, 0, 0 }));
}

TEST(TextureVoxelizer, TheLongestAnimationSetsTheFramesAndShorterOnesRepeat)
{
    BlockSprite sprite;
    // A Top image 32 pixels high holds 32 / 8 = 4 frames; the other faces hold one.
    TextureVoxelizer(codedFaces(32)).makeBox(sprite, voxels({ 0, 0, 0 }, { 8, 8, 8 }));
    ASSERT_EQ(sprite.frames.size(), 4u);
    for (size_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const VoxelSprite& colormap = sprite.frames[frame].colormap;
        // Frame 3 reads Top row 2 + 24 = 26, while South has a single cell and shows the same
        // pixel in every frame.
        EXPECT_EQ(colormap.at(2, 5, 7), coded(Side::Top, 2, 2 + 8 * int(frame)));
        EXPECT_EQ(colormap.at(3, 0, 7), coded(Side::South, 3, 0));
    }

    // A sprite that already has more frames keeps them; a second box fills all of them.
    TextureVoxelizer(codedFaces()).makeBox(sprite, voxels({ 0, 0, 0 }, { 8, 8, 1 }));
    EXPECT_EQ(sprite.frames.size(), 4u);
    // In a box one voxel high, z = 0 is both its upper and its lower layer, and Top wins. The
    // still texture has reached the last frame too.
    EXPECT_EQ(sprite.frames[3].colormap.at(3, 3, 0), coded(Side::Top, 3, 4));
}

TEST(TextureVoxelizer, ASlabShowsTheLowerRowsOfItsSidesAndASecondBoxChangesOnlyItsOwnVoxels)
{
    BlockSprite sprite;
    TextureVoxelizer(codedFaces()).makeBox(sprite, voxels({ 0, 0, 0 }, { 8, 8, 4 }));
    const VoxelSprite& colormap = sprite.frames[0].colormap;
    EXPECT_EQ(colormap.at(0, 3, 0), coded(Side::West, 4, 7));
    // Side rows are counted from the sprite's floor, not from the top of the box: z = 3 reads row
    // 7 - 3 = 4, so a slab shows the lower half of the image.
    EXPECT_EQ(colormap.at(0, 3, 3), coded(Side::West, 4, 4));
    EXPECT_EQ(colormap.at(4, 0, 2), coded(Side::South, 4, 5));
    EXPECT_EQ(colormap.at(3, 3, 3), coded(Side::Top, 3, 4));
    EXPECT_EQ(colormap.at(3, 3, 0), coded(Side::Bottom, 3, 3));
    EXPECT_EQ(colormap.at(3, 3, 4), RGBABytes {});

    // A copy for comparison, since colormap refers into the sprite and follows the second box.
    // That box needs no further frame, so frame 0 remains the one to compare.
    const BlockSprite before = sprite;
    TextureVoxelizer::Faces other;
    // One texture is shared by all six faces. Its red value 9 lies outside the 1 to 6 of the coded
    // images, so old and new voxels cannot be confused.
    other.fill(std::make_shared<const TextureVoxelizer::Texture>(solid({ 8, 8 }, { 9, 9, 9, 255 })));
    TextureVoxelizer(other).makeBox(sprite, voxels({ 2, 2, 2 }, { 4, 4, 6 }));
    for (int z = 0; z < 8; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4 && z >= 2 && z < 6;
                const RGBABytes expected = inside ? RGBABytes { 9, 9, 9, 255 } : before.frames[0].colormap.at(x, y, z);
                ASSERT_EQ(colormap.at(x, y, z), expected) << x << y << z;
            }
        }
    }
}

TEST(TextureVoxelizer, TheOptionalImagesFillTheirMaps)
{
    const Bitmap light = solid({ 8, 8 }, { 10, 20, 30, 40 });
    // Only the green channel, 77, is used: it becomes the alpha of the light map. The alpha of the
    // light image, 40, is dropped, so that place reads 0 without a specular image.
    const Bitmap specular = solid({ 8, 8 }, { 1, 77, 3, 4 });
    const Bitmap bias = solid({ 8, 8 }, { 5, 6, 7, 8 });
    const Bitmap refract = solid({ 8, 8 }, { 11, 12, 13, 14 });
    struct Case {
        const char* label;
        TextureVoxelizer::Texture texture;
        RGBABytes lightspec;
        RGBABytes bias;
        RGBABytes refract;
    };
    // The optional images are passed in the order light, bias, specular, refraction. A map without
    // its image keeps the values of a new frame.
    const Case cases[] = {
        { "light", TextureVoxelizer::Texture(codedImage(0), light), { 10, 20, 30, 0 }, {}, { 0, 26, 0, 0 } },
        { "light and specular", TextureVoxelizer::Texture(codedImage(0), light, std::nullopt, specular),
            { 10, 20, 30, 77 }, {}, { 0, 26, 0, 0 } },
        { "specular only", TextureVoxelizer::Texture(codedImage(0), std::nullopt, std::nullopt, specular),
            { 0, 0, 0, 77 }, {}, { 0, 26, 0, 0 } },
        { "bias and refraction", TextureVoxelizer::Texture(codedImage(0), std::nullopt, bias, std::nullopt, refract),
            {}, { 5, 6, 7, 8 }, { 11, 12, 13, 14 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BlockSprite sprite;
        // makeVoxel() takes the index of a frame, so the frame has to be there first; makeBox()
        // adds its own.
        sprite.addFrame();
        TextureVoxelizer::makeVoxel(sprite, 0, { 1, 2, 3 }, c.texture, { 4, 5 });
        const BlockSprite::Frame& frame = sprite.frames[0];
        EXPECT_EQ(frame.colormap.at(1, 2, 3), coded(Side::West, 4, 5));
        EXPECT_EQ(frame.lightspecmap.at(1, 2, 3), c.lightspec);
        EXPECT_EQ(frame.biasmap.at(1, 2, 3), c.bias);
        EXPECT_EQ(frame.refractmap.at(1, 2, 3), c.refract);
    }
}

TEST(TextureVoxelizer, BoxesAreCutToTheSprite)
{
    BlockSprite sprite;
    // Cut to 0..8 in x and y and 6..8 in z. Faces are chosen after the cut: the voxel at x = 0
    // shows West although the box began at -3.
    TextureVoxelizer(codedFaces()).makeBox(sprite, voxels({ -3, -3, 6 }, { 12, 12, 20 }));
    const VoxelSprite& colormap = sprite.frames[0].colormap;
    EXPECT_EQ(colormap.at(0, 4, 6), coded(Side::West, 3, 1));
    EXPECT_EQ(colormap.at(4, 4, 7), coded(Side::Top, 4, 3));
    EXPECT_EQ(colormap.at(4, 4, 5), RGBABytes {});

    BlockSprite outside;
    // The box starts at x = 9, past the last voxel, so nothing is painted, but the sprite still
    // receives its first frame.
    TextureVoxelizer(codedFaces()).makeBox(outside, voxels({ 9, 0, 0 }, { 12, 8, 8 }));
    ASSERT_EQ(outside.frames.size(), 1u);
    for (const RGBABytes& voxel : outside.frames[0].colormap.getVoxels())
        ASSERT_EQ(voxel, RGBABytes {});
}

TEST(TextureVoxelizer, LoadsTheFiveImagesOfANameAndReplacesUnusableOnes)
{
    TestAssets assets;
    const std::filesystem::path root = assets.path();
    // Colours are written as red, green, blue, alpha from the highest byte: 0x0A141E28 reads back
    // as (10, 20, 30, 40). The image is two cells high, a valid animation of two frames.
    writeSolidImage(root / "blocktex" / "good.png", { 8, 16 }, 0x102030FF);
    writeSolidImage(root / "blocklm" / "good.png", { 8, 16 }, 0x0A141E28);
    writeSolidImage(root / "blockspecular" / "good.png", { 8, 16 }, 0x004D0000);
    // Smaller than the colour image: left out.
    writeSolidImage(root / "blockbias" / "good.png", { 8, 8 }, 0x01020304);
    // Each of these breaks one rule: narrow is 4 pixels wide instead of 8, and ragged is 12 high,
    // which is not a whole number of 8-pixel cells.
    writeSolidImage(root / "blocktex" / "narrow.png", { 4, 8 }, 0x102030FF);
    writeSolidImage(root / "blocktex" / "ragged.png", { 8, 12 }, 0x102030FF);

    CaptureStdout capture;
    const TextureVoxelizer::Texture good("good");
    const TextureVoxelizer::Texture narrow("narrow");
    const TextureVoxelizer::Texture ragged("ragged");
    const TextureVoxelizer::Texture missing("missing");
    const std::string log = maskLogTimes(capture.finish());

    EXPECT_EQ(good.color.getSize(), glm::uvec2(8, 16));
    ASSERT_TRUE(good.light && good.specular);
    EXPECT_EQ(good.light->getColor({ 0, 15 }), (RGBABytes { 10, 20, 30, 40 }));
    EXPECT_FALSE(good.bias);
    // No refraction image was written for this name, so the field stays empty, just as it does for
    // the rejected bias image.
    EXPECT_FALSE(good.refract);
    const std::string biasPath = (root / "blockbias" / "good.png").string();
    EXPECT_EQ(
        countOccurrences(log, "[WARN] Ignoring texture '" + biasPath + "': it is smaller than its colour image."), 1u)
        << log;

    // Unusable colour images are replaced by this bitmap, so the texture always has 8 x 8 pixels
    // to paint with; one pixel is compared as a sample.
    const Bitmap checker = Bitmap::makeDefault();
    for (const TextureVoxelizer::Texture* texture : { &narrow, &ragged, &missing }) {
        EXPECT_EQ(texture->color.getSize(), glm::uvec2(8));
        EXPECT_EQ(texture->color.getColor({ 5, 1 }), checker.getColor({ 5, 1 }));
    }
    // The missing file is left out because it is reported differently, as a failed load, which is
    // checked after the loop.
    for (const char* name : { "narrow", "ragged" }) {
        const std::string path = (root / "blocktex" / (std::string(name) + ".png")).string();
        EXPECT_EQ(countOccurrences(log,
                      "[WARN] Texture '" + path
                          + "' is not 8 pixels wide in whole 8 x 8 cells - the default bitmap will be used."),
            1u)
            << log;
    }
    EXPECT_EQ(countOccurrences(log, "Failed to load '" + (root / "blocktex" / "missing.png").string() + "'"), 1u);

    // Faces naming one texture share what the cache loaded once.
    TextureVoxelizer::TextureCache cache;
    EXPECT_EQ(cache.get("good"), cache.get("good"));
}

} // namespace quarrytide
