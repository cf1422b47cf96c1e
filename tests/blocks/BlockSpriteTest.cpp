/*
 * Checks how a block sprite judges its own opacity, and how it travels to a directory of voxel
 * files and back. On disk a frame is a folder such as frame0 holding 0-colormap.vsp and its
 * sibling maps, while the collision mask lies beside the frame folders. The two helpers write and
 * read single files through VoxelSprite, so a test can build a directory that dumpToDir would not
 * produce, or look at a dumped file without going through readFromDir. Directory tests work inside
 * a TempDir of their own.
 */
#include "blocks/BlockSprite.h"

#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
constexpr RGBABytes opaqueVoxel { 200, 100, 50, 255 };

// Parent folders are created first, so a caller can name a file in a frame folder that does not
// exist yet.
void writeDirSprite(const std::filesystem::path& path, glm::ivec3 size, RGBABytes color)
{
    std::filesystem::create_directories(path.parent_path());
    VoxelSprite sprite(size);
    sprite.fill(color);
    sprite.writeToVSP(path.string());
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot stand in a
// function with a result. A failed load is reported with its path, and the caller goes on with
// whatever the sprite then holds.
VoxelSprite readDirSprite(const std::filesystem::path& path)
{
    VoxelSprite sprite;
    EXPECT_TRUE(sprite.loadFromVSP(path.string())) << path;
    return sprite;
}
} // namespace

TEST(BlockSprite, NewFramesAndOpacity)
{
    BlockSprite sprite;
    // With no frames there is no voxel to deny opacity, so the empty sprite counts as opaque.
    EXPECT_TRUE(sprite.isFullyOpaque());
    EXPECT_EQ(sprite.frameDuration, 125);
    EXPECT_EQ(sprite.collisionMask.getSize(), glm::ivec3(0));
    // The returned pointer leads into the frame's own storage, so the fills below change the
    // sprite itself.
    VoxelSprite* const colormap = sprite.addFrame();
    ASSERT_EQ(colormap, &sprite.frames[0].colormap);
    const BlockSprite::Frame& frame = sprite.frames[0];
    EXPECT_EQ(frame.refractmap.at(1, 2, 3), (RGBABytes { 0, 26, 0, 0 }));
    EXPECT_EQ(frame.lightspecmap.at(1, 2, 3), RGBABytes {});
    EXPECT_EQ(frame.biasmap.getSize(), glm::ivec3(8));
    EXPECT_FALSE(sprite.isFullyOpaque());

    colormap->fill({ 10, 20, 30, 255 });
    // A hole in the interior does not matter, while a voxel on the x = 0 face does. Alpha must be
    // exactly 255 there: 254 is already enough to lose opacity.
    colormap->at(3, 3, 3) = RGBABytes {};
    EXPECT_TRUE(sprite.isFullyOpaque());
    colormap->at(0, 3, 3).a = 254;
    EXPECT_FALSE(sprite.isFullyOpaque());
    colormap->at(0, 3, 3).a = 255;
    sprite.addFrame()->fill({ 1, 1, 1, 255 });
    // Frame 0 is opaque again at this point, so this one corner voxel of the second frame decides
    // the answer.
    sprite.frames[1].colormap.at(7, 7, 7).a = 0;
    EXPECT_FALSE(sprite.isFullyOpaque());
}

TEST(BlockSpriteDirectory, DumpWritesLightAndSpecularApartAndReadsBackTheSameSprite)
{
    TempDir dir;
    BlockSprite sprite;
    sprite.addFrame()->fill(opaqueVoxel);
    // In memory, one voxel carries light in its red, green and blue and specular in its alpha. The
    // dump splits them, so here light becomes 10, 20, 30 and specular becomes a grey of 40.
    sprite.frames[0].lightspecmap.at(1, 2, 3) = { 10, 20, 30, 40 };
    sprite.frames[0].colormap.at(5, 5, 5) = { 1, 2, 3, 0 };
    sprite.frames[0].lightspecmap.at(5, 5, 5) = { 7, 8, 9, 60 };
    sprite.frames[0].biasmap.at(0, 0, 0) = { 4, 5, 6, 7 };
    sprite.addFrame()->at(7, 0, 7) = opaqueVoxel;
    sprite.frames[1].refractmap.at(2, 2, 2) = { 9, 8, 7, 6 };
    sprite.collisionMask = VoxelSprite(glm::ivec3(8));
    sprite.collisionMask.at(2, 1, 0) = opaqueVoxel;
    // Neither folder of this path exists yet, so dumpToDir has to create the whole chain.
    const std::string root = (dir / "nested" / "state").string();
    sprite.dumpToDir(root);

    const VoxelSprite light = readDirSprite(root + "/frame0/0-lightmap.vsp");
    const VoxelSprite specular = readDirSprite(root + "/frame0/0-specularmap.vsp");
    EXPECT_EQ(light.at(1, 2, 3), (RGBABytes { 10, 20, 30, 255 }));
    EXPECT_EQ(specular.at(1, 2, 3), (RGBABytes { 40, 40, 40, 255 }));
    // Both take the colour's alpha, also where it is 0.
    EXPECT_EQ(light.at(5, 5, 5), (RGBABytes { 7, 8, 9, 0 }));
    EXPECT_EQ(specular.at(5, 5, 5), (RGBABytes { 60, 60, 60, 0 }));
    EXPECT_EQ(readDirSprite(root + "/frame1/1-refractmap.vsp").at(2, 2, 2), (RGBABytes { 9, 8, 7, 6 }));
    EXPECT_EQ(readDirSprite(root + "/collisionMask.vsp"), sprite.collisionMask);

    BlockSprite read;
    read.readFromDir(root);
    ASSERT_EQ(read.frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.frames[i].colormap, sprite.frames[i].colormap);
        EXPECT_EQ(read.frames[i].lightspecmap, sprite.frames[i].lightspecmap);
        EXPECT_EQ(read.frames[i].biasmap, sprite.frames[i].biasmap);
        EXPECT_EQ(read.frames[i].refractmap, sprite.frames[i].refractmap);
    }
    // Reading joins the two files again: light 10, 20, 30 and the grey 40 become { 10, 20, 30, 40
    // }. The file's alpha plays no part, which is why the voxel at (5, 5, 5) also survives the
    // round trip with its specular of 60.
    EXPECT_EQ(read.frames[0].lightspecmap.at(1, 2, 3), (RGBABytes { 10, 20, 30, 40 }));
    EXPECT_EQ(read.collisionMask, sprite.collisionMask);
}

TEST(BlockSpriteDirectory, FramesStopAtTheFirstGapAndTheMaskIsReadWithoutFrames)
{
    TempDir dir;
    const std::filesystem::path root = dir / "state";
    writeDirSprite(root / "frame0" / "0-colormap.vsp", glm::ivec3(8), opaqueVoxel);
    // There is no frame1, so reading ends after frame0 and this folder is never turned into a
    // frame.
    writeDirSprite(root / "frame2" / "2-colormap.vsp", glm::ivec3(8), opaqueVoxel);
    BlockSprite gap;
    gap.readFromDir(root.string());
    ASSERT_EQ(gap.frames.size(), 1u);
    // Only the colour map is there: the others keep a new frame's values.
    EXPECT_EQ(gap.frames[0].colormap.at(4, 4, 4), opaqueVoxel);
    EXPECT_EQ(gap.frames[0].lightspecmap.at(4, 4, 4), RGBABytes {});
    EXPECT_EQ(gap.frames[0].refractmap.at(4, 4, 4), (RGBABytes { 0, 26, 0, 0 }));
    EXPECT_EQ(gap.collisionMask.getVolume(), 0);

    const std::filesystem::path maskOnly = dir / "maskOnly";
    // Without a frame0 folder the result is simply zero frames and no crash, and the mask is still
    // loaded.
    writeDirSprite(maskOnly / "collisionMask.vsp", glm::ivec3(8), opaqueVoxel);
    BlockSprite noFrames;
    noFrames.readFromDir(maskOnly.string());
    EXPECT_TRUE(noFrames.frames.empty());
    EXPECT_EQ(noFrames.collisionMask.getSize(), glm::ivec3(8));
}

TEST(BlockSpriteDirectory, AnOptionalMapOrMaskOfAnotherSizeIsIgnoredWithAWarning)
{
    TempDir dir;
    const std::filesystem::path root = dir / "state";
    writeDirSprite(root / "frame0" / "0-colormap.vsp", glm::ivec3(8), opaqueVoxel);
    writeDirSprite(root / "frame0" / "0-refractmap.vsp", glm::ivec3(4), opaqueVoxel);
    // No light map is written, so once this file is refused the combined map keeps its zeros.
    writeDirSprite(root / "frame0" / "0-specularmap.vsp", glm::ivec3(4), opaqueVoxel);
    // A file of the right size among the refused ones: one bad map must not stop the others of its
    // frame from loading.
    writeDirSprite(root / "frame0" / "0-biasmap.vsp", glm::ivec3(8), { 1, 2, 3, 4 });
    // A mask of isolated voxels, one collision box each, were it taken.
    VoxelSprite isolated(glm::ivec3(64));
    // Steps of 2 leave a gap around each set voxel, giving 32 per axis and 32 x 32 x 32 = 32768
    // separate voxels.
    for (int z = 0; z < 64; z += 2) {
        for (int y = 0; y < 64; y += 2) {
            for (int x = 0; x < 64; x += 2)
                isolated.at(x, y, z) = opaqueVoxel;
        }
    }
    isolated.writeToVSP((root / "collisionMask.vsp").string());
    CaptureStdout capture;
    BlockSprite sprite;
    sprite.readFromDir(root.string());
    const std::string log = maskLogTimes(capture.finish());
    ASSERT_EQ(sprite.frames.size(), 1u);
    EXPECT_EQ(sprite.frames[0].refractmap.getSize(), glm::ivec3(8));
    EXPECT_EQ(sprite.frames[0].refractmap.at(0, 0, 0), (RGBABytes { 0, 26, 0, 0 }));
    EXPECT_EQ(sprite.frames[0].lightspecmap.at(0, 0, 0), RGBABytes {});
    EXPECT_EQ(sprite.frames[0].biasmap.at(7, 7, 7), (RGBABytes { 1, 2, 3, 4 }));
    EXPECT_EQ(sprite.collisionMask.getVolume(), 0) << "the loader derives the mask from the colour map";
    for (const std::filesystem::path& path :
        { root / "frame0" / "0-refractmap.vsp", root / "frame0" / "0-specularmap.vsp", root / "collisionMask.vsp" }) {
        EXPECT_EQ(countOccurrences(
                      log, "[WARN] Ignoring voxel sprite file '" + path.string() + "': its size is not 8 x 8 x 8."),
            1u)
            << log;
    }
}

TEST(BlockSpriteDirectoryDeathTest, AFrameWithoutAnEightCubedColourMapStops)
{
    // This style starts the child as a new process that runs the test from its beginning, instead
    // of going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    struct Case {
        const char* label;
        glm::ivec3 size;
    };
    // Size zero marks the case where the frame folder exists but no colour map is written. The
    // second case is one layer short along z.
    for (const Case& c : { Case { "missing", glm::ivec3(0) }, Case { "wrong size", glm::ivec3(8, 8, 7) } }) {
        SCOPED_TRACE(c.label);
        const std::filesystem::path root = dir / c.label;
        std::filesystem::create_directories(root / "frame0");
        if (c.size != glm::ivec3(0))
            writeDirSprite(root / "frame0" / "0-colormap.vsp", c.size, opaqueVoxel);
        // EXPECT_DEATH matches its pattern against stderr alone, so the child first points stdout
        // there; otherwise a crash line printed to stdout would not be seen.
        EXPECT_DEATH(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                BlockSprite sprite;
                sprite.readFromDir(root.string());
            },
            // The child runs the test again in a temporary directory of its own.
            "\\[CRASH\\] Failed to load required voxel sprite file '/.*/" + std::string(c.label)
                + "/frame0/0-colormap.vsp'!");
    }
}

} // namespace quarrytide
