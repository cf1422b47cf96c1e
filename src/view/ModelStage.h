#pragma once
// The model stage: voxel models (entities, held items, icons in the world) drawn into the
// G-buffer over the terrain, each as a box whose fragment shader marches the model's voxels.

#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "view/DrawStage.h"

namespace quarrytide {

namespace Vk {
class DescriptorSet;
}

class ModelStage : public DrawStage {
public:
    // The model pipeline's push constants (128 bytes, vertex and fragment stages).
    struct ModelPushConstants {
        // From the model's box in blocks to camera-relative world space.
        glm::mat4 model;
        glm::mat4 inverseModelViewProjection;
    };

    ModelStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet);
    ~ModelStage() override;

    void setModelMatrix(const glm::mat4& model);
    // Binds the model's set as set 1 and draws its box (36 vertices) of size voxels (the sizes
    // in the model's buffer). The frame keeps the set, and the buffer it holds, until the frame's
    // slot has come round again: a model dropped meanwhile (its entity gone from the world) is
    // released only once no frame in flight reads it.
    void drawModel(const std::shared_ptr<Vk::DescriptorSet>& modelSet, glm::uvec3 size);
    // The pixels this frame's model draws may write so far, from (x, y) up to (z, w) not
    // included: a rectangle holding every drawn box's projection (the whole target where a box
    // reaches the camera's plane); empty when nothing was drawn.
    glm::uvec4 getCoveredPixels() const { return covered; }

    // The rectangle of pixels a box of size voxels under the matrix from the box's blocks to the
    // clip space may cover on a target of the extent, with a pixel to spare on every side.
    static glm::uvec4 coveredPixels(const glm::mat4& clipFromBox, glm::uvec3 size, glm::uvec2 extent);

protected:
    void onFrameBegins() override;

private:
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    // The model set bound last in this frame's stage buffer.
    const Vk::DescriptorSet* boundModelSet = nullptr;
    glm::mat4 modelMatrix { 1.0f };
    glm::uvec4 covered { 0u };
};

} // namespace quarrytide
