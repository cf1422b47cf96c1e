#pragma once
// The model stage: voxel models (entities, held items, icons in the world) drawn into the
// G-buffer over the terrain, each as a box whose fragment shader marches the model's voxels.

#include <memory>

#include <glm/mat4x4.hpp>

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
    // Binds the model's set as set 1 and draws its box (36 vertices).
    void drawModel(const Vk::DescriptorSet& modelSet);

protected:
    void onFrameBegins() override;

private:
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    // The model set bound last in this frame's stage buffer.
    const Vk::DescriptorSet* boundModelSet = nullptr;
};

} // namespace quarrytide
