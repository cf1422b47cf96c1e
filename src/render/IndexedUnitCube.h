#pragma once
// The 36 indices of a cube's 12 triangles in one device-local index buffer, drawn instanced by
// the particles: their vertex shader derives each corner's position from the index value, so the
// cube needs no vertex buffer. Render-internal header.

#include <array>
#include <cstdint>
#include <memory>

namespace quarrytide {

namespace Vk {
class Buffer;
class CommandBuffer;
class Device;
}

class IndexedUnitCube {
public:
    static const std::array<uint16_t, 36> indices;

    // Creates the buffers and records the upload into the recording command buffer.
    static void init(const std::shared_ptr<Vk::Device>& device, Vk::CommandBuffer& commands);
    // Drops the staging buffer once the upload has completed.
    static void finalize();
    // Drops both buffers (before the device goes).
    static void release();
    static void draw(Vk::CommandBuffer& commands, uint32_t instanceCount);

    static std::shared_ptr<Vk::Buffer> m_indexBuffer;
    static std::shared_ptr<Vk::Buffer> m_stagingBuffer;
};

}  // namespace quarrytide
