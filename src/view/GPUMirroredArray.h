#pragma once
// A growable array of plain records that a shader reads as a storage buffer. The CPU writes
// elements at any time into a host copy and a host-visible staging buffer; the array remembers
// which elements changed, and getDescSet records the copies that bring the device-local buffer
// up to date before handing out the descriptor set (binding 0: the storage buffer).
//
// Growth replaces the buffers and the set without waiting for the device: frames recorded before
// it keep what they read alive (getObjectsInUse), so a light appended while the device still draws
// a long frame never holds the main thread.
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
    // The buffers go at once, without waiting for the device, unless a frame in flight holds them
    // (getObjectsInUse).
    ~GPUMirroredArray() = default;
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
        setLayout = context.arrayDescriptorSetLayout();
        validationLayers = context.getValidationLayers() == ValidationLayers::On;
        if (capacity != 0) {
            createObjects();
            dirtyRegions.clear();
            fullCopyPending = true;
        }
    }
    bool isAttached() const { return device != nullptr; }

    // Makes room for n elements. Growth replaces both buffers and the set and schedules one full
    // upload.
    void reserve(uint64_t n)
    {
        if (capacity >= n)
            return;
        capacity = grownCapacity(capacity, n);
        hostCopy.reserve(capacity);
        if (device)
            createObjects();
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
        if (objects)
            std::memcpy(static_cast<char*>(objects->staging->hostdata()) + index * sizeof(T), &value, sizeof(T));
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
    // Whoever submits cmd keeps getObjectsInUse() until the commands have run.
    Vk::DescriptorSet& getDescSet(Vk::CommandBuffer& cmd)
    {
        if (!objects)
            crash("GPUMirroredArray::getDescSet() called on an array without a device");
        if (!fullCopyPending && dirtyRegions.empty())
            return *objects->set;
        cmd.transitionBufferToTransferDst(*objects->device);
        if (fullCopyPending)
            cmd.copyBuffer(*objects->staging, 0, *objects->device, 0, count * sizeof(T));
        else
            cmd.copyBuffer(*objects->staging, *objects->device, dirtyRegions);
        cmd.transitionBufferToShaderRead(*objects->device);
        dirtyRegions.clear();
        fullCopyPending = false;
        return *objects->set;
    }
    // The buffers and the set that getDescSet's commands and the set's readers use.
    std::shared_ptr<void> getObjectsInUse() const { return objects; }

    const T& operator[](uint64_t index) const { return hostCopy[index]; }
    uint64_t getCapacity() const { return capacity; }
    const std::vector<VkBufferCopy>& getDirtyRegions() const { return dirtyRegions; }
    bool isFullCopyPending() const { return fullCopyPending; }
    // The device-local buffer; none before the first growth or without a device.
    const Vk::Buffer* getDeviceBuffer() const { return objects ? objects->device.get() : nullptr; }

    // Elements in use; read directly by the owner.
    uint64_t count = 0;

private:
    // The device objects of one capacity, replaced whole by growth.
    struct DeviceObjects {
        std::unique_ptr<Vk::Buffer> staging;
        std::unique_ptr<Vk::Buffer> device;
        std::shared_ptr<Vk::DescriptorPool> pool;
        std::unique_ptr<Vk::DescriptorSet> set;
    };

    // Replaces the objects with ones of capacity elements, the staging buffer holding the host copy.
    void createObjects()
    {
        const uint64_t bytes = capacity * sizeof(T);
        auto made = std::make_shared<DeviceObjects>();
        made->staging = std::make_unique<Vk::Buffer>(device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (count != 0)
            std::memcpy(made->staging->hostdata(), hostCopy.data(), count * sizeof(T));
        // Also a transfer source, so that what the shaders read can be copied back and checked.
        made->device = std::make_unique<Vk::Buffer>(device, bytes,
            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        made->pool = std::make_shared<Vk::DescriptorPool>(device, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 1);
        made->set = std::make_unique<Vk::DescriptorSet>(device, made->pool, *setLayout);
        made->set->setStorageBuffer(0, *made->device, 0, bytes);
        objects = std::move(made);
    }

    uint64_t capacity = 0;
    std::shared_ptr<Vk::Device> device;
    std::shared_ptr<Vk::DescriptorSetLayout> setLayout;
    std::shared_ptr<DeviceObjects> objects;
    std::vector<T> hostCopy;
    std::vector<VkBufferCopy> dirtyRegions;
    bool fullCopyPending = false;
    bool validationLayers = false;
};

} // namespace quarrytide
