/*
 * Tests reading and writing sprite files: a 16-byte header of magic and three sizes, then 4 bytes
 * per voxel with x running fastest. Damaged input is made by hand and loaded over a sprite with
 * known contents, to see both the answer and whether the old sprite survived. Other tests write
 * sprites and read them back, or load them by name from a temporary assets directory.
 */
#include "entities/VoxelSprite.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Utilities.h"
#include "support/ChildCrash.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
constexpr RGBABytes marker { 9, 8, 7, 255 };

// Writes each size as four bytes, lowest first, so the layout does not depend on the machine
// running the test.
std::vector<uint8_t> header(uint32_t sx, uint32_t sy, uint32_t sz)
{
    std::vector<uint8_t> bytes { 'V', 'S', 'P', 0 };
    for (const uint32_t size : { sx, sy, sz }) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(size >> shift));
    }
    return bytes;
}

// A header and then count voxel bytes 0, 1, 2, ...
std::vector<uint8_t> file(uint32_t sx, uint32_t sy, uint32_t sz, size_t voxelBytes)
{
    std::vector<uint8_t> bytes = header(sx, sy, sz);
    for (size_t index = 0; index < voxelBytes; ++index)
        bytes.push_back(static_cast<uint8_t>(index));
    return bytes;
}

class VoxelSpriteFile : public ::testing::Test {
protected:
    // One marked voxel makes previous differ from a cleared sprite of the same size, so a load
    // that wipes the sprite before failing is noticed.
    VoxelSpriteFile() { previous.at(0, 0, 0) = marker; }

    // Writes the bytes, loads them into a copy of previous and reports the result.
    bool load(const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = dir / "sprite.vsp";
        writeWholeFile(path, std::string(bytes.begin(), bytes.end()));
        // Reset on every call, so a refused load must leave exactly previous, and any other
        // content must come from this file.
        sprite = previous;
        return sprite.loadFromVSP(path.string());
    }

    TempDir dir;
    // Three different sides, so sizes swapped between axes would show in the comparison.
    VoxelSprite previous { glm::ivec3(1, 2, 3) };
    VoxelSprite sprite;
};
} // namespace

TEST_F(VoxelSpriteFile, RefusesDamagedFilesAndKeepsTheSprite)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    };
    // A bare header of zero sizes loads successfully, so each change to it is the only reason for
    // the refusal. Likewise the files with a side of 65 have the right length and fail on the side
    // alone. In "wrapping product" the voxel count is 2 to the power of 62, and times 4 it wraps
    // to 0 in 64 bits, which would match the empty body.
    const std::vector<Case> cases = {
        { "empty", {} },
        { "15 bytes",
            [&] {
                auto b = header(0, 0, 0);
                b.pop_back();
                return b;
            }() },
        { "magic byte 0",
            [&] {
                auto b = header(0, 0, 0);
                b[0] = 'W';
                return b;
            }() },
        { "magic byte 1",
            [&] {
                auto b = header(0, 0, 0);
                b[1] = 's';
                return b;
            }() },
        { "magic byte 2",
            [&] {
                auto b = header(0, 0, 0);
                b[2] = 'Q';
                return b;
            }() },
        { "magic byte 3",
            [&] {
                auto b = header(0, 0, 0);
                b[3] = 1;
                return b;
            }() },
        { "voxels cut short", file(8, 8, 8, 2048 - 1) },
        { "sx of 65", file(65, 1, 1, 4 * 65) },
        { "sz of 65", file(1, 1, 65, 4 * 65) },
        // A product that wraps in 32 bits (and in 64 bits times 4) must not pass a short file.
        { "sx all ones", file(0xFFFFFFFFu, 1, 1, 16) },
        { "wrapping product", file(0x40000000u, 0x40000000u, 4, 0) },
        { "wrapping to zero", file(0x80000000u, 2, 1, 0) },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(c.bytes)) << c.label;
        EXPECT_EQ(sprite, previous) << c.label;
    }
    sprite = previous;
    EXPECT_FALSE(sprite.loadFromVSP((dir / "missing.vsp").string()));
    // The directory exists, so a check for existence alone would let it through to the reader.
    EXPECT_FALSE(sprite.loadFromVSP(dir.path().string())) << "a directory";
    EXPECT_EQ(sprite, previous);
}

TEST_F(VoxelSpriteFile, ExactLengthLoadsAndALongerFileReplacesButAnswersFalse)
{
    // Each of these has no voxels, so the header is the whole file. The sizes are kept as written,
    // and a side of 64 is still allowed.
    for (const glm::uvec3 size : { glm::uvec3(0, 0, 0), glm::uvec3(0, 5, 7), glm::uvec3(64, 64, 0) }) {
        EXPECT_TRUE(load(file(size.x, size.y, size.z, 0)));
        EXPECT_TRUE(sprite.isSingularity());
        EXPECT_EQ(sprite.getSize(), glm::ivec3(size));
    }

    ASSERT_TRUE(load(file(8, 8, 8, 2048)));
    EXPECT_EQ(sprite.getSize(), glm::ivec3(8));
    // The second voxel along x takes bytes 4 to 7. The last voxel, index 511, takes bytes 2044 to
    // 2047, which are 252 to 255 modulo 256.
    EXPECT_EQ(sprite.at(1, 0, 0), (RGBABytes { 4, 5, 6, 7 }));
    EXPECT_EQ(sprite.at(7, 7, 7), (RGBABytes { 252, 253, 254, 255 }));

    // One byte too many gives false, but unlike the damaged files above, the sprite is replaced:
    // load had reset it to 1x2x3, and it now measures 8.
    EXPECT_FALSE(load(file(8, 8, 8, 2049)));
    EXPECT_EQ(sprite.getSize(), glm::ivec3(8));
    EXPECT_EQ(sprite.at(7, 7, 7), (RGBABytes { 252, 253, 254, 255 }));
}

TEST_F(VoxelSpriteFile, WriteThenReadRoundTripsEverySizeUpTo64)
{
    const std::string path = (dir / "round.vsp").string();
    for (int axis = 0; axis < 3; ++axis) {
        for (int length = 0; length <= 64; ++length) {
            // One side varies while the others stay 3, so each axis meets every length from 0 to
            // 64 without testing all combinations.
            glm::ivec3 size(3);
            size[axis] = length;
            VoxelSprite written(size);
            // A volume of 0 skips the loop, so no side of 0 is ever divided by. Volumes reach 64 *
            // 9 = 576, so the colour also stores the index's second byte to keep voxels distinct.
            for (int index = 0; index < written.getVolume(); ++index)
                written.at(index % size.x, index / size.x % size.y, index / size.x / size.y)
                    = RGBABytes { uint8_t(index), uint8_t(index >> 8), uint8_t(axis), uint8_t(length) };
            written.writeToVSP(path);
            VoxelSprite read;
            ASSERT_TRUE(read.loadFromVSP(path)) << axis << " " << length;
            EXPECT_EQ(read, written) << axis << " " << length;
        }
    }
    // All three sides at the limit at once, the largest sprite that can be read back.
    VoxelSprite full(glm::ivec3(64));
    full.fill(marker);
    full.writeToVSP(path);
    VoxelSprite read;
    EXPECT_TRUE(read.loadFromVSP(path));
    EXPECT_EQ(read, full);

    // Too long to read back: written with its own size all the same.
    VoxelSprite tooLong(glm::ivec3(65, 1, 1));
    // Writing has no limit on the sides, so the file is complete at 16 + 260 = 276 bytes; only
    // reading refuses it.
    tooLong.writeToVSP(path);
    EXPECT_EQ(std::filesystem::file_size(path), 16u + 4u * 65u);
    EXPECT_FALSE(read.loadFromVSP(path));
}

TEST_F(VoxelSpriteFile, AssetsLoadByNameAndMissingArtStopsTheProgram)
{
    const std::filesystem::path sprites = dir / "sprites";
    std::filesystem::create_directories(sprites);
    VoxelSprite art(glm::ivec3(2, 1, 1));
    art.at(1, 0, 0) = marker;
    art.writeToVSP((sprites / "player.vsp").string());
    // The assets directory is a global setting, saved here so that it can be put back for later
    // tests.
    const std::string savedAssets = envVars.assetsDir;
    envVars.assetsDir = dir.path().string();

    VoxelSprite loaded;
    // The name alone is given; the directory "sprites" and the ending ".vsp" are added by the
    // loader.
    loaded.loadFromAssets("player");
    EXPECT_EQ(loaded, art);
    // Asserted before the entries 0 and 14 are read, the first and the last of the table.
    ASSERT_EQ(VoxelSprite::builtInSprites.size(), 15u);
    EXPECT_STREQ(VoxelSprite::builtInSprites[0].name, "player");
    EXPECT_EQ(VoxelSprite::builtInSprites[0].sprite, &VoxelSprite::player);
    EXPECT_STREQ(VoxelSprite::builtInSprites[14].name, "miningRigLaser");
    EXPECT_TRUE(VoxelSprite::cracks7.isSingularity());

    // Only player.vsp exists in the temporary directory, so this load must stop the program and
    // therefore runs in a child.
    const ChildCrash crashed = runInChildExpectingCrash([] { VoxelSprite().loadFromAssets("cracks1"); });
    // Restored only after the child has run, because the path in its message must point into the
    // temporary directory.
    envVars.assetsDir = savedAssets;
    EXPECT_TRUE(crashed.aborted);
    const std::string expected = "Failed to load voxel sprite file '" + (sprites / "cracks1.vsp").string() + "'!";
    EXPECT_NE(crashed.log.find(expected), std::string::npos) << crashed.log;
    EXPECT_NE(crashed.log.find("Loading sprite 'cracks1' ..."), std::string::npos) << crashed.log;
}

} // namespace quarrytide
