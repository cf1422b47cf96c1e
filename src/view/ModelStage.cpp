#include "view/ModelStage.h"

#include <glm/matrix.hpp>

#include "render/VkCommands.h"
#include "render/VkPipelines.h"
#include "view/FrameDrawer.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

ModelStage::ModelStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet)
    : DrawStage("Models", drawer, *drawer.getRenderObjects().modelRenderPass,
        *drawer.getRenderObjects().modelFramebuffer, *drawer.getRenderObjects().modelPipeline, {})
    , frameDescriptorSet(std::move(frameDescriptorSet))
{
}

ModelStage::~ModelStage() = default;

void ModelStage::onFrameBegins()
{
    boundModelSet = nullptr;
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 0, *frameDescriptorSet);
}

void ModelStage::setModelMatrix(const glm::mat4& model)
{
    const ModelPushConstants constants { model, glm::inverse(drawer.projection * drawer.view * model) };
    stageBuffer->pushConstants(
        pipeline, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants), &constants);
}

void ModelStage::drawModel(const Vk::DescriptorSet& modelSet)
{
    // Models of one kind share their set: it is bound again only when it changes.
    if (boundModelSet != &modelSet) {
        stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 1, modelSet);
        boundModelSet = &modelSet;
    }
    stageBuffer->draw(36, 1, 0, 0);
}

} // namespace quarrytide
