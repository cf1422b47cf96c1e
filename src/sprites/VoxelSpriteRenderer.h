#pragma once
// Turns one voxel sprite into one Model. The model buffer is little-endian u32 words: the sizes
// sx, sy, sz, one word the shaders skip, then one word per voxel in the sprite's index order (x
// fastest, then y, then z) holding the voxel's bytes reversed: r in bits 24 to 31, g in 16 to 23,
// b in 8 to 15, alpha in 0 to 7 (0 is empty). The constructor fills a host-visible staging copy;
// makeModel uploads it, binds it and hands it to the model. Short-lived; makeModel on the main
// thread, recordModel on any.

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

namespace quarrytide {

class FrameLoop;
class GraphicsContext;
class Model;
class VoxelSprite;

namespace Vk {
class Buffer;
class CommandBuffer;
class DescriptorSet;
}

class VoxelSpriteRenderer {
public:
    static constexpr uint64_t headerBytes = 16;

    // Reads the sprite only here.
    VoxelSpriteRenderer(GraphicsContext& context, const VoxelSprite& sprite);
    ~VoxelSpriteRenderer();
    VoxelSpriteRenderer(const VoxelSpriteRenderer&) = delete;
    VoxelSpriteRenderer& operator=(const VoxelSpriteRenderer&) = delete;

    // Copies the staging buffer into the device buffer and blocks until the copy has run (a GPU
    // that does not finish within the freeze limit ends the program), then binds the buffer in a
    // set of WorldDisplay::modelDescriptorSetLayout. Called once.
    std::shared_ptr<Model> makeModel();
    // For a model drawn in the frame being recorded: the copy goes into the frame's uploads, which
    // run before the frame's own commands, and the staging copy and the model are held until the
    // frame's slot comes round, so that an owner dropping the model at once (an entity that goes,
    // a world that closes) frees nothing the copy writes. Nothing waits for the device. Main
    // thread, while the frame records.
    std::shared_ptr<Model> makeModel(FrameLoop& frames);
    // Records the copy into commands (recording, outside a render pass) and binds the buffer as
    // makeModel does, without submitting: the model may be drawn, and the renderer destroyed, only
    // once the GPU has run the commands. Callable from any thread. Called once, instead of makeModel.
    std::shared_ptr<Model> recordModel(Vk::CommandBuffer& commands);

    uint64_t getBufferSize() const { return bufferSize; }
    // The model buffer's bytes as the constructor wrote them.
    const uint8_t* getStagedBytes() const;

private:
    GraphicsContext& context;
    uint64_t bufferSize = 0;
    // The sizes as the model buffer's header gives them to the shaders.
    glm::uvec3 modelSize { 0u };
    std::shared_ptr<Vk::Buffer> stagingBuffer;
    std::shared_ptr<Vk::Buffer> deviceBuffer;
    std::shared_ptr<Vk::DescriptorSet> descriptorSet;
};

} // namespace quarrytide
