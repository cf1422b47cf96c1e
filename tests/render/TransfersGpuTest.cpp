// The transfer manager on Mesa's software driver with the validation layer on. A batch is held on
// the GPU by an event that only the host sets, so "still running" is a state the test controls.
#include <SDL2/SDL.h>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "render/GraphicsContext.h"
#include "render/TransferManager.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "support/GpuContextTest.h"
#include "support/HostGate.h"

namespace quarrytide {

namespace {
constexpr uint32_t transferTestMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

class Transfers : public GpuContextTest {
protected:
    void SetUp() override
    {
        GpuContextTest::SetUp();
        ASSERT_TRUE(context);
        device = context->getDevice();
        manager.init(device);
        gate = std::make_unique<HostGate>(device);
        ASSERT_TRUE(gate->isValid());
    }
    void TearDown() override
    {
        gate.reset();
        manager.release();
        buffers.clear();
        device.reset();
        GpuContextTest::TearDown();
    }
    // A host-visible source holding value and a host-visible destination, kept by the test.
    std::pair<Vk::Buffer*, Vk::Buffer*> makePair(uint32_t value)
    {
        auto source = std::make_shared<Vk::Buffer>(device, 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, transferTestMemory);
        std::memcpy(source->hostdata(), &value, 4);
        auto destination = std::make_shared<Vk::Buffer>(
            device, 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, transferTestMemory);
        std::memset(destination->hostdata(), 0, 4);
        buffers.push_back(source);
        buffers.push_back(destination);
        return { source.get(), destination.get() };
    }
    static uint32_t valueOf(const Vk::Buffer& buffer)
    {
        uint32_t value = 0;
        std::memcpy(&value, buffer.hostdata(), 4);
        return value;
    }
    void holdBatchOnGate()
    {
        manager.record([this](Vk::CommandBuffer& commands) { gate->holdTransfers(commands.inner()); });
    }
    // Syncs until the batch in flight has been counted.
    void syncUntilCounted()
    {
        device->waitIdle();
        manager.sync();
    }

    std::shared_ptr<Vk::Device> device;
    TransferManager manager;
    std::unique_ptr<HostGate> gate;
    std::vector<std::shared_ptr<Vk::Buffer>> buffers;
};
} // namespace

TEST_F(Transfers, CopiesBeforeOneSyncShareAGenerationAndARunningBatchHoldsTheNext)
{
    const auto [source1, destination1] = makePair(11);
    const auto [source2, destination2] = makePair(22);
    holdBatchOnGate();
    EXPECT_EQ(manager.addTransfer(*source1, *destination1, 4), 1);
    EXPECT_EQ(manager.addTransfer(*source2, *destination2, 4), 1);
    EXPECT_FALSE(manager.hasGenerationPassed(1));
    manager.sync();
    EXPECT_TRUE(manager.hasBatchInFlight());

    const auto [source3, destination3] = makePair(33);
    EXPECT_EQ(manager.addTransfer(*source3, *destination3, 4), 2);
    manager.sync(); // the first batch waits on the gate: nothing is submitted
    manager.sync();
    EXPECT_FALSE(manager.hasGenerationPassed(1));
    EXPECT_EQ(valueOf(*destination1), 0u);

    gate->open();
    device->waitIdle();
    EXPECT_FALSE(manager.hasGenerationPassed(1)) << "counted only when a sync polls the fence";
    manager.sync(); // counts batch 1, submits batch 2
    EXPECT_TRUE(manager.hasGenerationPassed(1));
    EXPECT_EQ(valueOf(*destination1), 11u);
    EXPECT_EQ(valueOf(*destination2), 22u);
    EXPECT_FALSE(manager.hasGenerationPassed(2));
    syncUntilCounted();
    EXPECT_TRUE(manager.hasGenerationPassed(2));
    EXPECT_EQ(valueOf(*destination3), 33u);
    EXPECT_FALSE(manager.hasBatchInFlight());
    manager.sync(); // nothing recorded: nothing submitted
    EXPECT_FALSE(manager.hasBatchInFlight());
}

} // namespace quarrytide
