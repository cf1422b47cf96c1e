// Cube maps and animations on Mesa's software driver with the validation layer on.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "render/CubemapAnimation.h"
#include "render/GraphicsContext.h"
#include "render/MaterialGpu.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"

namespace quarrytide {

namespace {
// Written as 0xRRGGBBAA, with a different colour for each face, so that two swapped layers can't
// go unnoticed.
const uint32_t faceColours[6] = { 0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0xFF00FFFF, 0x00FFFFFF };

// Fixture for the tests that load assets through a real Vulkan context: it writes source images
// below the asset folder the base class provides, and reads uploaded texels back for comparison.
class AssetUploads : public GpuContextTest {
protected:
    void writeFaces(const std::string& name, glm::uvec2 size)
    {
        // The index into faceFiles is also the layer number and the colour index, which ties each
        // file name to the layer it must land in.
        for (int layer = 0; layer < 6; ++layer)
            writeSolidImage(assets.path() / "cubemaps" / name / Cubemap::faceFiles[layer], size, faceColours[layer]);
    }
    // The first texel of each of the image's six layers.
    std::vector<uint32_t> readLayers(Vk::Image& image)
    {
        // One four-byte texel for each layer makes 24 bytes. The memory is host coherent, so the
        // memcpy below needs no explicit invalidate.
        const Vk::Buffer readback(context->getDevice(), 6 * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        // The buffer is read as soon as this call returns, so the recorded commands must have
        // finished by then.
        runOnGpu([&](Vk::CommandBuffer& commands) {
            VkImageMemoryBarrier barrier {};
            barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
            barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
            // The image must already be in the shader read layout, so its upload has to be
            // complete before readLayers is called. It is left in the transfer source layout, so a
            // further read or a draw sampling it would need another transition.
            barrier.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = image.inner();
            barrier.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6 };
            vkCmdPipelineBarrier(commands.inner(), VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
            for (uint32_t layer = 0; layer < 6; ++layer) {
                VkBufferImageCopy region {};
                // Texels are packed in layer order: layer 3 goes to byte 12 and becomes texels[3].
                region.bufferOffset = layer * 4;
                region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1 };
                region.imageExtent = { 1, 1, 1 };
                vkCmdCopyImageToBuffer(commands.inner(), image.inner(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    readback.inner(), 1, &region);
            }
        });
        std::vector<uint32_t> texels(6);
        std::memcpy(texels.data(), readback.hostdata(), 6 * 4);
        return texels;
    }
};

// RGBA bytes as the word a little-endian read of them gives.
uint32_t asWord(uint32_t rgba)
{
    // Reverses the four bytes: green, 0x00FF00FF, becomes 0xFF00FF00, since red is the first byte
    // in memory and so the lowest of the word.
    return (rgba >> 24) | ((rgba >> 8) & 0xFF00) | ((rgba << 8) & 0xFF0000) | (rgba << 24);
}
} // namespace

TEST_F(AssetUploads, SixFacesLandInTheirLayers)
{
    writeFaces("sky", { 4, 4 });
    Cubemap cubemap("sky");
    std::atomic<uint32_t> progress { 0 };
    CaptureStdout capture;
    cubemap.load(*context, progress);
    EXPECT_NE(capture.finish().find("[INFO] Loading cubemap 'sky' ...\n"), std::string::npos);
    // Loading only starts the upload. The count rises once frames are drawn, and by one for the
    // whole cube map, not one for each face.
    EXPECT_EQ(progress.load(), 0u);
    EXPECT_TRUE(drawFramesUntil(*frames, [&] { return progress.load() != 0; }));
    EXPECT_EQ(progress.load(), 1u);
    std::vector<uint32_t> expected;
    for (const uint32_t colour : faceColours)
        expected.push_back(asWord(colour));
    EXPECT_EQ(readLayers(*cubemap.image), expected);
    // Every face is lit, the bottom one too: a filtered read may be lit in every direction.
    EXPECT_GT(cubemap.litReach, 3.1416f);
}

// The angle from the map's +y axis of a face's farthest lit texel, as Vulkan lays the faces out:
// the top face's middle is the axis itself, a side face's first row lies above its middle and its
// last row below, and the bottom face lies beyond a right angle everywhere.
TEST(CubemapLitAngle, IsTheFarthestLitTexelsAngleFromTheYAxis)
{
    // Starts from an all-zero face and sets a single component to 1 with the last one left at 0,
    // so even the faintest texel has to count as lit.
    const auto faceLitAt = [](std::initializer_list<glm::uvec2> texels) {
        Bitmap face({ 5, 5 }, nullptr);
        for (const glm::uvec2 texel : texels)
            face.setColor(texel, 0, 0, 1, 0);
        return face;
    };
    // A face with nothing lit gives a negative angle, which keeps it apart from the 0 of a face
    // lit only at its middle.
    EXPECT_LT(Cubemap::litAngleOfFace(faceLitAt({}), 2), 0.0f);
    // Texel centres map to -1..1 across the face: texel 2 of 5 gives 2 * 2.5 / 5 - 1 = 0, and
    // texel 4 gives 0.8.
    EXPECT_FLOAT_EQ(Cubemap::litAngleOfFace(faceLitAt({ { 2, 2 } }), 2), 0.0f);
    // s = 0.8 and t = 0.8 on the top face: the angle of (0.8, 1, 0.8) from +y.
    const float corner = std::acos(1.0f / std::sqrt(2.28f));
    EXPECT_NEAR(Cubemap::litAngleOfFace(faceLitAt({ { 2, 2 }, { 4, 4 } }), 2), corner, 1e-5f);
    // A side face's first row, t = -0.8 in the middle column: (1, 0.8, 0) on the +x face.
    const float above = std::acos(0.8f / std::sqrt(1.64f));
    // Layers 0, 1, 4 and 5 are the x and z faces; 2 and 3 are the top and bottom.
    for (uint32_t side : { 0u, 1u, 4u, 5u }) {
        EXPECT_NEAR(Cubemap::litAngleOfFace(faceLitAt({ { 2, 0 } }), side), above, 1e-5f) << side;
        // The last row mirrors the first below the horizon, so the angle goes from about 0.896 to
        // 2.246 radians, and the farther texel must win.
        EXPECT_NEAR(Cubemap::litAngleOfFace(faceLitAt({ { 2, 0 }, { 2, 4 } }), side), 3.14159f - above, 1e-5f) << side;
    }
    EXPECT_NEAR(Cubemap::litAngleOfFace(faceLitAt({ { 2, 2 } }), 3), 3.14159f, 1e-5f);
}

TEST_F(AssetUploads, AMissingOrMisSizedFaceStopsNamingIt)
{
    writeFaces("sky", { 4, 4 });
    const std::filesystem::path folder = assets.path() / "cubemaps" / "sky";
    writeSolidImage(folder / "bottom.jpg", { 4, 8 }, 0xFFFFFFFF);
    // The load ends its process with a crash message, so it runs in a child whose log is checked
    // here.
    ChildCrash result = runInChildExpectingCrash([this] {
        std::atomic<uint32_t> progress { 0 };
        Cubemap("sky").load(*context, progress);
    });
    EXPECT_NE(result.log.find("[CRASH] Cube map face '" + (folder / "bottom.jpg").string()
                  + "' is 4 x 8 pixels, unlike the first face's 4 x 4!"),
        std::string::npos)
        << result.log;

    // The wrongly sized bottom face is still in place, yet the missing top face is the one that
    // must be reported.
    std::filesystem::remove(folder / "top.jpg");
    result = runInChildExpectingCrash([this] {
        std::atomic<uint32_t> progress { 0 };
        Cubemap("sky").load(*context, progress);
    });
    EXPECT_NE(result.log.find("[CRASH] Failed to load image file '" + (folder / "top.jpg").string() + "'!"),
        std::string::npos)
        << result.log;
}

TEST_F(AssetUploads, AnimationFramesRunToTheFirstGapAndFollowTheClock)
{
    const std::filesystem::path folder = assets.path() / "animations" / "spin";
    // Numbering starts at 1 and the missing 3.png ends the run, so 4.png is ignored and two frames
    // remain.
    for (const char* file : { "1.png", "2.png", "4.png" })
        writeSolidImage(folder / file, { 2, 2 }, 0xFFFFFFFF);
    // A folder holding only 0.png counts as having no frames, because the search begins at 1.png.
    writeSolidImage(assets.path() / "animations" / "empty" / "0.png", { 2, 2 }, 0xFFFFFFFF);

    Animation spin("spin", 33);
    EXPECT_EQ(&spin.getCurrentFrame(), &Material::white) << "no frames yet";
    std::atomic<uint32_t> progress { 0 };
    {
        CaptureStdout quiet;
        spin.load(*context, progress);
    }
    // Unlike the cube map's, this count is already up when load returns, before a frame has been
    // drawn, so the materials' uploads are checked separately below.
    EXPECT_EQ(progress.load(), 1u);
    ASSERT_EQ(spin.frames.size(), 2u);
    EXPECT_STREQ(spin.frames[1]->name, "../animations/spin/2");
    // A material counts as uploaded once it has a GPU record that no longer holds its staging
    // memory; having no record yet counts as not uploaded.
    const auto uploaded = [](const Material& material) {
        const MaterialGpu* gpu = findMaterialGpu(material);
        return gpu && !gpu->holdsStaging();
    };
    EXPECT_TRUE(drawFramesUntil(*frames, [&] { return uploaded(*spin.frames[1]); }));
    EXPECT_TRUE(uploaded(*spin.frames[0]) && uploaded(*spin.frames[1]));
    EXPECT_EQ(spin.frames[0]->width(), 2);

    const ChildCrash result = runInChildExpectingCrash([this] {
        std::atomic<uint32_t> count { 0 };
        Animation("empty", 33).load(*context, count);
    });
    EXPECT_TRUE(result.log.ends_with("[CRASH] No frames found for animation 'empty'!\n")) << result.log;
}

TEST(AnimationClock, FrameFollowsTheTicks)
{
    Animation animation("clock", 33);
    // Frames are added directly rather than loaded, so the clock can be tested without a GPU
    // context.
    for (int frame = 0; frame < 30; ++frame)
        animation.frames.push_back(std::make_shared<Material>());
    // Thirty frames of 33 ticks make a cycle of 990. Tick 989 is still in frame 989 / 33 = 29,
    // while 1000 / 33 = 30 wraps round to frame 0.
    EXPECT_EQ(&animation.getFrameAt(1000), animation.frames[0].get());
    EXPECT_EQ(&animation.getFrameAt(989), animation.frames[29].get());
    EXPECT_EQ(&animation.getFrameAt(0), animation.frames[0].get());
}

} // namespace quarrytide
