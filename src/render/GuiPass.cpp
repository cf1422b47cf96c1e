/*
 * Builds the render pass and pipeline that draw the interface over a finished picture; the
 * pipeline is built against the pass, so the pass must exist first.
 */
#include "render/GuiPass.h"

#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/GuiRectBlock.h"
#include "render/VkPipelines.h"

namespace quarrytide {

std::shared_ptr<Vk::RenderPass> makeGuiRenderPass(const std::shared_ptr<Vk::Device>& device, VkFormat format)
{
    // Loading keeps the earlier picture, so the image must already be in the colour attachment
    // layout when the pass begins.
    return Vk::RenderPass::Builder()
        .addColorAttachment(format, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE,
            VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
        .addOutgoingDependency(FrameLoop::swapchainPassFollowerStages, FrameLoop::swapchainPassFollowerAccess)
        .build(device);
}

std::shared_ptr<Vk::Pipeline> makeGuiPipeline(
    const GraphicsContext& context, const std::shared_ptr<Vk::RenderPass>& guiRenderPass)
{
    // Viewport and scissor are dynamic, so a command buffer must set both before it draws. With
    // culling off, a rectangle's winding does not matter.
    return Vk::Pipeline::GraphicsBuilder()
        .addShaderStage(VK_SHADER_STAGE_VERTEX_BIT, *context.shaderModules().vert_gui)
        .addShaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, *context.shaderModules().frag_gui)
        .addDynamicState(VK_DYNAMIC_STATE_VIEWPORT)
        .addDynamicState(VK_DYNAMIC_STATE_SCISSOR)
        .addPushConstantRange(0, sizeof(GuiRectBlock), VK_SHADER_STAGE_VERTEX_BIT)
        .addDescriptorSetLayout(context.materialLayout())
        .addAlphaBlendedAttachment()
        .setCullMode(VK_CULL_MODE_NONE)
        .build(context.getDevice(), guiRenderPass);
}

} // namespace quarrytide
