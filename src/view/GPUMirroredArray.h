#pragma once
// A growable array of plain records that a shader reads as a storage buffer. The CPU writes
// elements at any time into a host copy and a host-visible staging buffer; the array remembers
// which elements changed, and getDescSet records the copies that bring the device-local buffer
// up to date before handing out the descriptor set (binding 0: the storage buffer).
//
// An array made without a device keeps its host copy and its bookkeeping only, until attach puts
// it on one: the chunk window fills its arrays from the first update, and the world display has
// a graphics context only from its first drawn frame on (a world shown without frames, as in
// headless runs, never gets one).

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include <vulkan/vulkan.h>

#include "foundation/Log.h"
#include "render/GraphicsContext.h"
#include "render/ValidationLayers.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"

namespace quarrytide {

template <typename T> class GPUMirroredArray {
    static_assert(std::is_trivially_copyable_v<T>, "the elements are copied byte for byte");

public:
    // Up to this many elements the capacity doubles; beyond it, it grows in fixed steps.
    static constexpr uint64_t doublingLimit = 0x2000000;
    static constexpr uint64_t linearGrowthStep = 0x1000000;
    // With validation layers on, a copy command carries at most this many regions plus one.
    static constexpr size_t validationRegionLimit = 1024;

    // Host copy only.
    GPUMirroredArray() = default;
    // On the context's device, with its validation choice; host copy only when there is none.
    explicit GPUMirroredArray(GraphicsContext* context)
    {
        if (context)
            attach(*context);
    }
    // The buffers go at once, without waiting for the device: the owner destroys the array only
    // when no frame in flight still reads them.
    ~GPUMirroredArray()
    {
        descriptorSet.reset();
        descriptorPool.reset();
        deviceBuffer.reset();
        stagingBuffer.reset();
    }
    GPUMirroredArray(const GPUMirroredArray&) = delete;
    GPUMirroredArray& operator=(const GPUMirroredArray&) = delete;

    // The capacity that growth from capacity reaches to hold n elements: 1 from nothing, then
    // doubling below doublingLimit and linear steps from there.
    static uint64_t grownCapacity(uint64_t capacity, uint64_t n)
    {
        if (capacity >= n)
            return capacity;
        if (capacity == 0)
            capacity = 1;
        while (capacity < n)
            capacity += capacity < doublingLimit ? capacity : linearGrowthStep;
        return capacity;
    }

    // Puts a host-only array on the context's device: the buffers are made for the capacity
    // reached so far and the next upload copies everything. Nothing happens the second time.
    void attach(GraphicsContext& context)
    {
        if (device)
            return;
        device = context.getDevice();
        validationLayers = context.getValidationLayers() == ValidationLayers::On;
        descriptorPool = std::make_shared<Vk::DescriptorPool>(device, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 1);
        descriptorSet
            = std::make_unique<Vk::DescriptorSet>(device, descriptorPool, *context.arrayDescriptorSetLayout());
        if (capacity != 0) {
            createBuffers();
            dirtyRegions.clear();
            fullCopyPending = true;
        }
    }
    bool isAttached() const { return device != nullptr; }

    // Makes room for n elements. Growth waits for the device, replaces both buffers and
    // schedules one full upload.
    void reserve(uint64_t n)
    {
        if (capacity >= n)
            return;
        capacity = grownCapacity(capacity, n);
        hostCopy.reserve(capacity);
        if (device) {
            device->waitIdle();
            createBuffers();
        }
        dirtyRegions.clear();
        fullCopyPending = true;
    }

    void append(const T& value)
    {
        reserve(count + 1);
        ++count;
        hostCopy.push_back(value);
        replace(count - 1, value);
    }

    // Overwrites an element in use (index below count). Past one eighth of the array dirty (or
    // 1,024 regions with validation layers on), one whole-range copy replaces the regions.
    void replace(uint64_t index, const T& value)
    {
        hostCopy[index] = value;
        if (stagingBuffer)
            std::memcpy(static_cast<char*>(stagingBuffer->hostdata()) + index * sizeof(T), &value, sizeof(T));
        if (fullCopyPending)
            return;
        if ((validationLayers && dirtyRegions.size() > validationRegionLimit)
            || dirtyRegions.size() > hostCopy.size() / 8) {
            fullCopyPending = true;
            dirtyRegions.clear();
            return;
        }
        const VkDeviceSize offset = index * sizeof(T);
        dirtyRegions.push_back(VkBufferCopy { offset, offset, sizeof(T) });
    }

    // Records the pending upload into cmd and returns the set. Called only while count is not 0.
    Vk::DescriptorSet& getDescSet(Vk::CommandBuffer& cmd)
    {
        if (!descriptorSet)
            crash("GPUMirroredArray::getDescSet() called on an array without a device");
        if (!fullCopyPending && dirtyRegions.empty())
            return *descriptorSet;
        cmd.transitionBufferToTransferDst(*deviceBuffer);
        if (fullCopyPending)
            cmd.copyBuffer(*stagingBuffer, 0, *deviceBuffer, 0, count * sizeof(T));
        else
            cmd.copyBuffer(*stagingBuffer, *deviceBuffer, dirtyRegions);
        cmd.transitionBufferToShaderRead(*deviceBuffer);
        dirtyRegions.clear();
        fullCopyPending = false;
        return *descriptorSet;
    }

    const T& operator[](uint64_t index) const { return hostCopy[index]; }
    uint64_t getCapacity() const { return capacity; }
    const std::vector<VkBufferCopy>& getDirtyRegions() const { return dirtyRegions; }
    bool isFullCopyPending() const { return fullCopyPending; }
    // The device-local buffer; none before the first growth or without a device.
    const Vk::Buffer* getDeviceBuffer() const { return deviceBuffer.get(); }

    // Elements in use; read directly by the owner.
    uint64_t count = 0;

private:
    // Replaces both buffers with ones of capacity elements, the staging one holding the host copy.
    void createBuffers()
    {
        const uint64_t bytes = capacity * sizeof(T);
        stagingBuffer.reset();
        stagingBuffer = std::make_unique<Vk::Buffer>(device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (count != 0)
            std::memcpy(stagingBuffer->hostdata(), hostCopy.data(), count * sizeof(T));
        deviceBuffer.reset();
        // Also a transfer source, so that what the shaders read can be copied back and checked.
        deviceBuffer = std::make_unique<Vk::Buffer>(device, bytes,
            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        descriptorSet->setStorageBuffer(0, *deviceBuffer, 0, bytes);
    }

    uint64_t capacity = 0;
    std::shared_ptr<Vk::Device> device;
    std::unique_ptr<Vk::Buffer> stagingBuffer;
    std::unique_ptr<Vk::Buffer> deviceBuffer;
    std::shared_ptr<Vk::DescriptorPool> descriptorPool;
    std::unique_ptr<Vk::DescriptorSet> descriptorSet;
    std::vector<T> hostCopy;
    std::vector<VkBufferCopy> dirtyRegions;
    bool fullCopyPending = false;
    bool validationLayers = false;
};

} // namespace quarrytide
