/*
 * Records and submits Vulkan commands through owning wrappers for command pools and command
 * buffers. A buffer is begun, filled by the recording methods, ended and then submitted to the
 * graphics queue, or executed from another buffer if it is a secondary one. Semaphores gathered
 * before submission stay attached until the buffer is reset. Barriers come either from small
 * tables of known transitions or from masks the caller gives, and both ways end in the same
 * recording code. Failed Vulkan calls whose result is checked go to crash, so callers get no error
 * to handle.
 */
#include "render/VkCommands.h"

#include <mutex>

#include "foundation/Log.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "render/VkRecord.h"

namespace quarrytide::Vk {

// The flags go to Vulkan unchanged. Buffers that are to be reset one by one need a pool created
// with VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT.
CommandPool::CommandPool(std::shared_ptr<Device> device, uint32_t flags, uint32_t queueFamily)
    : m_device(std::move(device))
{
    auto info = makeRecord<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    info.flags = flags;
    info.queueFamilyIndex = queueFamily;
    if (vkCreateCommandPool(m_device->inner(), &info, nullptr, &m_pool) != VK_SUCCESS)
        crash("Failed to create command pool!");
}

// Destroying a pool also frees the command buffers allocated from it, so the GPU must be done with
// them by then.
CommandPool::~CommandPool() { vkDestroyCommandPool(m_device->inner(), m_pool, nullptr); }

// Holds a share of the pool, which therefore cannot be destroyed before this buffer. Vulkan wants
// a pool and its buffers used by one thread at a time, so threads recording at the same time need
// separate pools.
CommandBuffer::CommandBuffer(
    std::shared_ptr<Device> device, std::shared_ptr<CommandPool> pool, VkCommandBufferLevel level)
    : m_device(std::move(device))
    , m_pool(std::move(pool))
{
    auto info = makeRecord<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    info.commandPool = m_pool->inner();
    info.level = level;
    info.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(m_device->inner(), &info, &m_buffer) != VK_SUCCESS)
        crash("Failed to allocate command buffers!");
}

BarrierMasks CommandBuffer::bufferTransitionMasks(BufferTransition transition)
{
    switch (transition) {
    // Top of pipe with no source access waits for no earlier GPU work, so this suits a buffer that
    // no submitted command is still using.
    case BufferTransition::ToTransferDst:
        return { VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_ACCESS_TRANSFER_WRITE_BIT };
    // The vertex input stage covers both index and attribute fetches, so one barrier serves vertex
    // and index buffers alike.
    case BufferTransition::ToDraw:
        return { VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
            VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT };
    case BufferTransition::ToShaderRead:
        // Uniform and storage data is read by fragment and compute shaders as well (the octree,
        // the light records), so the copy must be visible to all three shader stages.
        return { VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT
                | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            VK_ACCESS_SHADER_READ_BIT };
    }
    // Reached only with a value that none of the cases handles.
    crash("Invalid buffer transition!");
}

// Knows three pairs of layouts and returns nothing for the rest, which transitionImageLayout turns
// into a crash. Other pairs go through the barrier overload that takes explicit masks.
std::optional<BarrierMasks> CommandBuffer::layoutTransitionMasks(VkImageLayout oldLayout, VkImageLayout newLayout)
{
    // Coming from the undefined layout discards the image's contents, so there is no earlier write
    // to make available and the source access is 0.
    if (oldLayout == VK_IMAGE_LAYOUT_UNDEFINED && newLayout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
        return BarrierMasks { VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_ACCESS_TRANSFER_WRITE_BIT };
    // Makes the copy visible to fragment shaders alone. An image read in a vertex or compute
    // shader needs a barrier with its own masks.
    if (oldLayout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL && newLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
        return BarrierMasks { VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT };
    if (oldLayout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL && newLayout == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
        return BarrierMasks { VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
            VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_ACCESS_MEMORY_READ_BIT };
    return std::nullopt;
}

// The buffer must not be pending on the GPU. Clearing the lists matters for reuse: submit leaves
// them filled, so the next submission would otherwise wait for and signal the old semaphores
// again.
void CommandBuffer::reset(uint32_t flags)
{
    vkResetCommandBuffer(m_buffer, flags);
    m_waitSemaphores.clear();
    m_waitStages.clear();
    m_signalSemaphores.clear();
}

// Passes no inheritance information, which Vulkan demands for secondary buffers, so this overload
// is for primary ones.
void CommandBuffer::begin(uint32_t usage)
{
    auto info = makeRecord<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    info.flags = usage;
    if (vkBeginCommandBuffer(m_buffer, &info) != VK_SUCCESS)
        crash("Failed to begin recording command buffer!");
}

// Begins a secondary buffer that lies entirely inside one subpass. A primary buffer runs it
// through execute, within a render pass begun with secondary contents and using a compatible
// render pass and this same framebuffer.
void CommandBuffer::begin(const RenderPass& renderPass, uint32_t subpass, const Framebuffer& framebuffer)
{
    auto inheritance = makeRecord<VkCommandBufferInheritanceInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO);
    inheritance.renderPass = renderPass.inner();
    inheritance.subpass = subpass;
    inheritance.framebuffer = framebuffer.inner();
    auto info = makeRecord<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    info.flags = VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    info.pInheritanceInfo = &inheritance;
    if (vkBeginCommandBuffer(m_buffer, &info) != VK_SUCCESS)
        crash("Failed to begin recording command buffer!");
}

void CommandBuffer::end()
{
    // The recording commands return nothing, so an error such as running out of memory while
    // recording shows up here.
    if (vkEndCommandBuffer(m_buffer) != VK_SUCCESS)
        crash("Failed to record the command buffer!");
}

// The two lists run in parallel: the stage at index i is where work is held back until semaphore i
// is signalled. Only the handle is stored, so the semaphore must outlive its use by the GPU.
void CommandBuffer::waitFor(const Semaphore& semaphore, uint32_t stageMask)
{
    m_waitSemaphores.push_back(semaphore.inner());
    m_waitStages.push_back(stageMask);
}

void CommandBuffer::signal(const Semaphore& semaphore) { m_signalSemaphores.push_back(semaphore.inner()); }

// The buffer must have been ended. The fence is optional; when given, it must be unsignalled, and
// it signals once this submission has completed.
void CommandBuffer::submit(const Fence* fence)
{
    auto info = makeRecord<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    info.waitSemaphoreCount = static_cast<uint32_t>(m_waitSemaphores.size());
    info.pWaitSemaphores = m_waitSemaphores.data();
    info.pWaitDstStageMask = m_waitStages.empty() ? nullptr : m_waitStages.data();
    info.commandBufferCount = 1;
    info.pCommandBuffers = &m_buffer;
    info.signalSemaphoreCount = static_cast<uint32_t>(m_signalSemaphores.size());
    info.pSignalSemaphores = m_signalSemaphores.data();
    const VkFence handle = fence ? fence->inner() : VK_NULL_HANDLE;
    // Vulkan does not synchronise access to a queue. Upload batches are submitted to the same
    // queue under this mutex, so going without it would let two threads submit at once.
    const std::lock_guard lock(m_device->queueMutex());
    if (vkQueueSubmit(m_device->getGraphicsQueue().inner(), 1, &info, handle) != VK_SUCCESS)
        crash("Failed to submit a command buffer!");
}

// The secondary buffer must already be ended, and must stay alive and unchanged until the GPU has
// finished this one.
void CommandBuffer::execute(const CommandBuffer& secondary)
{
    const VkCommandBuffer handle = secondary.inner();
    vkCmdExecuteCommands(m_buffer, 1, &handle);
}

// Clear values are matched to attachments by index. The contents argument decides whether the
// subpass is recorded inline here or supplied by secondary buffers through execute.
void CommandBuffer::beginRenderPass(const RenderPass& renderPass, const Framebuffer& framebuffer, VkExtent2D extent,
    const std::vector<VkClearValue>& clearValues, VkSubpassContents contents)
{
    auto info = makeRecord<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = renderPass.inner();
    info.framebuffer = framebuffer.inner();
    info.renderArea = { { 0, 0 }, extent };
    info.clearValueCount = static_cast<uint32_t>(clearValues.size());
    info.pClearValues = clearValues.data();
    vkCmdBeginRenderPass(m_buffer, &info, contents);
}

void CommandBuffer::endRenderPass() { vkCmdEndRenderPass(m_buffer); }

// Graphics and compute bindings are separate, so binding a compute pipeline leaves the graphics
// one in place.
void CommandBuffer::bindPipeline(VkPipelineBindPoint bindPoint, const Pipeline& pipeline)
{
    vkCmdBindPipeline(m_buffer, bindPoint, pipeline.inner());
}

// The pipeline supplies just its layout here and is not bound by this call. No dynamic offsets are
// passed, so the set must not contain dynamic buffers.
void CommandBuffer::bindDescriptorSet(
    VkPipelineBindPoint bindPoint, const Pipeline& pipeline, uint32_t set, const DescriptorSet& descriptorSet)
{
    const VkDescriptorSet handle = descriptorSet.inner();
    vkCmdBindDescriptorSets(m_buffer, bindPoint, pipeline.getInnerLayout(), set, 1, &handle, 0, nullptr);
}

// The data is copied into the command buffer while recording, so the pointer need not stay valid
// afterwards. Offset and size must be multiples of 4 and lie in a range the pipeline's layout
// declares for these stages.
void CommandBuffer::pushConstants(
    const Pipeline& pipeline, uint32_t stages, uint32_t offset, uint32_t size, const void* data)
{
    vkCmdPushConstants(m_buffer, pipeline.getInnerLayout(), stages, offset, size, data);
}

// Takes effect for pipelines that declare the viewport as dynamic state; the same holds for the
// scissor below.
void CommandBuffer::setViewport(float x, float y, float width, float height, float minDepth, float maxDepth)
{
    const VkViewport viewport { x, y, width, height, minDepth, maxDepth };
    vkCmdSetViewport(m_buffer, 0, 1, &viewport);
}

void CommandBuffer::setScissor(VkRect2D rectangle) { vkCmdSetScissor(m_buffer, 0, 1, &rectangle); }

// The binding must not be negative: the cast would turn -1 into 4294967295.
void CommandBuffer::bindVertexBuffer(int binding, const Buffer& buffer, uint64_t offset)
{
    const VkBuffer handle = buffer.inner();
    const VkDeviceSize offsets[] = { offset };
    vkCmdBindVertexBuffers(m_buffer, static_cast<uint32_t>(binding), 1, &handle, offsets);
}

// The offset must be a multiple of the index size, for example of 2 with 16-bit indices.
void CommandBuffer::bindIndexBuffer(const Buffer& buffer, uint64_t offset, VkIndexType type)
{
    vkCmdBindIndexBuffer(m_buffer, buffer.inner(), offset, type);
}

void CommandBuffer::draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance)
{
    vkCmdDraw(m_buffer, vertexCount, instanceCount, firstVertex, firstInstance);
}

// The vertex offset is added to each index before the vertex is fetched and may be negative: index
// 5 with offset 100 reads vertex 105.
void CommandBuffer::drawIndexed(
    uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int vertexOffset, uint32_t firstInstance)
{
    vkCmdDrawIndexed(m_buffer, indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

// Counts workgroups, not shader invocations: 4 groups with a local size of 8 run 32 invocations
// along that axis. Must be recorded outside a render pass.
void CommandBuffer::dispatch(glm::uvec3 groups) { vkCmdDispatch(m_buffer, groups.x, groups.y, groups.z); }

void CommandBuffer::copyBuffer(
    const Buffer& source, uint64_t sourceOffset, const Buffer& destination, uint64_t destinationOffset, uint64_t size)
{
    // The fields are source offset, destination offset, size, an order unlike that of the
    // parameters.
    const VkBufferCopy region { sourceOffset, destinationOffset, size };
    vkCmdCopyBuffer(m_buffer, source.inner(), destination.inner(), 1, &region);
}

// Vulkan requires at least one region, so callers with nothing to copy must skip the call.
void CommandBuffer::copyBuffer(
    const Buffer& source, const Buffer& destination, const std::vector<VkBufferCopy>& regions)
{
    vkCmdCopyBuffer(
        m_buffer, source.inner(), destination.inner(), static_cast<uint32_t>(regions.size()), regions.data());
}

namespace {
// Covers mip level 0 of one array layer. The fields left at zero mean the texels start at buffer
// offset 0 and rows are tightly packed: 64 by 32 texels of 4 bytes take 8192 bytes.
VkBufferImageCopy colourLayerRegion(uint32_t width, uint32_t height, uint32_t arrayLayer)
{
    VkBufferImageCopy region {};
    region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, arrayLayer, 1 };
    region.imageExtent = { width, height, 1 };
    return region;
}
} // namespace

// The image must be in the transfer destination layout when the copy runs, so a transition to it
// comes first and one to the shader-read layout usually follows.
void CommandBuffer::copyBufferToImage(
    const Buffer& buffer, const Image& image, uint32_t width, uint32_t height, uint32_t arrayLayer)
{
    const VkBufferImageCopy region = colourLayerRegion(width, height, arrayLayer);
    vkCmdCopyBufferToImage(m_buffer, buffer.inner(), image.inner(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// Reads layer 0, and the last argument is ignored. The image must already be in the transfer
// source layout; layoutTransitionMasks has no pair leading there, so that takes an explicit
// barrier or a render pass's final layout.
void CommandBuffer::copyImageToBuffer(VkImage image, const Buffer& buffer, uint32_t width, uint32_t height, uint32_t)
{
    const VkBufferImageCopy region = colourLayerRegion(width, height, 0);
    vkCmdCopyImageToBuffer(m_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.inner(), 1, &region);
}

void CommandBuffer::copyImageToBuffer(
    const Image& image, const Buffer& buffer, uint32_t width, uint32_t height, uint32_t unused)
{
    copyImageToBuffer(image.inner(), buffer, width, height, unused);
}

// Comes before the copy into the buffer; transitionBufferToDraw or transitionBufferToShaderRead
// follows the copy, depending on who reads the data.
void CommandBuffer::transitionBufferToTransferDst(const Buffer& buffer)
{
    recordBufferTransition(buffer, BufferTransition::ToTransferDst);
}

void CommandBuffer::transitionBufferToDraw(const Buffer& buffer)
{
    recordBufferTransition(buffer, BufferTransition::ToDraw);
}

void CommandBuffer::transitionBufferToShaderRead(const Buffer& buffer)
{
    recordBufferTransition(buffer, BufferTransition::ToShaderRead);
}

void CommandBuffer::recordBufferTransition(const Buffer& buffer, BufferTransition transition)
{
    const BarrierMasks masks = bufferTransitionMasks(transition);
    barrier(buffer, masks.sourceStage, masks.sourceAccess, masks.destinationStage, masks.destinationAccess);
}

void CommandBuffer::barrier(const Buffer& buffer, uint32_t sourceStage, uint32_t sourceAccess,
    uint32_t destinationStage, uint32_t destinationAccess)
{
    auto barrier = makeRecord<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    // Ignoring the queue families means no ownership transfer: the buffer stays with the family
    // that uses it.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer.inner();
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(m_buffer, sourceStage, destinationStage, 0, 0, nullptr, 1, &barrier, 0, nullptr);
}

void CommandBuffer::transitionImageLayout(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout)
{
    const std::optional<BarrierMasks> masks = layoutTransitionMasks(oldLayout, newLayout);
    if (!masks)
        crash("Unsupported image layout transition!");
    recordImageBarrier(image, oldLayout, newLayout, *masks);
}

// For transitions missing from the table. The caller is responsible for masks that match the real
// uses before and after.
void CommandBuffer::barrier(const Image& image, VkImageLayout oldLayout, VkImageLayout newLayout, uint32_t sourceStage,
    uint32_t sourceAccess, uint32_t destinationStage, uint32_t destinationAccess)
{
    recordImageBarrier(
        image.inner(), oldLayout, newLayout, { sourceStage, sourceAccess, destinationStage, destinationAccess });
}

void CommandBuffer::recordImageBarrier(
    VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout, const BarrierMasks& masks)
{
    auto barrier = makeRecord<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = masks.sourceAccess;
    barrier.dstAccessMask = masks.destinationAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // Colour images only, and just mip level 0, but with all array layers: an image with 6 layers
    // changes layout in one barrier.
    barrier.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS };
    vkCmdPipelineBarrier(m_buffer, masks.sourceStage, masks.destinationStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void CommandBuffer::transitionImageLayout(const Image& image, VkImageLayout oldLayout, VkImageLayout newLayout)
{
    transitionImageLayout(image.inner(), oldLayout, newLayout);
}

// Vulkan requires a query to be reset before it is written again, and the reset must be recorded
// outside a render pass.
void CommandBuffer::resetQueryPool(const QueryPool& pool, uint32_t first, uint32_t count)
{
    vkCmdResetQueryPool(m_buffer, pool.inner(), first, count);
}

void CommandBuffer::writeTimestamp(const QueryPool& pool, uint32_t query)
{
    // Bottom of pipe writes the time once the commands recorded before it have finished. The
    // difference of two timestamps is in device ticks, which timestampPeriod converts to
    // nanoseconds.
    vkCmdWriteTimestamp(m_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool.inner(), query);
}

} // namespace quarrytide::Vk
