/*
 * Packs a sprite into a staging buffer and records its copy into device memory, where a Model
 * binds it. The constructor does all the reading of the sprite, so the later steps need only the
 * renderer. Both forms of makeModel build on recordModel and differ in who submits the commands
 * and in what keeps the buffers alive meanwhile: one waits on a fence, the other leaves both to
 * the frame loop.
 */
#include "sprites/VoxelSpriteRenderer.h"

#include <cstring>

#include "entities/VoxelSprite.h"
#include "foundation/Log.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "sprites/Model.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
// For r 0x11, g 0x22, b 0x33 and alpha 0x44 the word is 0x11223344. The casts make the shifts
// unsigned, as a red of 128 or more moved up 24 bits does not fit a signed int.
uint32_t reversedBytes(const RGBABytes& voxel)
{
    return uint32_t(voxel.r) << 24 | uint32_t(voxel.g) << 16 | uint32_t(voxel.b) << 8 | voxel.a;
}
} // namespace

// A sprite of 2 x 3 x 4 takes 16 + 4 * 24 = 112 bytes. The volume is widened before it is
// multiplied, so the product is computed in 64 bits.
VoxelSpriteRenderer::VoxelSpriteRenderer(GraphicsContext& context, const VoxelSprite& sprite)
    : context(context)
    , bufferSize(headerBytes + 4 * uint64_t(sprite.getVolume()))
{
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    // Host-coherent memory, so the writes below need no flush before the copy is submitted.
    stagingBuffer = std::make_shared<Vk::Buffer>(device, bufferSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    deviceBuffer = std::make_shared<Vk::Buffer>(device, bufferSize,
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    uint8_t* const bytes = static_cast<uint8_t*>(stagingBuffer->hostdata());
    const glm::ivec3 size = sprite.getSize();
    // The fourth word fills the header up to headerBytes, where the voxel words begin.
    const uint32_t header[4] = { uint32_t(size.x), uint32_t(size.y), uint32_t(size.z), 0 };
    std::memcpy(bytes, header, sizeof(header));
    modelSize = { header[0], header[1], header[2] };
    uint32_t* const words = reinterpret_cast<uint32_t*>(bytes + headerBytes);
    const std::vector<RGBABytes>& voxels = sprite.getVoxels();
    for (size_t i = 0; i < voxels.size(); ++i)
        words[i] = reversedBytes(voxels[i]);
}

VoxelSpriteRenderer::~VoxelSpriteRenderer() = default;

const uint8_t* VoxelSpriteRenderer::getStagedBytes() const
{
    return static_cast<const uint8_t*>(stagingBuffer->hostdata());
}

std::shared_ptr<Model> VoxelSpriteRenderer::makeModel()
{
    const std::shared_ptr<Vk::CommandBuffer> commands = context.createAsyncCommandBuffer();
    commands->reset(0);
    commands->begin(0);
    std::shared_ptr<Model> model = recordModel(*commands);
    commands->end();
    // Created unsignalled, so the wait below ends only when this submission has finished. After it
    // the caller may drop the renderer and its staging buffer at once.
    const Vk::Fence fence(context.getDevice(), 0);
    commands->submit(&fence);
    FrameLoop::waitWithinFreezeLimit(fence);
    return model;
}

std::shared_ptr<Model> VoxelSpriteRenderer::makeModel(FrameLoop& frames)
{
    std::shared_ptr<Model> model = recordModel(frames.frameUploadBuffer());
    // The copy is only recorded at this point, and the renderer may be destroyed before it runs.
    frames.holdResource(stagingBuffer);
    frames.holdResource(model);
    return model;
}

std::shared_ptr<Model> VoxelSpriteRenderer::recordModel(Vk::CommandBuffer& commands)
{
    // The layout is dereferenced below, so a build that comes too early stops here with a message
    // instead of on a null pointer.
    if (!WorldDisplay::modelDescriptorSetLayout)
        crash("Sanity check failed: a model was built before WorldDisplay::initStaticObjects()");
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    auto pool = std::make_shared<Vk::DescriptorPool>(device, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 3);
    // The copy has to stand between the two transitions: the first readies the buffer for the
    // write, and the second makes the written words available to the shaders.
    commands.transitionBufferToTransferDst(*deviceBuffer);
    commands.copyBuffer(*stagingBuffer, 0, *deviceBuffer, 0, bufferSize);
    commands.transitionBufferToShaderRead(*deviceBuffer);
    descriptorSet
        = std::make_shared<Vk::DescriptorSet>(device, std::move(pool), *WorldDisplay::modelDescriptorSetLayout);
    descriptorSet->setStorageBuffer(0, deviceBuffer);
    // The model shares the device buffer and the set, so both outlive the renderer; the staging
    // buffer is not passed on.
    return std::make_shared<Model>(deviceBuffer, descriptorSet, modelSize);
}

} // namespace quarrytide
