#pragma once
// Wrappers of single Vulkan objects: buffers and images with memory from the device's allocator,
// raw device memory, image views, samplers, framebuffers, fences, semaphores and timestamp query
// pools. Each holds the device, creates its object in the constructor with fixed settings
// (crash() with a fixed message on failure), hands the handle out through inner() and destroys
// it in the destructor. Render-internal header.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/VkCore.h"

namespace quarrytide::Vk {

struct Allocation;
class Image;
class RenderPass;

class Buffer {
public:
    // Host-visible memory (bit 2 of the property flags) is mapped at once and stays mapped.
    Buffer(std::shared_ptr<Device> device, uint64_t size, uint32_t usage, uint32_t memoryProperties,
        VkSharingMode sharing = VK_SHARING_MODE_EXCLUSIVE);
    // A buffer over the memory of a linear image, which it keeps: its words are the image's texels,
    // laid out as Image::getLinearLayout says. Fatal where the device cannot place a buffer there.
    Buffer(std::shared_ptr<Device> device, std::shared_ptr<Image> image, uint32_t usage);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // The persistent mapping; fatal on a buffer that is not host-visible.
    void* hostdata() const;
    void flush(uint64_t offset, uint64_t size) const;
    uint64_t getSize() const { return m_size; }
    VkBuffer inner() const { return m_buffer; }
    const Allocation* getAllocation() const { return m_allocation; }
    // Writes zeros over the buffer's memory through a mapping, so that its pages are in before the
    // device first writes them; false when its memory cannot be mapped. Only for a buffer whose
    // contents are not yet defined.
    bool faultInMemory();

private:
    std::shared_ptr<Device> m_device;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    uint64_t m_size = 0;
    Allocation* m_allocation = nullptr;
    // The image whose memory the buffer lies in, for a buffer over one.
    std::shared_ptr<Image> m_over;
    void* m_mapped = nullptr;
};

// A view of a buffer as an array of 32-bit unsigned texels, for shaders that read it with
// texelFetch. It keeps its buffer alive. The view covers the buffer from its start, up to the
// device's largest texel buffer; texels past the view read as zero.
class BufferView {
public:
    BufferView(std::shared_ptr<Device> device, std::shared_ptr<Buffer> buffer);
    ~BufferView();
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    VkBufferView inner() const { return m_view; }
    // Texels the view covers.
    uint64_t getTexelCount() const { return m_texels; }

private:
    std::shared_ptr<Device> m_device;
    std::shared_ptr<Buffer> m_buffer;
    VkBufferView m_view = VK_NULL_HANDLE;
    uint64_t m_texels = 0;
};

// Raw device memory outside the allocator.
class DeviceMemory {
public:
    DeviceMemory(std::shared_ptr<Device> device, uint32_t memoryType, uint64_t size);
    ~DeviceMemory();
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;

    VkDeviceMemory inner() const { return m_memory; }

private:
    std::shared_ptr<Device> m_device;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
};

class Image {
public:
    Image(std::shared_ptr<Device> device, VkImageType type, uint32_t width, uint32_t height, VkFormat format,
        uint32_t usage, uint32_t memoryProperties, uint32_t arrayLayers = 1, uint32_t flags = 0,
        VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL, VkSharingMode sharing = VK_SHARING_MODE_EXCLUSIVE);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    VkFormat getFormat() const { return m_format; }
    VkImage inner() const { return m_image; }
    const Allocation* getAllocation() const { return m_allocation; }
    // Where the first level and layer of a linear image lie in its memory: the offset and the
    // bytes from one row to the next.
    VkSubresourceLayout getLinearLayout() const;
    // Writes zeros over the image's memory through a mapping, so that its pages are in before
    // the device first writes them; false when its memory cannot be mapped. Only for an image
    // whose contents are not yet defined (its layout still undefined).
    bool faultInMemory();

private:
    std::shared_ptr<Device> m_device;
    VkImage m_image = VK_NULL_HANDLE;
    VkFormat m_format;
    Allocation* m_allocation = nullptr;
};

class ImageView {
public:
    // A 2D colour view of an image someone else keeps alive (the swapchain's images).
    ImageView(std::shared_ptr<Device> device, VkImage image, VkFormat format);
    // A view that keeps its image alive.
    ImageView(std::shared_ptr<Device> device, std::shared_ptr<Image> image, VkImageViewType type, uint32_t aspect);
    // A view that keeps its image alive and reads it in another format of the same texel size (the
    // image made with VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT).
    ImageView(std::shared_ptr<Device> device, std::shared_ptr<Image> image, VkImageViewType type, uint32_t aspect,
        VkFormat format);
    ~ImageView();
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;

    VkImageView inner() const { return m_view; }

private:
    void create(VkImage image, VkImageViewType type, VkFormat format, uint32_t aspect);

    VkImageView m_view = VK_NULL_HANDLE;
    std::shared_ptr<Device> m_device;
    std::shared_ptr<Image> m_image;
};

class Sampler {
public:
    // A complete sampler create record with the program's defaults; the setters chain.
    struct Builder : VkSamplerCreateInfo {
        Builder();
        Builder& cubemap();
        Builder& bilinear();
        std::unique_ptr<Sampler> build(std::shared_ptr<Device> device) const;
    };

    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    VkSampler inner() const { return m_sampler; }

private:
    Sampler(std::shared_ptr<Device> device, const VkSamplerCreateInfo& info);

    std::shared_ptr<Device> m_device;
    VkSampler m_sampler = VK_NULL_HANDLE;
};

// The three samplers that every user of one device shares, made for it and released before it;
// the graphics context keeps them beside its device.
class SharedSamplers {
public:
    explicit SharedSamplers(const std::shared_ptr<Device>& device);

    const Sampler& pixelated() const { return *m_pixelated; }
    const Sampler& cubemap() const { return *m_cubemap; }
    const Sampler& bilinear() const { return *m_bilinear; }

private:
    std::unique_ptr<Sampler> m_pixelated;
    std::unique_ptr<Sampler> m_cubemap;
    std::unique_ptr<Sampler> m_bilinear;
};

class Framebuffer {
public:
    Framebuffer(std::shared_ptr<Device> device, std::shared_ptr<RenderPass> renderPass,
        std::vector<std::shared_ptr<ImageView>> attachments, int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    VkFramebuffer inner() const { return m_framebuffer; }

private:
    std::shared_ptr<Device> m_device;
    std::shared_ptr<RenderPass> m_renderPass;
    std::vector<std::shared_ptr<ImageView>> m_attachments;
    VkFramebuffer m_framebuffer = VK_NULL_HANDLE;
};

class Fence {
public:
    // Flag 1 creates it signalled.
    Fence(std::shared_ptr<Device> device, uint32_t flags);
    ~Fence();
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

    // True only when the fence is signalled within the timeout (nanoseconds); wait(0) polls.
    bool wait(uint64_t timeout) const;
    void reset() const;
    VkFence inner() const { return m_fence; }

private:
    std::shared_ptr<Device> m_device;
    VkFence m_fence = VK_NULL_HANDLE;
};

class Semaphore {
public:
    explicit Semaphore(std::shared_ptr<Device> device);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    VkSemaphore inner() const { return m_semaphore; }

private:
    std::shared_ptr<Device> m_device;
    VkSemaphore m_semaphore = VK_NULL_HANDLE;
};

class QueryPool {
public:
    QueryPool(std::shared_ptr<Device> device, int count);
    ~QueryPool();
    QueryPool(const QueryPool&) = delete;
    QueryPool& operator=(const QueryPool&) = delete;

    // Milliseconds between two timestamps, or nothing while either is still unwritten. It never
    // waits: callers ask once the fence of the work that wrote them has passed (a waiting read
    // makes some drivers wait for the whole device, frames still in flight included).
    std::optional<double> getDeltaTimeMS(uint32_t first, uint32_t second) const;
    VkQueryPool inner() const { return m_pool; }

private:
    std::shared_ptr<Device> m_device;
    VkQueryPool m_pool = VK_NULL_HANDLE;
};

} // namespace quarrytide::Vk
