#pragma once
// Buffer-to-buffer copies that any thread can record and the main thread submits once a frame:
// two command buffers take turns, one recording while the other's batch runs under a fence, and
// generation numbers tell a caller when its copy has reached the GPU. Render-internal header.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quarrytide {

namespace Vk {
class Buffer;
class CommandBuffer;
class CommandPool;
class Device;
class Fence;
}

class TransferManager {
public:
    TransferManager() = default;
    ~TransferManager() { release(); }
    TransferManager(const TransferManager&) = delete;
    TransferManager& operator=(const TransferManager&) = delete;

    // Creates the two pools and buffers and begins recording on the first.
    void init(std::shared_ptr<Vk::Device> device);
    // Records the copy of size bytes from offset 0 to offset 0 between the destination's
    // barriers; returns the generation of the batch it joins. Any thread.
    int32_t addTransfer(const Vk::Buffer& source, const Vk::Buffer& destination, uint64_t size);
    // Records other commands into the batch being recorded, under the same lock. Any thread.
    int32_t record(const std::function<void(Vk::CommandBuffer&)>& commands);
    bool hasGenerationPassed(int32_t generation) const { return m_completedGeneration >= generation; }
    // Main thread, once a frame: counts a finished batch and submits the recorded one, unless a
    // batch is still running or another thread is recording.
    void sync();

    // Drops the fence, the buffers and the pools (the device must be idle).
    void release();

    bool hasBatchInFlight() const { return m_fence != nullptr; }
    int32_t getCompletedGeneration() const { return m_completedGeneration; }

private:
    std::mutex m_mutex;
    std::shared_ptr<Vk::Device> m_device;
    std::shared_ptr<Vk::CommandPool> m_commandPools[2];
    std::shared_ptr<Vk::CommandBuffer> m_commandBuffers[2];
    std::shared_ptr<Vk::Fence> m_fence;
    int32_t m_current = 0;
    int32_t m_completedGeneration = 0;
    int32_t m_generation = 1;
    bool m_hasTransfers = false;
};

} // namespace quarrytide
