// Uploads handed to the main thread's batches, on Mesa's software driver with the validation layer
// on. An upload can be held on the GPU by an event that only the host sets, so "not yet run" is a
// state the test controls while frames go on.
#include <SDL2/SDL.h>

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/GraphicsContext.h"
#include "render/UploadBatches.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "support/GpuContextTest.h"
#include "support/HostGate.h"

namespace quarrytide {

namespace {
constexpr uint32_t uploadTestMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

class UploadBatches : public GpuContextTest {
protected:
    void SetUp() override
    {
        GpuContextTest::SetUp();
        ASSERT_TRUE(context);
        device = context->getDevice();
        gate = std::make_unique<HostGate>(device);
        ASSERT_TRUE(gate->isValid());
    }
    void TearDown() override
    {
        gate.reset();
        device.reset();
        GpuContextTest::TearDown();
    }

    // Hands over a copy of value into a fresh host-visible buffer, recorded on this thread the way
    // a loader thread records; the finishing step notes the value the buffer held when it ran. The
    // step owns both buffers, as a loader's step owns its staging copy.
    void handOverCopy(uint32_t value, bool gated = false, uint32_t stepMs = 0)
    {
        auto source = std::make_shared<Vk::Buffer>(device, 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, uploadTestMemory);
        std::memcpy(source->hostdata(), &value, 4);
        auto destination = std::make_shared<Vk::Buffer>(device, 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, uploadTestMemory);
        std::memset(destination->hostdata(), 0, 4);
        std::shared_ptr<Vk::CommandBuffer> commands = context->createAsyncCommandBuffer();
        commands->reset(0);
        commands->begin(0);
        if (gated)
            gate->holdTransfers(commands->inner());
        commands->copyBuffer(*source, 0, *destination, 0, 4);
        postUpload(
            std::move(commands), [this, source, destination, stepMs, on = context.get()](GraphicsContext& given) {
                EXPECT_EQ(&given, on);
                SDL_Delay(stepMs);
                uint32_t copied = 0;
                std::memcpy(&copied, destination->hostdata(), 4);
                finished.push_back(copied);
            });
    }
    // The start of a frame: what the frame loop runs before recording (a frame of its own would
    // present behind a held upload, which the software driver waits for).
    void runFrameStarts(int count)
    {
        for (int frame = 0; frame < count; ++frame)
            context->runPostedClosures();
    }
    // Runs frame starts until count uploads have finished, within a generous number of them.
    void runUntilFinished(size_t count)
    {
        for (int frame = 0; frame < 5000 && finished.size() < count; ++frame) {
            context->runPostedClosures();
            if (finished.size() < count)
                SDL_Delay(1);
        }
    }

    std::shared_ptr<Vk::Device> device;
    std::unique_ptr<HostGate> gate;
    // The value each finishing step found in its destination, in the order they ran.
    std::vector<uint32_t> finished;
};
} // namespace

TEST_F(UploadBatches, AFinishingStepRunsOnlyOnceTheGpuHasRunItsUploadAndNoFrameStartWaitsForIt)
{
    handOverCopy(7, true);
    EXPECT_TRUE(finished.empty()) << "handing over only queues";
    runFrameStarts(20);
    EXPECT_TRUE(finished.empty()) << "the upload waits on the GPU; a frame start must not wait for it";
    gate->open();
    runUntilFinished(1);
    ASSERT_EQ(finished, std::vector<uint32_t> { 7 }) << "the step sees what the GPU wrote";
}

TEST_F(UploadBatches, ABurstLargerThanOneBatchFinishesInHandOverOrder)
{
    std::vector<uint32_t> expected;
    for (uint32_t value = 1; value <= 150; ++value) {
        handOverCopy(value);
        expected.push_back(value);
    }
    runUntilFinished(expected.size());
    EXPECT_EQ(finished, expected);
    EXPECT_EQ(GraphicsContext::getPendingSubmissions(), 0) << "the pump stops once everything finished";
}

TEST_F(UploadBatches, AFrameStartStopsFinishingPastItsBudgetAndTheNextGoesOn)
{
    for (uint32_t value = 1; value <= 3; ++value)
        handOverCopy(value, false, 3);
    for (int frame = 0; frame < 5000 && finished.empty(); ++frame) {
        context->runPostedClosures();
        SDL_Delay(1);
    }
    EXPECT_EQ(finished.size(), 1u) << "a step of 3 ms uses up the frame's 2 ms";
    runUntilFinished(3);
    EXPECT_EQ(finished, (std::vector<uint32_t> { 1, 2, 3 }));
}

TEST_F(UploadBatches, TheContextsEndFinishesEveryUploadStillHandedOver)
{
    handOverCopy(3);
    handOverCopy(4);
    gate.reset();
    device.reset();
    frames.reset();
    context.reset();
    EXPECT_EQ((std::vector<uint32_t> { 3, 4 }), finished);
}

} // namespace quarrytide
