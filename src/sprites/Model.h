#pragma once
// A voxel sprite made drawable: a device-local storage buffer holding the sprite's size and its
// voxels (see VoxelSpriteRenderer for the layout), and the descriptor set that binds it in the
// world display's model layout. A model never changes; users share it. The fifteen built-in
// models are built from the built-in sprites of the same names by the loading screen's model
// tasks, and stay null until those have run.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/VoxelSprite.h"
#include "render/AssetTasks.h"

namespace quarrytide {

class GraphicsContext;
class WorldDisplay;

namespace Vk {
class Buffer;
class DescriptorSet;
}

class Model {
public:
    struct BuiltIn {
        const char* name;
        std::shared_ptr<Model>* model;
        VoxelSprite* sprite;
    };

    // size: the sprite's size in voxels, which bounds what the model's draws cover on screen.
    Model(std::shared_ptr<Vk::Buffer> buffer, std::shared_ptr<Vk::DescriptorSet> descriptorSet,
        glm::uvec3 size = glm::uvec3(0u));

    const std::shared_ptr<Vk::Buffer>& getBuffer() const { return buffer; }
    const Vk::DescriptorSet& getDescriptorSet() const { return *descriptorSet; }
    // Records the model into the model stage of the frame the display is drawing, with the model
    // matrix last set on that frame's drawer; nothing outside a frame.
    void draw(GraphicsContext& context, WorldDisplay& display) const;

    // Posts the model's build to the main thread and returns at once; the posted step builds the
    // model from the sprite and hands its upload to the next batch, which, once the GPU has run
    // it, stores it into target (replacing what it held) and adds 1 to progress. All three are
    // held by reference until then, so the sprite must not change.
    static void renderModel(std::shared_ptr<Model>& target, const VoxelSprite& sprite, std::atomic<uint32_t>& progress);

#define QUARRYTIDE_DECLARE_MODEL(identifier) static std::shared_ptr<Model> identifier;
    QUARRYTIDE_BUILT_IN_SPRITES(QUARRYTIDE_DECLARE_MODEL)
#undef QUARRYTIDE_DECLARE_MODEL
    // Every built-in model with its sprite and their asset name, in load order.
    static const std::array<BuiltIn, 15> builtInModels;
    // Drops the built-in models (their buffers hold the device).
    static void releaseBuiltIns();

private:
    std::shared_ptr<Vk::Buffer> buffer;
    std::shared_ptr<Vk::DescriptorSet> descriptorSet;
    glm::uvec3 size;
};

// Appends the fifteen model tasks in load order: each loads the built-in sprite of its name from
// "<assets>/sprites/<name>.vsp" and builds the model of that name from it, counting once the model
// exists. The world display's model layouts must exist before the first posted build runs.
void addModelTasks(std::vector<LoadingTask>& tasks);

} // namespace quarrytide
