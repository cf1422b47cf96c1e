/*
 * Tests the operations that change or derive voxel sprites: colouring sides, cropping, the side
 * view, merging, colour remapping and box filling. Most tests start from a tiny sprite, apply one
 * operation, then compare single voxels and count those of a given colour, which also catches
 * voxels changed by mistake. Where an operation logs an error or stops the program, the output is
 * captured or the call is made in a child process.
 */
#include "entities/VoxelSprite.h"

#include <memory>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "foundation/Bitmap.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/LogLines.h"

namespace quarrytide {

namespace {
constexpr RGBABytes paint { 10, 20, 30, 255 };

// Compares all four channels, so passing RGBABytes {} counts the voxels that were left empty.
int countColored(const VoxelSprite& sprite, RGBABytes color)
{
    int count = 0;
    for (const RGBABytes& voxel : sprite.getVoxels())
        count += voxel == color ? 1 : 0;
    return count;
}

// Every voxel a colour of its own position, so copies show where they came from.
VoxelSprite numbered(glm::ivec3 size)
{
    VoxelSprite sprite(size);
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x)
                sprite.at(x, y, z) = RGBABytes { uint8_t(x), uint8_t(y), uint8_t(z), 255 };
        }
    }
    return sprite;
}
} // namespace

TEST(VoxelSpriteEdit, PluckSidesColoursTransparentVoxelsWhoseFacesLieInTheMask)
{
    VoxelSprite cube(glm::ivec3(3));
    // The mask has one bit per face, and a voxel is coloured only if every face it lies on is in
    // the mask. The centre of a 3x3x3 cube lies on none, so even mask 0 colours it.
    cube.pluckSides(0, paint);
    EXPECT_EQ(countColored(cube, paint), 1);
    EXPECT_EQ(cube.at(1, 1, 1), paint);

    VoxelSprite all(glm::ivec3(3));
    // 63 sets all six bits, so all 27 voxels qualify, corners with three faces included.
    all.pluckSides(63, paint);
    EXPECT_EQ(countColored(all, paint), 27);

    // Bottom only: the centre and the middle of the bottom face.
    VoxelSprite bottom(glm::ivec3(3));
    bottom.pluckSides(1 << 4, paint);
    EXPECT_EQ(countColored(bottom, paint), 2);
    EXPECT_EQ(bottom.at(1, 1, 0), paint);

    // A flat axis gives both of its faces; filled voxels never change.
    VoxelSprite flat(glm::ivec3(3, 3, 1));
    flat.at(0, 0, 0) = RGBABytes { 1, 1, 1, 1 };
    // With one layer, each voxel lies on both the bottom and the top. Bit 4 alone is therefore not
    // enough; bits 4 and 5 together colour just the middle voxel.
    flat.pluckSides(1 << 4, paint);
    EXPECT_EQ(countColored(flat, paint), 0);
    flat.pluckSides(3 << 4, paint);
    EXPECT_EQ(countColored(flat, paint), 1);
    flat.pluckSides(63, paint);
    // Nine voxels less the filled one at (0, 0, 0), whose alpha of 1 already counts as filled.
    EXPECT_EQ(countColored(flat, paint), 8);
    EXPECT_EQ(flat.at(0, 0, 0), (RGBABytes { 1, 1, 1, 1 }));
}

TEST(VoxelSpriteEdit, CroppedCopiesInsideAndRefusesOutside)
{
    const VoxelSprite source = numbered(glm::ivec3(8));
    const std::shared_ptr<VoxelSprite> corner = source.cropped(glm::ivec3(4), glm::ivec3(4));
    ASSERT_EQ(corner->getSize(), glm::ivec3(4));
    // Result voxel (0, 0, 0) is source voxel (4, 4, 4), and (3, 2, 1) below is (7, 6, 5); the
    // differing coordinates would expose swapped axes.
    EXPECT_EQ(corner->at(0, 0, 0), (RGBABytes { 4, 4, 4, 255 }));
    EXPECT_EQ(corner->at(3, 2, 1), (RGBABytes { 7, 6, 5, 255 }));

    struct Case {
        glm::ivec3 offset;
        glm::ivec3 size;
        glm::ivec3 resultSize;
        bool logged;
    };
    // A crop that leaves the source has the requested size, stays empty and logs an error. In the
    // third case offset plus size exceeds a 32-bit int, so a wrapped sum must not pass as inside.
    // A zero or negative side gives an empty result without an error, with -3 turned into 0.
    const Case cases[] = {
        { { 4, 0, 0 }, { 8, 8, 8 }, { 8, 8, 8 }, true },
        { { -1, 0, 0 }, { 2, 2, 2 }, { 2, 2, 2 }, true },
        { { 0, 0, 0x7FFFFFFF }, { 1, 1, 2 }, { 1, 1, 2 }, true },
        { { 0, 0, 0 }, { 0, 8, 8 }, { 0, 8, 8 }, false },
        { { 2, 2, 2 }, { -3, 1, 1 }, { 0, 1, 1 }, false },
    };
    for (const Case& c : cases) {
        // Opened anew for each case and before the call, so the count below covers this crop's
        // output only.
        CaptureStdout capture;
        const std::shared_ptr<VoxelSprite> result = source.cropped(c.offset, c.size);
        const std::string output = capture.finish();
        EXPECT_EQ(result->getSize(), c.resultSize) << c.offset.x << " " << c.size.x;
        EXPECT_EQ(countColored(*result, RGBABytes {}), result->getVolume());
        EXPECT_EQ(countOccurrences(output, "[ERROR] VoxelSprite::cropped: value out of bounds"), c.logged ? 1u : 0u)
            << output;
    }
}

TEST(VoxelSpriteEdit, SideProfileShowsTheFirstFilledVoxelFromTheSouth)
{
    VoxelSprite sprite(glm::ivec3(8));
    sprite.at(2, 5, 7) = RGBABytes { 1, 2, 3, 4 };
    const Bitmap lone = sprite.getSideProfileBitmap();
    ASSERT_EQ(lone.getSize(), glm::uvec2(8));
    for (unsigned row = 0; row < 8; ++row) {
        for (unsigned column = 0; column < 8; ++column) {
            // Row 0 of the bitmap is the top layer, z = 7, and the column is x. The voxel's alpha
            // of 4 is passed on unchanged.
            const RGBABytes expected = row == 0 && column == 2 ? RGBABytes { 1, 2, 3, 4 } : RGBABytes {};
            EXPECT_EQ(lone.getColor({ column, row }), expected) << column << " " << row;
        }
    }
    // A voxel nearer the South side hides the one behind it.
    sprite.at(2, 1, 7) = paint;
    EXPECT_EQ(sprite.getSideProfileBitmap().getColor({ 2, 0 }), paint);
}

TEST(VoxelSpriteEdit, MergeCopiesOpaqueVoxelsAndStopsOnMismatchedSizes)
{
    VoxelSprite base(glm::ivec3(2, 1, 1));
    base.fill(paint);
    VoxelSprite over(glm::ivec3(2, 1, 1));
    // An alpha of 254 is not fully opaque, so this voxel must leave the base as it was; only 255
    // replaces it.
    over.at(0, 0, 0) = RGBABytes { 1, 1, 1, 254 };
    over.at(1, 0, 0) = RGBABytes { 2, 2, 2, 255 };
    base.merge(over);
    EXPECT_EQ(base.at(0, 0, 0), paint);
    EXPECT_EQ(base.at(1, 0, 0), (RGBABytes { 2, 2, 2, 255 }));

    // A size mismatch aborts the process, so the merge runs in a child and the message is read
    // from its log.
    const ChildCrash crashed = runInChildExpectingCrash([] {
        VoxelSprite full(glm::ivec3(8, 8, 8));
        full.merge(VoxelSprite(glm::ivec3(8, 8, 4)));
    });
    EXPECT_TRUE(crashed.aborted);
    EXPECT_NE(crashed.log.find("Trying to merge voxel sprites with mismatched sizes: (8, 8, 8) and (8, 8, 4)"),
        std::string::npos)
        << crashed.log;
}

TEST(VoxelSpriteEdit, RemapsAndBoxesColourTheRightVoxels)
{
    VoxelSprite sprite(glm::ivec3(4, 1, 1));
    sprite.at(1, 0, 0) = RGBABytes { 0x11, 0x22, 0x33, 0x44 };
    sprite.at(2, 0, 0) = paint;
    // Colours read as little-endian words: red is the low byte.
    sprite.colorRemap({ { 0x44332211, int(0xFF0000FFu) } });
    EXPECT_EQ(sprite.at(1, 0, 0), (RGBABytes { 0xFF, 0, 0, 0xFF }));
    EXPECT_EQ(sprite.at(2, 0, 0), paint);
    EXPECT_EQ(sprite.at(0, 0, 0), RGBABytes {});

    // Here a colour without an entry takes the default instead: 0x7F becomes red 7F with the other
    // channels 0. The empty voxel matches key 0 and gets 4, 3, 2, 1.
    sprite.colorRemapWithDefault({ { 0, 0x01020304 } }, 0x7F);
    EXPECT_EQ(sprite.at(0, 0, 0), (RGBABytes { 4, 3, 2, 1 }));
    EXPECT_EQ(sprite.at(1, 0, 0), (RGBABytes { 0x7F, 0, 0, 0 }));
    EXPECT_EQ(sprite.at(2, 0, 0), (RGBABytes { 0x7F, 0, 0, 0 }));

    VoxelSprite boxed(glm::ivec3(4));
    // The upper corner is exclusive: 2 x 2 x 1 gives 4 voxels, and x = 3 is already outside.
    boxed.fillBox({ glm::ivec3(1, 2, 3), glm::ivec3(3, 4, 4) }, paint);
    EXPECT_EQ(countColored(boxed, paint), 4);
    EXPECT_EQ(boxed.at(2, 3, 3), paint);
    EXPECT_EQ(boxed.at(3, 3, 3), RGBABytes {});
}

} // namespace quarrytide
