#pragma once
// The 36 indices of a cube's 12 triangles in one device-local index buffer, drawn instanced by
// the particles: their vertex shader derives each corner's position from the index value, so the
// cube needs no vertex buffer. The graphics context makes one with its device and releases it
// before the device. Render-internal header.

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
    IndexedUnitCube(const std::shared_ptr<Vk::Device>& device, Vk::CommandBuffer& commands);
    ~IndexedUnitCube();
    IndexedUnitCube(const IndexedUnitCube&) = delete;
    IndexedUnitCube& operator=(const IndexedUnitCube&) = delete;

    // Drops the staging buffer once the upload has completed.
    void finalize();
    void draw(Vk::CommandBuffer& commands, uint32_t instanceCount) const;

    const Vk::Buffer& indexBuffer() const { return *m_indexBuffer; }
    // True until finalize.
    bool holdsStaging() const { return m_stagingBuffer != nullptr; }

private:
    std::shared_ptr<Vk::Buffer> m_indexBuffer;
    std::shared_ptr<Vk::Buffer> m_stagingBuffer;
};

} // namespace quarrytide
