/*
 * Copies the block atlas's palette through a staging buffer into device-local memory and publishes
 * the result on the atlas. The load creates the buffers, pool and set and records the copy; the
 * posted closure then completes the set and stores the shared record in paletteGpu. Both getters
 * read that handle.
 */
#include "render/VoxelPalette.h"

#include <cstring>
#include <memory>

#include "blocks/BlockAtlas.h"
#include "render/GraphicsContext.h"
#include "render/UploadBatches.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"

namespace quarrytide {

namespace {
struct VoxelPaletteGpu {
    std::shared_ptr<Vk::Buffer> stagingBuffer; // null outside the upload
    std::shared_ptr<Vk::Buffer> paletteBuffer;
    std::shared_ptr<Vk::DescriptorPool> pool;
    std::shared_ptr<Vk::DescriptorSet> paletteSet;
};
} // namespace

void loadVoxelPalette(GraphicsContext& context, BlockAtlas& atlas, std::atomic<uint32_t>& progress)
{
    const std::vector<BlockAtlas::Voxel>& palette = atlas.preparePaletteUpload();
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    auto gpu = std::make_shared<VoxelPaletteGpu>();
    gpu->pool = std::make_shared<Vk::DescriptorPool>(device, Vk::wordSetPoolSizes(1), 1);
    gpu->paletteSet
        = std::make_shared<Vk::DescriptorSet>(device, gpu->pool, *context.voxelPaletteDescriptorSetLayout());

    std::shared_ptr<Vk::CommandBuffer> commands = context.createAsyncCommandBuffer();
    commands->reset(0);
    commands->begin(0);
    // In bytes: at 20 bytes an entry, 100 entries make both buffers and the copy 2000 bytes.
    const uint64_t size = palette.size() * sizeof(BlockAtlas::Voxel);
    gpu->stagingBuffer = std::make_shared<Vk::Buffer>(device, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // The memory is host-coherent, so this write needs no explicit flush before the GPU reads it.
    std::memcpy(gpu->stagingBuffer->hostdata(), palette.data(), size);
    gpu->paletteBuffer = std::make_shared<Vk::Buffer>(device, size,
        Vk::wordBufferUsage(*device) | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    commands->transitionBufferToTransferDst(*gpu->paletteBuffer);
    commands->copyBuffer(*gpu->stagingBuffer, 0, *gpu->paletteBuffer, 0, size);
    commands->transitionBufferToShaderRead(*gpu->paletteBuffer);

    // Capturing gpu keeps both buffers alive while the copy is pending, after this function has
    // returned.
    postUpload(std::move(commands), [&atlas, &progress, gpu](GraphicsContext& context) {
        Vk::bindWordBuffer(*gpu->paletteSet, context.getDevice(), gpu->paletteBuffer);
        // The atlas keeps the record from here on, so the staging memory would otherwise stay
        // allocated with it.
        gpu->stagingBuffer.reset();
        atlas.paletteGpu = gpu;
        atlas.finishPaletteUpload();
        // Comes last, so a thread that sees the new count finds the palette already published.
        ++progress;
    });
}

const Vk::DescriptorSet* getVoxelPaletteDescSet(const BlockAtlas& atlas)
{
    // The handle is untyped, so this cast must name the type the closure stored.
    const auto* gpu = static_cast<const VoxelPaletteGpu*>(atlas.paletteGpu.get());
    return gpu ? gpu->paletteSet.get() : nullptr;
}

const Vk::Buffer* getVoxelPaletteBuffer(const BlockAtlas& atlas)
{
    const auto* gpu = static_cast<const VoxelPaletteGpu*>(atlas.paletteGpu.get());
    return gpu ? gpu->paletteBuffer.get() : nullptr;
}

} // namespace quarrytide
