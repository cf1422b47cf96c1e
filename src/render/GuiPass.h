#pragma once
// The interface's pass over a swapchain image and the pipeline that draws the interface's
// rectangles in it: the frame loop's, and the same again for the shaders' warm-up beside the
// window (DriverShaderWarmup), which draws it after the world's passes as a frame does.

#include <vulkan/vulkan.h>

#include <memory>

namespace quarrytide {

class GraphicsContext;

namespace Vk {
class Device;
class Pipeline;
class RenderPass;
}

// A pass over a swapchain image of the format that keeps what the passes before it drew; it ends
// with the image ready to be copied (a screenshot) or presented.
std::shared_ptr<Vk::RenderPass> makeGuiRenderPass(const std::shared_ptr<Vk::Device>& device, VkFormat format);
// The pipeline of the interface's rectangles (vert_gui, frag_gui): a material's texture, blended
// over what is below.
std::shared_ptr<Vk::Pipeline> makeGuiPipeline(
    const GraphicsContext& context, const std::shared_ptr<Vk::RenderPass>& guiRenderPass);

} // namespace quarrytide
