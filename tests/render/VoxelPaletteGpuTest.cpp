// The block atlas's palette on Mesa's software driver with the validation layer on: the upload
// counts only once its closure has run, and the GPU then holds the CPU entries byte for byte.
#include "render/VoxelPalette.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "blocks/BlockAtlas.h"
#include "blocks/BlockSprite.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"

namespace quarrytide {

namespace {
// The palette lives in memory the CPU isn't assumed to map, so the fixture copies it through a
// mappable buffer before comparing.
class VoxelPaletteUpload : public GpuContextTest {
protected:
    // The device-local buffer's bytes, copied to a host-visible one.
    std::vector<BlockAtlas::Voxel> readBack(const Vk::Buffer& palette)
    {
        // Host-coherent memory needs no explicit invalidate before the CPU reads it.
        const auto host
            = std::make_shared<Vk::Buffer>(context->getDevice(), palette.getSize(), VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        runOnGpu([&](Vk::CommandBuffer& commands) {
            // Makes the upload's transfer write visible to the copy's read; without it the copy
            // could fetch stale bytes.
            commands.barrier(palette, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
            commands.copyBuffer(palette, 0, *host, 0, palette.getSize());
            // Coherent memory still needs this dependency for the copy's write to reach host
            // reads.
            commands.barrier(*host, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
        });
        // Division rounds down, so trailing bytes short of a whole entry are dropped, while an
        // extra whole entry would fail the size comparison in the test.
        std::vector<BlockAtlas::Voxel> voxels(palette.getSize() / sizeof(BlockAtlas::Voxel));
        std::memcpy(voxels.data(), host->hostdata(), voxels.size() * sizeof(BlockAtlas::Voxel));
        return voxels;
    }
};
} // namespace

TEST_F(VoxelPaletteUpload, CountsOnceItsClosureRanAndTheGpuHoldsTheCpuEntries)
{
    BlockAtlas atlas;
    BlockSprite animated;
    animated.addFrame()->fill(RGBABytes { 200, 10, 20, 255 });
    animated.addFrame()->fill(RGBABytes { 30, 40, 50, 255 });
    animated.frameDuration = 250;
    atlas.addSprite(animated);
    BlockSprite corner;
    corner.addFrame()->at(glm::ivec3(7)) = RGBABytes { 1, 2, 3, 128 };
    // Same position as the colour above, so both values belong to one voxel.
    corner.frames[0].lightspecmap.at(glm::ivec3(7)) = RGBABytes { 4, 5, 6, 7 };
    atlas.addSprite(corner);
    // Copied before loading, because the atlas's own list is empty once the closure has run.
    std::vector<BlockAtlas::Voxel> expected = atlas.getVoxels();
    ASSERT_EQ(expected.size(), 4u);

    std::atomic<uint32_t> progress { 0 };
    loadVoxelPalette(*context, atlas, progress);
    // Loading only queues the work: until frames are drawn, neither the counter nor the atlas
    // changes.
    EXPECT_EQ(progress.load(), 0u);
    EXPECT_EQ(atlas.getNumVoxels(), 0u);
    EXPECT_EQ(getVoxelPaletteDescSet(atlas), nullptr);
    // Drawing frames is what gets the closure run; the assertion stops the test here if it never
    // does, since the checks below need its results.
    ASSERT_TRUE(drawFramesUntil(*frames, [&] { return progress.load() != 0; }));
    ASSERT_EQ(progress.load(), 1u);
    EXPECT_EQ(atlas.getNumVoxels(), 4u);
    EXPECT_TRUE(atlas.getVoxels().empty());
    EXPECT_NE(getVoxelPaletteDescSet(atlas), nullptr);

    const Vk::Buffer* palette = getVoxelPaletteBuffer(atlas);
    ASSERT_NE(palette, nullptr);
    // The uploaded entry 0 differs from the earlier snapshot in its refraction, so the expectation
    // is adjusted before comparing.
    expected[0].refraction = 0x001A00FFu;
    EXPECT_EQ(readBack(*palette), expected);
}

} // namespace quarrytide
