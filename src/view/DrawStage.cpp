#include "view/DrawStage.h"

#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/FrameDrawer.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

DrawStage::DrawStage(std::string name, FrameDrawer& drawer, Vk::RenderPass& renderPass, Vk::Framebuffer& framebuffer,
    Vk::Pipeline& pipeline, ClearValues clearValues)
    : DrawStage(
        std::move(name), drawer, renderPass, [&framebuffer]() -> Vk::Framebuffer& { return framebuffer; }, pipeline,
        std::move(clearValues))
{
}

DrawStage::DrawStage(std::string name, FrameDrawer& drawer, Vk::RenderPass& renderPass,
    FramebufferGetter framebufferGetter, Vk::Pipeline& pipeline, ClearValues clearValues)
    : drawer(drawer)
    , renderPass(renderPass)
    , framebufferGetter(std::move(framebufferGetter))
    , pipeline(pipeline)
    , stageBuffer(drawer.createStageCommandBuffer())
    , clearValues(std::move(clearValues))
    , name(std::move(name))
{
    const std::shared_ptr<Vk::Device>& device = drawer.getContext().getDevice();
    if (device->areTimerQueriesEnabled())
        timerQueries = std::make_unique<Vk::QueryPool>(device, 2);
}

DrawStage::~DrawStage() = default;

glm::uvec2 DrawStage::getFramebufferExtent() { return drawer.getDisplay().getRenderExtent(); }

void DrawStage::initFrame()
{
    stageBuffer->reset(0);
    stageBuffer->begin(getRenderPass(), 0, framebufferGetter());
    const glm::uvec2 extent = getFramebufferExtent();
    stageBuffer->bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, getPipeline());
    stageBuffer->setViewport(0.0f, 0.0f, static_cast<float>(extent.x), static_cast<float>(extent.y), 0.0f, 1.0f);
    stageBuffer->setScissor({ { 0, 0 }, { extent.x, extent.y } });
    onFrameBegins();
}

void DrawStage::encodeInto(Vk::CommandBuffer& primary)
{
    onFrameEnds();
    stageBuffer->end();
    if (timestampsWritten)
        timeTracker.submitSample(timerQueries->getDeltaTimeMS(0, 1));
    if (timerQueries) {
        primary.resetQueryPool(*timerQueries, 0, 2);
        primary.writeTimestamp(*timerQueries, 0);
        timestampsWritten = true;
    }
    std::vector<VkClearValue> clears(clearValues.size());
    for (size_t i = 0; i < clearValues.size(); ++i)
        clears[i].color = { { clearValues[i][0], clearValues[i][1], clearValues[i][2], clearValues[i][3] } };
    const glm::uvec2 extent = getFramebufferExtent();
    primary.beginRenderPass(getRenderPass(), framebufferGetter(), { extent.x, extent.y }, clears,
        VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    primary.execute(*stageBuffer);
    primary.endRenderPass();
    afterPass(primary);
    if (timerQueries)
        primary.writeTimestamp(*timerQueries, 1);
}

} // namespace quarrytide
