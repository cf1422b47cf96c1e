#pragma once
// Command pools and command buffers: the one recording interface of the renderer. Every upload,
// barrier, copy, draw, dispatch and timestamp is recorded through CommandBuffer's helpers and
// every submission goes to the device's graphics queue through submit(). A command buffer and
// its pool are used by one thread at a time; only the main thread submits. Render-internal.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "render/VkCore.h"

namespace quarrytide::Vk {

class Buffer;
class DescriptorSet;
class Fence;
class Framebuffer;
class Image;
class Pipeline;
class QueryPool;
class RenderPass;
class Semaphore;

class CommandPool {
public:
    CommandPool(std::shared_ptr<Device> device, uint32_t flags, uint32_t queueFamily);
    ~CommandPool();
    CommandPool(const CommandPool&) = delete;
    CommandPool& operator=(const CommandPool&) = delete;

    VkCommandPool inner() const { return m_pool; }

private:
    std::shared_ptr<Device> m_device;
    VkCommandPool m_pool = VK_NULL_HANDLE;
};

// The stage and access masks of one barrier.
struct BarrierMasks {
    uint32_t sourceStage = 0;
    uint32_t sourceAccess = 0;
    uint32_t destinationStage = 0;
    uint32_t destinationAccess = 0;
    bool operator==(const BarrierMasks&) const = default;
};

enum class BufferTransition { ToTransferDst, ToDraw, ToShaderRead };

class CommandBuffer {
public:
    CommandBuffer(std::shared_ptr<Device> device, std::shared_ptr<CommandPool> pool, VkCommandBufferLevel level);
    ~CommandBuffer() = default;
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // The masks of the fixed buffer barriers and of the three supported layout transitions
    // (empty for any other pair of layouts).
    static BarrierMasks bufferTransitionMasks(BufferTransition transition);
    static std::optional<BarrierMasks> layoutTransitionMasks(VkImageLayout oldLayout, VkImageLayout newLayout);

    void reset(uint32_t flags);
    void begin(uint32_t usage);
    void begin(const RenderPass& renderPass, uint32_t subpass, const Framebuffer& framebuffer);
    void end();
    void waitFor(const Semaphore& semaphore, uint32_t stageMask);
    void signal(const Semaphore& semaphore);
    // Waits and signals stay until reset(), so a second submit repeats them.
    void submit(const Fence* fence);
    void execute(const CommandBuffer& secondary);
    VkCommandBuffer inner() const { return m_buffer; }
    const std::vector<VkSemaphore>& getWaitSemaphores() const { return m_waitSemaphores; }
    const std::vector<uint32_t>& getWaitStages() const { return m_waitStages; }
    const std::vector<VkSemaphore>& getSignalSemaphores() const { return m_signalSemaphores; }

    void beginRenderPass(const RenderPass& renderPass, const Framebuffer& framebuffer, VkExtent2D extent,
        const std::vector<VkClearValue>& clearValues, VkSubpassContents contents);
    void endRenderPass();
    void bindPipeline(VkPipelineBindPoint bindPoint, const Pipeline& pipeline);
    void bindDescriptorSet(
        VkPipelineBindPoint bindPoint, const Pipeline& pipeline, uint32_t set, const DescriptorSet& descriptorSet);
    void pushConstants(const Pipeline& pipeline, uint32_t stages, uint32_t offset, uint32_t size, const void* data);
    void setViewport(float x, float y, float width, float height, float minDepth, float maxDepth);
    void setScissor(VkRect2D rectangle);
    void bindVertexBuffer(int binding, const Buffer& buffer, uint64_t offset);
    void bindIndexBuffer(const Buffer& buffer, uint64_t offset, VkIndexType type);
    void draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance);
    void drawIndexed(
        uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int vertexOffset, uint32_t firstInstance);
    void dispatch(glm::uvec3 groups);

    void copyBuffer(const Buffer& source, uint64_t sourceOffset, const Buffer& destination, uint64_t destinationOffset,
        uint64_t size);
    void copyBuffer(const Buffer& source, const Buffer& destination, const std::vector<VkBufferCopy>& regions);
    void copyBufferToImage(
        const Buffer& buffer, const Image& image, uint32_t width, uint32_t height, uint32_t arrayLayer);
    // Always reads array layer 0; the last argument is accepted for callers that pass a layer.
    void copyImageToBuffer(VkImage image, const Buffer& buffer, uint32_t width, uint32_t height, uint32_t unused);
    void copyImageToBuffer(const Image& image, const Buffer& buffer, uint32_t width, uint32_t height, uint32_t unused);

    void transitionBufferToTransferDst(const Buffer& buffer);
    void transitionBufferToDraw(const Buffer& buffer);
    void transitionBufferToShaderRead(const Buffer& buffer);
    void barrier(const Buffer& buffer, uint32_t sourceStage, uint32_t sourceAccess, uint32_t destinationStage,
        uint32_t destinationAccess);
    void transitionImageLayout(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout);
    // A barrier over a colour image's first level and its layers, from one layout to another (or
    // the same).
    void barrier(const Image& image, VkImageLayout oldLayout, VkImageLayout newLayout, uint32_t sourceStage,
        uint32_t sourceAccess, uint32_t destinationStage, uint32_t destinationAccess);
    void transitionImageLayout(const Image& image, VkImageLayout oldLayout, VkImageLayout newLayout);

    void resetQueryPool(const QueryPool& pool, uint32_t first, uint32_t count);
    void writeTimestamp(const QueryPool& pool, uint32_t query);

private:
    void recordBufferTransition(const Buffer& buffer, BufferTransition transition);
    void recordImageBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout, const BarrierMasks& masks);

    std::shared_ptr<Device> m_device;
    std::shared_ptr<CommandPool> m_pool;
    VkCommandBuffer m_buffer = VK_NULL_HANDLE;
    std::vector<VkSemaphore> m_waitSemaphores;
    std::vector<uint32_t> m_waitStages;
    std::vector<VkSemaphore> m_signalSemaphores;
};

} // namespace quarrytide::Vk
