/*
 * Copies the cube's indices to device memory through a staging buffer and draws them instanced.
 * The constructor only records the copy, so its commands must have finished on the GPU before
 * finalize is called.
 */
#include "render/IndexedUnitCube.h"

#include <cstring>

#include "render/VkCommands.h"
#include "render/VkObjects.h"

namespace quarrytide {

// Corner numbers of six faces, two triangles each, for the corners the particles' vertex shader
// places at vertex indices 0 to 7.
const std::array<uint16_t, 36> IndexedUnitCube::indices
    = { 0, 1, 2, 2, 3, 0, 4, 1, 0, 0, 5, 4, 2, 6, 7, 7, 3, 2, 4, 5, 7, 7, 6, 4, 0, 3, 7, 7, 5, 0, 1, 4, 2, 2, 4, 6 };

IndexedUnitCube::IndexedUnitCube(const std::shared_ptr<Vk::Device>& device, Vk::CommandBuffer& commands)
{
    // 36 indices of 2 bytes each make 72 bytes; the count must match the array and the draw call.
    constexpr uint64_t size = sizeof(uint16_t) * 36;
    m_indexBuffer = std::make_shared<Vk::Buffer>(device, size,
        VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    m_stagingBuffer = std::make_shared<Vk::Buffer>(device, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    std::memcpy(m_stagingBuffer->hostdata(), indices.data(), size);
    commands.transitionBufferToTransferDst(*m_indexBuffer);
    commands.copyBuffer(*m_stagingBuffer, 0, *m_indexBuffer, 0, size);
    // Draws may read the buffer only after the copy, so this transition has to follow it.
    commands.transitionBufferToDraw(*m_indexBuffer);
}

IndexedUnitCube::~IndexedUnitCube() = default;

void IndexedUnitCube::finalize() { m_stagingBuffer.reset(); }

void IndexedUnitCube::draw(Vk::CommandBuffer& commands, uint32_t instanceCount) const
{
    // Only the index buffer is bound here; the caller must have bound the pipeline and whatever
    // else it reads.
    commands.bindIndexBuffer(*m_indexBuffer, 0, VK_INDEX_TYPE_UINT16);
    commands.drawIndexed(36, instanceCount, 0, 0, 0);
}

} // namespace quarrytide
