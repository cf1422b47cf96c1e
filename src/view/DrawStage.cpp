/*
 * Records a stage's draws into its own command buffer and runs that inside a render pass of the
 * frame's primary buffer. initFrame must come first, to restart the buffer and set its state; the
 * stage's draws follow, and encodeInto then closes the buffer and executes it between the hooks.
 * With timer queries enabled, two timestamps bracket this work, and their results reach the time
 * tracker two uses later.
 */
#include "view/DrawStage.h"

#include <cstring>

#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/FrameDrawer.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

// The getter holds a reference, so the framebuffer must outlive the stage.
DrawStage::DrawStage(std::string name, FrameDrawer& drawer, Vk::RenderPass& renderPass, Vk::Framebuffer& framebuffer,
    Vk::Pipeline& pipeline, ClearValues clearValues)
    : DrawStage(
        std::move(name), drawer, renderPass, [&framebuffer]() -> Vk::Framebuffer& { return framebuffer; }, pipeline,
        std::move(clearValues))
{
}

// The getter is called anew by both initFrame and encodeInto, so the target may change between
// frames but has to stay the same between those two calls.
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
    // Without timer queries both pointers stay null, and encodeInto skips its timing steps.
    if (device->areTimerQueriesEnabled()) {
        timerQueries = std::make_unique<Vk::QueryPool>(device, 2);
        timestamps = std::make_shared<Vk::Buffer>(device, 2 * sizeof(uint64_t), VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    }
}

// Valid only once a copy into `timestamps` has completed, which encodeInto tracks with
// `timestampsCopied`.
double DrawStage::lastTimeMs() const
{
    uint64_t written[2];
    std::memcpy(written, timestamps->hostdata(), sizeof(written));
    return drawer.getContext().getDevice()->timestampSpanMs(written[0], written[1]);
}

DrawStage::~DrawStage() = default;

// The default size; a stage that draws into a target of another size overrides it.
glm::uvec2 DrawStage::getFramebufferExtent() { return drawer.getDisplay().getRenderExtent(); }

void DrawStage::initFrame()
{
    stageBuffer->reset(0);
    stageBuffer->begin(getRenderPass(), 0, framebufferGetter());
    const glm::uvec2 extent = getFramebufferExtent();
    // A secondary command buffer inherits no pipeline, viewport or scissor from the primary, so
    // they are set here for each recording.
    stageBuffer->bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, getPipeline());
    stageBuffer->setViewport(0.0f, 0.0f, static_cast<float>(extent.x), static_cast<float>(extent.y), 0.0f, 1.0f);
    stageBuffer->setScissor({ { 0, 0 }, { extent.x, extent.y } });
    onFrameBegins();
}

void DrawStage::encodeInto(Vk::CommandBuffer& primary)
{
    // The last point at which a stage can still record into its buffer.
    onFrameEnds();
    stageBuffer->end();
    // The copy the stage's last use made is in host memory: that use's frame has passed its fence.
    if (timestampsCopied)
        timeTracker.submitSample(lastTimeMs());
    // Cleared so that each copy is submitted as a sample once.
    timestampsCopied = false;
    // Comes before the reset below, which would discard the results. On the first use nothing has
    // been written, and a waiting copy would never finish.
    if (timerQueries && timestampsWritten) {
        // The queries of the stage's last use, long written (its frame's fence has passed), so
        // the copy does not wait; it becomes visible to the host reads of the stage's next use.
        vkCmdCopyQueryPoolResults(primary.inner(), timerQueries->inner(), 0, 2, timestamps->inner(), 0,
            sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        VkMemoryBarrier toHost { VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_ACCESS_HOST_READ_BIT };
        vkCmdPipelineBarrier(primary.inner(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
            0, nullptr, 0, nullptr);
        timestampsCopied = true;
    }
    if (timerQueries) {
        // Queries have to be reset before they are written again, and a reset is not allowed
        // inside a render pass.
        primary.resetQueryPool(*timerQueries, 0, 2);
        primary.writeTimestamp(*timerQueries, 0);
        timestampsWritten = true;
    }
    std::vector<VkClearValue> clears(clearValues.size());
    for (size_t i = 0; i < clearValues.size(); ++i)
        clears[i].color = { { clearValues[i][0], clearValues[i][1], clearValues[i][2], clearValues[i][3] } };
    if (recordsPass()) {
        // Runs outside the render pass, so a stage can record whole passes of its own here, and
        // their time counts towards the stage.
        beforePass(primary);
        const glm::uvec2 extent = getFramebufferExtent();
        // With this contents flag the pass accepts only executed secondary buffers, so direct
        // draws belong in the hooks on either side.
        primary.beginRenderPass(getRenderPass(), framebufferGetter(), { extent.x, extent.y }, clears,
            VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
        primary.execute(*stageBuffer);
        primary.endRenderPass();
        afterPass(primary);
    }
    // Written even when the pass is skipped, because the next use's copy waits for both queries.
    if (timerQueries) {
        primary.writeTimestamp(*timerQueries, 1);
    }
}

} // namespace quarrytide
