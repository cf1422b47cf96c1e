#pragma once
// The combine stage: the last world pass, which reads the G-buffer targets and writes the window's
// swapchain image (fog, god rays, particles, the debug views) at the window's size. With FXAA on
// it writes the window-sized composite target instead, and an FXAA pass, timed with the stage,
// smooths that into the swapchain image: each pixel's composite is computed once, not once per
// FXAA tap. While the window's size (or format) is not the one the render objects were made for,
// it writes the composite and no FXAA pass runs: the world display shows the composite scaled.
// Off the reference path a pass before it gathers the god rays at a lower resolution.

#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "view/DrawStage.h"
#include "view/FrameRecords.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

namespace Vk {
class Buffer;
class DescriptorPool;
class DescriptorSet;
}

class CombineStage : public DrawStage {
public:
    CombineStage(FrameDrawer& drawer, const std::shared_ptr<Vk::DescriptorPool>& pool);
    ~CombineStage() override;

    // Fills the combine record and records the full-screen draw; the frame drawer calls it last.
    void updateData();
    const CombineUniforms& getRecord() const;

    // How far past a block of the sun mask its own reads of the sun target and the god-ray taps'
    // reads of the sun copy reach: the mask's from one texel before the block to three after it,
    // a tap's footprint a texel past the block of its first texel, which may be off by one from
    // the sampler's. The sun copy pass's vertex shader (vert_combine.vert) draws the copy so far
    // past the box of marked blocks; it takes the value as a specialisation constant
    // (WorldRenderObjects::sunCopyReachConstant).
    static constexpr int sunCopyReach = WorldRenderObjects::sunCopyReach;
    // The sun copy's quads: on each axis the box's span and the strips taken round either edge.
    static constexpr uint32_t sunCopyQuads = 9;

protected:
    void onFrameBegins() override;
    glm::uvec2 getFramebufferExtent() override;
    Vk::RenderPass& getRenderPass() override;
    Vk::Pipeline& getPipeline() override;
    void beforePass(Vk::CommandBuffer& primary) override;
    void afterPass(Vk::CommandBuffer& primary) override;

private:
    bool resolvesComposite() const;
    // Off the reference path with god rays on, a pass before the combine pass gathers their far
    // taps at a lower resolution, in a frame where the sun target can be lit.
    bool gathersGodRays() const;

    // Where the sun target can be lit this frame, worked out as the frame begins.
    SunTargetCone sunCone;

    std::shared_ptr<Vk::Buffer> uniformBuffer;
    std::shared_ptr<Vk::DescriptorSet> descriptorSet;
    // The same with the sun's box in place of the sun target, off the reference path.
    std::shared_ptr<Vk::DescriptorSet> boundDescriptorSet;
};

} // namespace quarrytide
