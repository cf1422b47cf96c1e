#include "view/ModelStage.h"

#include <algorithm>
#include <cmath>

#include <glm/matrix.hpp>

#include "render/FrameLoop.h"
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
    covered = glm::uvec4(0u);
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 0, *frameDescriptorSet);
}

void ModelStage::setModelMatrix(const glm::mat4& model)
{
    modelMatrix = model;
    const ModelPushConstants constants { model, glm::inverse(drawer.projection * drawer.view * model) };
    stageBuffer->pushConstants(
        pipeline, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants), &constants);
}

glm::uvec4 ModelStage::coveredPixels(const glm::mat4& clipFromBox, glm::uvec3 size, glm::uvec2 extent)
{
    const glm::uvec4 whole(0u, 0u, extent.x, extent.y);
    // The box's corners as vert_model.vert places them; a corner at or behind the camera's plane
    // (or not a number) may put the box anywhere on screen.
    glm::vec2 low(1e30f);
    glm::vec2 high(-1e30f);
    for (uint32_t c = 0; c < 8; ++c) {
        const glm::vec3 corner(c & 1u, (c >> 1) & 1u, (c >> 2) & 1u);
        const glm::vec4 clip = clipFromBox * glm::vec4(corner * 0.125f * glm::vec3(size), 1.0f);
        if (!(clip.w > 1e-6f))
            return whole;
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y))
            return whole;
        low = glm::min(low, ndc);
        high = glm::max(high, ndc);
    }
    // From normalized device coordinates to pixels, widened by one to cover the rasteriser's
    // rounding and clamped to the target.
    const glm::vec2 size2(extent);
    const glm::vec2 first = glm::floor((low + 1.0f) * 0.5f * size2) - 1.0f;
    const glm::vec2 last = glm::ceil((high + 1.0f) * 0.5f * size2) + 1.0f;
    const glm::vec2 from = glm::clamp(first, glm::vec2(0.0f), size2);
    const glm::vec2 to = glm::clamp(last, glm::vec2(0.0f), size2);
    if (from.x >= to.x || from.y >= to.y)
        return glm::uvec4(0u);
    return glm::uvec4(glm::uvec2(from), glm::uvec2(to));
}

void ModelStage::drawModel(const std::shared_ptr<Vk::DescriptorSet>& modelSet, glm::uvec3 size)
{
    const glm::uvec4 box
        = coveredPixels(drawer.projection * drawer.view * modelMatrix, size, drawer.getRenderObjects().extent);
    if (box.x < box.z && box.y < box.w) {
        covered = covered.x < covered.z ? glm::uvec4(glm::min(glm::uvec2(covered), glm::uvec2(box)),
                      glm::max(glm::uvec2(covered.z, covered.w), glm::uvec2(box.z, box.w)))
                                        : box;
    }
    // Models of one kind share their set: it is bound, and held for the frame, again only when it
    // changes. A held set cannot be freed within the frame, so its address names it.
    if (boundModelSet != modelSet.get()) {
        stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 1, *modelSet);
        drawer.getFrames().holdResource(modelSet);
        boundModelSet = modelSet.get();
    }
    stageBuffer->draw(36, 1, 0, 0);
}

} // namespace quarrytide
