/*
 * Wraps Vulkan handles in owners: each constructor fills a create record and makes the handle,
 * ending the process through crash() if that fails, and each destructor gives the handle back.
 * Buffers and images take their memory from the device's Allocator, while DeviceMemory allocates
 * straight from Vulkan. Objects built on others hold shared pointers to them, so a view keeps its
 * buffer or image alive and a framebuffer its render pass and attachments. No destructor waits for
 * the GPU, so the last owner may let go only once submitted work has finished with the object.
 */
#include "render/VkObjects.h"

#include <algorithm>
#include <cstring>

#include "foundation/Log.h"
#include "render/VkAllocator.h"
#include "render/VkPipelines.h"
#include "render/VkRecord.h"

namespace quarrytide::Vk {

// Host-visible memory is mapped here once and stays mapped until the destructor, so hostdata()
// costs no map call.
Buffer::Buffer(
    std::shared_ptr<Device> device, uint64_t size, uint32_t usage, uint32_t memoryProperties, VkSharingMode sharing)
    : m_device(std::move(device))
    , m_size(size)
{
    auto info = makeRecord<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = sharing;
    Allocator& allocator = m_device->getAllocator();
    if (!allocator.createBuffer(info, memoryProperties, m_buffer, m_allocation))
        crash("Failed to create a buffer!");
    // Leaving early keeps m_mapped unset, which hostdata(), faultInMemory() and the destructor
    // test to tell whether a mapping is held.
    if (!(memoryProperties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        return;
    m_mapped = allocator.map(m_allocation);
    if (!m_mapped)
        crash("Failed to create a buffer!");
}

// Places a second handle on memory that the image already owns, so the same bytes can be used as a
// buffer. Holding the image in m_over keeps that memory alive as long as the buffer.
Buffer::Buffer(std::shared_ptr<Device> device, std::shared_ptr<Image> image, uint32_t usage)
    : m_device(std::move(device))
    , m_over(std::move(image))
{
    // The layout query is valid only for an image with linear tiling, so the image must have been
    // created that way.
    const VkSubresourceLayout layout = m_over->getLinearLayout();
    // The offset counts from the start of the image, so the bytes ahead of the first texel are
    // included: an offset of 256 and a size of 4096 give a buffer of 4352 bytes.
    m_size = layout.offset + layout.size;
    auto info = makeRecord<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = m_size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!m_device->getAllocator().createBufferOver(info, m_over->getAllocation(), m_buffer))
        crash("Failed to create a buffer over an image!");
}

Buffer::~Buffer()
{
    Allocator& allocator = m_device->getAllocator();
    // Only the handle goes here. The memory belongs to the image, which is released when m_over is
    // destroyed after this body.
    if (m_over) {
        vkDestroyBuffer(m_device->inner(), m_buffer, nullptr);
        return;
    }
    // The mapping has to end before the allocation is given up in the next call.
    if (m_mapped)
        allocator.unmap(m_allocation);
    allocator.destroyBuffer(m_buffer, m_allocation);
}

BufferView::BufferView(std::shared_ptr<Device> device, std::shared_ptr<Buffer> buffer)
    : m_device(std::move(device))
    , m_buffer(std::move(buffer))
{
    // A texel is one 32-bit word, so up to three trailing bytes fall outside the view: 1030 bytes
    // give 257 texels and a range of 1028. Large buffers are cut to the device's limit: with a
    // limit of 65536, a buffer of 1 MiB holds 262144 words but the view covers only the first
    // 65536.
    m_texels = std::min<uint64_t>(m_buffer->getSize() / 4, m_device->getProperties().limits.maxTexelBufferElements);
    auto info = makeRecord<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    info.buffer = m_buffer->inner();
    info.format = VK_FORMAT_R32_UINT;
    info.offset = 0;
    info.range = m_texels * 4;
    if (vkCreateBufferView(m_device->inner(), &info, nullptr, &m_view) != VK_SUCCESS)
        crash("Failed to create a buffer view!");
}

BufferView::~BufferView() { vkDestroyBufferView(m_device->inner(), m_view, nullptr); }

void* Buffer::hostdata() const
{
    if (!m_mapped)
        crash("hostdata() called on a non-host-visible buffer!");
    return m_mapped;
}

void Buffer::flush(uint64_t offset, uint64_t size) const { m_device->getAllocator().flush(m_allocation, offset, size); }

// Writes zeros over the whole buffer so that its pages are really backed by memory. This wipes the
// contents, so it has to come before any data is stored. Returns false, with nothing written, when
// the memory cannot be mapped.
bool Buffer::faultInMemory()
{
    // A buffer over an image has no memory of its own; the image's is faulted in with it.
    if (m_over)
        return m_over->faultInMemory();
    Allocator& allocator = m_device->getAllocator();
    // A mapping held since construction is reused and left in place; otherwise a temporary one is
    // made and undone below.
    void* const memory = m_mapped ? m_mapped : allocator.map(m_allocation);
    if (!memory)
        return false;
    std::memset(memory, 0, m_size);
    allocator.flush(m_allocation, 0, m_size);
    if (!m_mapped)
        allocator.unmap(m_allocation);
    return true;
}

// The memory type is an index into the device's own list of types, so it means nothing on another
// device.
DeviceMemory::DeviceMemory(std::shared_ptr<Device> device, uint32_t memoryType, uint64_t size)
    : m_device(std::move(device))
{
    auto info = makeRecord<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = size;
    info.memoryTypeIndex = memoryType;
    if (vkAllocateMemory(m_device->inner(), &info, nullptr, &m_memory) != VK_SUCCESS)
        crash("Failed to allocate GPU memory!");
}

DeviceMemory::~DeviceMemory() { vkFreeMemory(m_device->inner(), m_memory, nullptr); }

// Every image has one mip level, one sample and a depth of 1; only the layer count varies.
Image::Image(std::shared_ptr<Device> device, VkImageType type, uint32_t width, uint32_t height, VkFormat format,
    uint32_t usage, uint32_t memoryProperties, uint32_t arrayLayers, uint32_t flags, VkImageTiling tiling,
    VkSharingMode sharing)
    : m_device(std::move(device))
    , m_format(format)
{
    auto info = makeRecord<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.flags = flags;
    info.imageType = type;
    info.format = format;
    info.extent = { width, height, 1 };
    info.mipLevels = 1;
    info.arrayLayers = arrayLayers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = tiling;
    info.usage = usage;
    info.sharingMode = sharing;
    // The image starts with no defined contents or layout, so it needs a layout transition before
    // its first use.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!m_device->getAllocator().createImage(info, memoryProperties, m_image, m_allocation))
        crash("Failed to create image!");
}

Image::~Image() { m_device->getAllocator().destroyImage(m_image, m_allocation); }

// Describes the colour aspect of mip 0, layer 0.
VkSubresourceLayout Image::getLinearLayout() const
{
    const VkImageSubresource subresource { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0 };
    VkSubresourceLayout layout {};
    vkGetImageSubresourceLayout(m_device->inner(), m_image, &subresource, &layout);
    return layout;
}

bool Image::faultInMemory()
{
    Allocator& allocator = m_device->getAllocator();
    void* const memory = allocator.map(m_allocation);
    if (!memory)
        return false;
    // Clears the whole allocation rather than the pixels alone, since row padding and alignment
    // can make it larger than width times height times texel size.
    std::memset(memory, 0, m_allocation->size);
    allocator.flush(m_allocation, 0, m_allocation->size);
    allocator.unmap(m_allocation);
    return true;
}

// Takes a bare handle and holds no owner for it, as suits swapchain images, which belong to their
// swapchain. The caller must keep the image alive longer than the view.
ImageView::ImageView(std::shared_ptr<Device> device, VkImage image, VkFormat format)
    : m_device(std::move(device))
{
    create(image, VK_IMAGE_VIEW_TYPE_2D, format, VK_IMAGE_ASPECT_COLOR_BIT);
}

ImageView::ImageView(
    std::shared_ptr<Device> device, std::shared_ptr<Image> image, VkImageViewType type, uint32_t aspect)
    : m_device(std::move(device))
    , m_image(std::move(image))
{
    create(m_image->inner(), type, m_image->getFormat(), aspect);
}

// Reads the image through a format other than its own; Vulkan generally requires such an image to
// be created with the mutable-format flag.
ImageView::ImageView(std::shared_ptr<Device> device, std::shared_ptr<Image> image, VkImageViewType type,
    uint32_t aspect, VkFormat format)
    : m_device(std::move(device))
    , m_image(std::move(image))
{
    create(m_image->inner(), type, format, aspect);
}

void ImageView::create(VkImage image, VkImageViewType type, VkFormat format, uint32_t aspect)
{
    auto info = makeRecord<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = image;
    info.viewType = type;
    info.format = format;
    // Covers mip 0 and every layer, so the view type must fit the layer count: one layer for a
    // plain 2D view, six for a cube.
    info.subresourceRange = { aspect, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS };
    if (vkCreateImageView(m_device->inner(), &info, nullptr, &m_view) != VK_SUCCESS)
        crash("Failed to create an image view!");
}

ImageView::~ImageView() { vkDestroyImageView(m_device->inner(), m_view, nullptr); }

// The builder is itself the create record, with nearest filtering and repeat as its starting
// point; the methods below overwrite fields in place.
Sampler::Builder::Builder()
    : VkSamplerCreateInfo(makeRecord<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO))
{
    magFilter = VK_FILTER_NEAREST;
    minFilter = VK_FILTER_NEAREST;
    mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    compareOp = VK_COMPARE_OP_ALWAYS;
    borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
}

// Clamping replaces repeat on all three axes, so a lookup past an edge does not wrap round to the
// opposite side.
Sampler::Builder& Sampler::Builder::cubemap()
{
    magFilter = VK_FILTER_LINEAR;
    minFilter = VK_FILTER_LINEAR;
    mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    return *this;
}

// Changes the filters alone: the address modes keep whatever was set before, which is repeat on a
// fresh builder.
Sampler::Builder& Sampler::Builder::bilinear()
{
    magFilter = VK_FILTER_LINEAR;
    minFilter = VK_FILTER_LINEAR;
    return *this;
}

std::unique_ptr<Sampler> Sampler::Builder::build(std::shared_ptr<Device> device) const
{
    return std::unique_ptr<Sampler>(new Sampler(std::move(device), *this));
}

Sampler::Sampler(std::shared_ptr<Device> device, const VkSamplerCreateInfo& info)
    : m_device(std::move(device))
{
    if (vkCreateSampler(m_device->inner(), &info, nullptr, &m_sampler) != VK_SUCCESS)
        crash("Failed to create a texture sampler!");
}

Sampler::~Sampler() { vkDestroySampler(m_device->inner(), m_sampler, nullptr); }

// Each sampler starts from a fresh builder, so no setting carries over from one to the next.
SharedSamplers::SharedSamplers(const std::shared_ptr<Device>& device)
    : m_pixelated(Sampler::Builder().build(device))
    , m_cubemap(Sampler::Builder().cubemap().build(device))
    , m_bilinear(Sampler::Builder().bilinear().build(device))
{
}

// The attachments must come in the order of the render pass's attachment indices, and each must be
// at least width by height.
Framebuffer::Framebuffer(std::shared_ptr<Device> device, std::shared_ptr<RenderPass> renderPass,
    std::vector<std::shared_ptr<ImageView>> attachments, int width, int height)
    : m_device(std::move(device))
    , m_renderPass(std::move(renderPass))
    , m_attachments(std::move(attachments))
{
    std::vector<VkImageView> views;
    for (const auto& attachment : m_attachments)
        views.push_back(attachment->inner());
    auto info = makeRecord<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    info.renderPass = m_renderPass->inner();
    info.attachmentCount = static_cast<uint32_t>(views.size());
    info.pAttachments = views.data();
    info.width = static_cast<uint32_t>(width);
    info.height = static_cast<uint32_t>(height);
    info.layers = 1;
    if (vkCreateFramebuffer(m_device->inner(), &info, nullptr, &m_framebuffer) != VK_SUCCESS)
        crash("Failed to create framebuffer!");
}

Framebuffer::~Framebuffer() { vkDestroyFramebuffer(m_device->inner(), m_framebuffer, nullptr); }

// With VK_FENCE_CREATE_SIGNALED_BIT in the flags, a first wait returns at once instead of blocking
// on work never submitted.
Fence::Fence(std::shared_ptr<Device> device, uint32_t flags)
    : m_device(std::move(device))
{
    auto info = makeRecord<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    info.flags = flags;
    if (vkCreateFence(m_device->inner(), &info, nullptr, &m_fence) != VK_SUCCESS)
        crash("Failed to create a Vulkan fence!");
}

Fence::~Fence() { vkDestroyFence(m_device->inner(), m_fence, nullptr); }

// The timeout is in nanoseconds, and 0 only polls. False means a timeout or an error such as a
// lost device; the two are not told apart.
bool Fence::wait(uint64_t timeout) const
{
    return vkWaitForFences(m_device->inner(), 1, &m_fence, VK_TRUE, timeout) == VK_SUCCESS;
}

// Must not run while a submission that signals the fence is still pending, so wait first, then
// reset before submitting with it again.
void Fence::reset() const { vkResetFences(m_device->inner(), 1, &m_fence); }

Semaphore::Semaphore(std::shared_ptr<Device> device)
    : m_device(std::move(device))
{
    auto info = makeRecord<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    if (vkCreateSemaphore(m_device->inner(), &info, nullptr, &m_semaphore) != VK_SUCCESS)
        crash("Failed to create a Vulkan semaphore!");
}

Semaphore::~Semaphore() { vkDestroySemaphore(m_device->inner(), m_semaphore, nullptr); }

// Vulkan leaves new queries undefined, so each must be reset before its first timestamp is
// written.
QueryPool::QueryPool(std::shared_ptr<Device> device, int count)
    : m_device(std::move(device))
{
    auto info = makeRecord<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = static_cast<uint32_t>(count);
    if (vkCreateQueryPool(m_device->inner(), &info, nullptr, &m_pool) != VK_SUCCESS)
        crash("Failed to create query pool!");
}

QueryPool::~QueryPool() { vkDestroyQueryPool(m_device->inner(), m_pool, nullptr); }

// Asks without the wait flag, so it does not block: if either timestamp is not yet available, the
// result is empty. The first query must be the earlier one, because the subtraction is unsigned.
// With a period of 1 ns, ticks 1000 and 501000 give 0.5 ms.
std::optional<double> QueryPool::getDeltaTimeMS(uint32_t first, uint32_t second) const
{
    uint64_t start = 0;
    uint64_t end = 0;
    if (vkGetQueryPoolResults(
            m_device->inner(), m_pool, first, 1, sizeof(start), &start, sizeof(start), VK_QUERY_RESULT_64_BIT)
            != VK_SUCCESS
        || vkGetQueryPoolResults(
               m_device->inner(), m_pool, second, 1, sizeof(end), &end, sizeof(end), VK_QUERY_RESULT_64_BIT)
            != VK_SUCCESS)
        return std::nullopt;
    return m_device->timestampSpanMs(start, end);
}

} // namespace quarrytide::Vk
