// The mirrored arrays on Mesa's software driver with the validation layer on: growth replaces the
// buffers, writes become per-element regions or one full copy, and what the device buffer holds
// after an upload is read back through a host-visible buffer.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "support/GpuContextTest.h"
#include "view/GPUMirroredArray.h"
#include "view/LightingStage.h"
#include "view/ParticlesStage.h"

namespace quarrytide {

namespace {
using Lights = GPUMirroredArray<LightingStage::LightSource>;

LightingStage::LightSource lightAt(uint32_t x) { return LightingStage::LightSource({ x, 0, 0 }, { 1, 0.5f, 0 }, 0.1f); }

class MirroredArrays : public GpuContextTest {
protected:
    // Uploads what is pending and returns what the device buffer then holds, element by element.
    template <typename T> std::vector<T> upload(GPUMirroredArray<T>& array)
    {
        const uint64_t bytes = array.count * sizeof(T);
        Vk::Buffer readback(context->getDevice(), bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        runOnGpu([&](Vk::CommandBuffer& cmd) {
            array.getDescSet(cmd);
            const Vk::Buffer& source = *array.getDeviceBuffer();
            cmd.barrier(source, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT,
                VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_ACCESS_TRANSFER_READ_BIT);
            cmd.copyBuffer(source, 0, readback, 0, bytes);
        });
        std::vector<T> held(array.count);
        std::memcpy(held.data(), readback.hostdata(), bytes);
        return held;
    }
    // Records into a command buffer that was never begun: the validation layer ends the test
    // program if anything is recorded.
    template <typename T> void expectNothingRecorded(GPUMirroredArray<T>& array)
    {
        const auto unused = context->createAsyncCommandBuffer();
        array.getDescSet(*unused);
    }
};
} // namespace

TEST_F(MirroredArrays, AppendsGrowToOneTwoFourAndReserveRoundsUpToAPowerOfTwo)
{
    Lights lights(context.get());
    EXPECT_EQ(lights.getCapacity(), 0u);
    EXPECT_EQ(lights.getDeviceBuffer(), nullptr);
    for (uint64_t capacity : { 1, 2, 4 }) {
        lights.append(lightAt(uint32_t(lights.count)));
        EXPECT_EQ(lights.getCapacity(), capacity);
        EXPECT_EQ(lights.getDeviceBuffer()->getSize(), capacity * 32);
    }
    GPUMirroredArray<ParticlesStage::Particle> particles(context.get());
    particles.reserve(5);
    EXPECT_EQ(particles.getCapacity(), 8u);
    EXPECT_EQ(particles.getDeviceBuffer()->getSize(), 8u * 112);
}

TEST_F(MirroredArrays, AfterGrowthOneFullCopyBringsEveryElementAndThenNothingIsPending)
{
    Lights lights(context.get());
    for (uint32_t i = 0; i < 5; ++i)
        lights.append(lightAt(i));
    EXPECT_TRUE(lights.isFullCopyPending());
    EXPECT_TRUE(lights.getDirtyRegions().empty());
    const std::vector<LightingStage::LightSource> held = upload(lights);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(held[i], lightAt(i)) << i;
    EXPECT_FALSE(lights.isFullCopyPending());
    expectNothingRecorded(lights);

    // A reserve that grows schedules the full copy again even though no element changed.
    lights.reserve(100);
    EXPECT_TRUE(lights.isFullCopyPending());
    EXPECT_EQ(upload(lights), held);
}

TEST_F(MirroredArrays, AnEighthOfTheArrayDirtySwitchesFromRegionsToOneFullCopy)
{
    struct Case {
        uint32_t elements;
        uint32_t writeThatSwitches;
    };
    // 16 elements: a region is added while at most 16 / 8 are pending, so the fourth write
    // switches; 7 elements: 7 / 8 is 0, so the second one does.
    for (const Case c : { Case { 16, 4 }, Case { 7, 2 } }) {
        SCOPED_TRACE(c.elements);
        Lights lights(context.get());
        for (uint32_t i = 0; i < c.elements; ++i)
            lights.append(lightAt(i));
        upload(lights);
        for (uint32_t write = 1; write < c.writeThatSwitches; ++write) {
            lights.replace(write, lightAt(100 + write));
            ASSERT_EQ(lights.getDirtyRegions().size(), write);
            EXPECT_EQ(lights.getDirtyRegions().back().srcOffset, write * 32u);
            EXPECT_EQ(lights.getDirtyRegions().back().size, 32u);
        }
        EXPECT_FALSE(lights.isFullCopyPending());
        lights.replace(0, lightAt(100));
        EXPECT_TRUE(lights.isFullCopyPending());
        EXPECT_TRUE(lights.getDirtyRegions().empty());
        const std::vector<LightingStage::LightSource> held = upload(lights);
        for (uint32_t i = 0; i < c.elements; ++i)
            EXPECT_EQ(held[i], lightAt(i < c.writeThatSwitches ? 100 + i : i)) << i;
    }
}

TEST_F(MirroredArrays, AHostOnlyArrayAttachedLaterUploadsEverythingItHolds)
{
    Lights lights;
    for (uint32_t i = 0; i < 5; ++i)
        lights.append(lightAt(i));
    EXPECT_FALSE(lights.isAttached());
    lights.attach(*context);
    EXPECT_EQ(lights.getDeviceBuffer()->getSize(), 8u * 32);
    const std::vector<LightingStage::LightSource> held = upload(lights);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(held[i], lightAt(i)) << i;
    lights.append(lightAt(5));
    EXPECT_EQ(upload(lights)[5], lightAt(5));
}

TEST_F(MirroredArrays, RegionsCarryOnlyTheWrittenElements)
{
    Lights lights(context.get());
    for (uint32_t i = 0; i < 64; ++i)
        lights.append(lightAt(i));
    upload(lights);
    lights.replace(9, lightAt(900));
    lights.replace(40, lightAt(4000));
    lights.replace(9, lightAt(901));
    EXPECT_EQ(lights.getDirtyRegions().size(), 3u);
    const std::vector<LightingStage::LightSource> held = upload(lights);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(held[i], lightAt(i == 9 ? 901 : i == 40 ? 4000 : i)) << i;
    expectNothingRecorded(lights);
}

TEST_F(MirroredArrays, WithValidationLayersACopyCarriesAtMost1025Regions)
{
    // The test context runs with validation layers on; 20,000 elements would allow 2,500 regions.
    Lights lights(context.get());
    lights.reserve(20000);
    for (uint32_t i = 0; i < 20000; ++i)
        lights.append(lightAt(i));
    upload(lights);
    for (uint32_t i = 0; i < 1025; ++i)
        lights.replace(i, lightAt(i + 1));
    EXPECT_EQ(lights.getDirtyRegions().size(), 1025u);
    lights.replace(5000, lightAt(0));
    EXPECT_TRUE(lights.isFullCopyPending());
    EXPECT_TRUE(lights.getDirtyRegions().empty());
}

} // namespace quarrytide
