// Loading catalogue materials on Mesa's software driver with the validation layer on.
#include <SDL2/SDL.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "foundation/Material.h"
#include "render/GraphicsContext.h"
#include "render/MaterialGpu.h"
#include "render/MaterialLoading.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"

namespace quarrytide {

namespace {
class Materials : public GpuContextTest {
protected:
    // The 8 bytes of the material's metadata uniform, copied back from the GPU.
    std::vector<uint8_t> readMetadata(const MaterialGpu& gpu)
    {
        // The memory is host-coherent, so once the copy has run the bytes can be read through
        // hostdata() without an invalidate. The material's metadata buffer must exist by then, so
        // the test calls this after the upload has been counted.
        const Vk::Buffer readback(context->getDevice(), 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        runOnGpu([&](Vk::CommandBuffer& commands) { commands.copyBuffer(*gpu.metadata, 0, readback, 0, 8); });
        std::vector<uint8_t> bytes(8);
        std::memcpy(bytes.data(), readback.hostdata(), 8);
        return bytes;
    }
};
} // namespace

// Follows one material through two states. After loadMaterial the image is decoded and its staging
// bytes are held, but nothing is counted; some frames later the textures and the set exist, the
// staging is gone and the counter is one higher.
TEST_F(Materials, ACatalogueMaterialGetsFiveComponentsAndCountsWhenItsClosureRan)
{
    writeSolidImage(assets.path() / "images" / "stick.png", { 16, 32 }, 0x204060FF);
    // Starting at 5 rather than 0 shows that the load adds one to the counter instead of setting
    // it.
    std::atomic<uint32_t> counter { 5 };
    CaptureStdout capture;
    loadMaterial(*context, Material::stick, counter);
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[INFO] Loading material 'stick' ...\n"), std::string::npos) << log;

    EXPECT_EQ(Material::stick.width(), 16);
    EXPECT_EQ(Material::stick.height(), 32);
    // Bound by reference before any frame runs, so the same component can be checked again after
    // the upload, when its staging must be empty.
    const auto& components = Material::stick.getComponents();
    ASSERT_EQ(components.size(), 5u);
    // Four bytes are a single RGBA pixel although the image is 16 x 32: this component and the
    // next hold one constant colour each.
    EXPECT_EQ(components[2].staging, (std::vector<uint8_t> { 0, 0, 0, 255 }));
    EXPECT_EQ(components[1].staging, (std::vector<uint8_t> { 0, 0, 255, 255 }));
    const MaterialGpu* gpu = findMaterialGpu(Material::stick);
    ASSERT_NE(gpu, nullptr);
    EXPECT_TRUE(gpu->holdsStaging());
    EXPECT_EQ(counter.load(), 5u) << "counted before its upload ran";

    // The upload is submitted at a frame's start and counted at a later one that finds it done.
    EXPECT_TRUE(drawFramesUntil(*frames, [&] { return counter.load() != 5; }));
    EXPECT_EQ(counter.load(), 6u);
    EXPECT_FALSE(gpu->holdsStaging());
    EXPECT_EQ(gpu->textures.size(), 5u);
    EXPECT_NE(gpu->set, nullptr);
    // Two little-endian 32-bit numbers: width 16, then height 32.
    EXPECT_EQ(readMetadata(*gpu), (std::vector<uint8_t> { 16, 0, 0, 0, 32, 0, 0, 0 }));
    // The upload copies are gone; the decoded image stays for the material's life.
    EXPECT_TRUE(components[0].staging.empty());
    const uint8_t* pixels = Material::stick.getPixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 4), (std::vector<uint8_t> { 0x20, 0x40, 0x60, 0xFF }));
    // 16 * 32 = 512 pixels of 4 bytes, so the last one starts at byte 511 * 4 = 2044.
    const size_t last = (16 * 32 - 1) * 4;
    EXPECT_EQ(
        std::vector<uint8_t>(pixels + last, pixels + last + 4), (std::vector<uint8_t> { 0x20, 0x40, 0x60, 0xFF }));
    Material::stick.clear();
    EXPECT_EQ(Material::stick.getPixels(), nullptr);
}

TEST_F(Materials, AMissingOrTruncatedFileStopsWithTheFullPath)
{
    const std::string path = (assets.path() / "images" / "stick.png").string();
    std::filesystem::remove(path);
    // A failed load aborts its process, so each attempt runs in a child and the test reads the log
    // the child left.
    const auto loadStick = [this] {
        std::atomic<uint32_t> counter { 0 };
        loadMaterial(*context, Material::stick, counter);
    };
    ChildCrash result = runInChildExpectingCrash(loadStick);
    EXPECT_TRUE(result.aborted);
    const size_t announced = result.log.find("[INFO] Loading material 'stick' ...");
    const size_t failed = result.log.find("[CRASH] Failed to load image file '" + path + "'!");
    // Asserted before the order is compared: npos is the largest size_t, so without a crash line
    // the comparison below would pass for any position found.
    ASSERT_NE(failed, std::string::npos) << result.log;
    EXPECT_LT(announced, failed) << "the line is logged before the file is read";

    writeSolidImage(path, { 16, 16 }, 0xFFFFFFFF);
    // The file now exists but ends after 40 bytes, which must be reported in the same words as a
    // missing file.
    std::filesystem::resize_file(path, 40);
    result = runInChildExpectingCrash(loadStick);
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Failed to load image file '" + path + "'!"), std::string::npos) << result.log;
}

TEST(MaterialCatalogue, HoldsTheNamesInDeclarationOrder)
{
    const auto& all = Material::catalogue();
    // Fatal on a mismatch, because the lines below index up to 192 unchecked. Adding or moving a
    // material shifts these positions.
    ASSERT_EQ(all.size(), 193u);
    EXPECT_STREQ(all[0]->name, "crosshair");
    EXPECT_STREQ(all[2]->name, "stick");
    EXPECT_EQ(all[2], &Material::stick);
    EXPECT_STREQ(all[106]->name, "quarrytideAvatar");
    EXPECT_STREQ(all[192]->name, "plutoniumFissionCell");
    for (const Material* material : all)
        EXPECT_EQ(material->constantColor, (RGBABytes { 0, 0, 0, 255 })) << material->name;
}

} // namespace quarrytide
