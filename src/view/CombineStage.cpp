#include "view/CombineStage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "render/CubemapAnimation.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/FrameDrawer.h"
#include "view/ParticlesStage.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

CombineStage::CombineStage(FrameDrawer& drawer, const std::shared_ptr<Vk::DescriptorPool>& pool)
    : DrawStage("Combine", drawer, *drawer.getRenderObjects().combineRenderPass,
        [this]() -> Vk::Framebuffer& {
            return resolvesComposite() ? *this->drawer.getRenderObjects().composite.framebuffer
                                       : this->drawer.getFrames().framebuffer();
        },
        *drawer.getRenderObjects().combinePipeline, {})
{
    GraphicsContext& context = drawer.getContext();
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    uniformBuffer = std::make_shared<Vk::Buffer>(device, sizeof(CombineUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // The vertex shader reads the sun's box at binding 2 in the passes from the sun copy on,
    // which bind the second set; the passes before it read nothing there and bind the sun target.
    const auto makeSet = [&](const Vk::ImageView& atBindingTwo) {
        auto set = std::make_shared<Vk::DescriptorSet>(
            device, pool, *drawer.getDisplay().getSetLayouts().frameTwoSamplerSetLayout);
        set->setUniformBuffer(0, *uniformBuffer, 0, sizeof(CombineUniforms));
        set->setImageSampler(1, Cubemap::sky.imageView(), context.samplers().cubemap());
        set->setImageSampler(2, atBindingTwo, context.samplers().pixelated());
        return set;
    };
    const WorldRenderObjects& objects = drawer.getRenderObjects();
    descriptorSet = makeSet(*objects.sunView);
    if (objects.sunBound.set)
        boundDescriptorSet = makeSet(*objects.sunBound.target.view);
}

CombineStage::~CombineStage() = default;

void CombineStage::onFrameBegins()
{
    const WorldRenderObjects& objects = drawer.getRenderObjects();
    // The blocks of the targets this frame draws into, seen by the frame's camera.
    sunCone = sunTargetCone(Cubemap::sunmap.litReach, drawer.projection, drawer.view,
        drawer.getFrameInputs().skyboxTransform, objects.extent, WorldRenderObjects::sunMaskBlock, sunCopyReach);
    stageBuffer->bindDescriptorSet(
        VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 0, gathersGodRays() ? *boundDescriptorSet : *descriptorSet);
    // Where the gather ran, the sun copy is decoded already: the pass's first tap and its fallback
    // gathers filter it in the sun target's place.
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 1,
        gathersGodRays() ? *objects.linearSunSet : *objects.combineDescriptorSet);
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 2,
        gathersGodRays() ? *objects.godRayBendSet : *objects.godRayStandInSet);
    // The pass reads the targets as words where they are made so, but for the debug views.
    if (objects.targetWordsSet && drawer.getFrameInputs().gpuDebugMode == 0)
        stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, getPipeline(), 3, *objects.targetWordsSet);
}

glm::uvec2 CombineStage::getFramebufferExtent()
{
    // The extent of the framebuffer the pass writes: the composite's, or the swapchain's, which its
    // framebuffers are made for (and, when the pass writes one, the objects were made for too).
    if (resolvesComposite())
        return drawer.getRenderObjects().composite.extent;
    const VkExtent2D extent = drawer.getFrames().swapchain().getExtent();
    return { extent.width, extent.height };
}

bool CombineStage::resolvesComposite() const
{
    // A window the objects were not made for is shown the composite, scaled by the GUI pass.
    const FrameInputs& inputs = drawer.getFrameInputs();
    return inputs.settings.fxaa || inputs.shownScaledTo;
}

Vk::RenderPass& CombineStage::getRenderPass()
{
    return resolvesComposite() ? *drawer.getRenderObjects().composite.renderPass : renderPass;
}

Vk::Pipeline& CombineStage::getPipeline()
{
    // A frame in a debug mode needs the pipelines with the debug views.
    const WorldRenderObjects& objects = drawer.getRenderObjects();
    const bool debugViews = drawer.getFrameInputs().gpuDebugMode != 0;
    if (resolvesComposite())
        return debugViews ? *objects.compositeDebugPipeline : *objects.compositePipeline;
    return debugViews ? *objects.combineDebugPipeline : pipeline;
}

bool CombineStage::gathersGodRays() const
{
    // Where the sun target is black everywhere, so is every god-ray tap.
    return drawer.getRenderObjects().godRayPipeline && drawer.getFrameInputs().settings.godRaySamples > 0
        && sunCone.inView;
}

void CombineStage::beforePass(Vk::CommandBuffer& primary)
{
    if (!gathersGodRays())
        return;
    WorldRenderObjects& objects = drawer.getRenderObjects();
    // The two bound passes box where the sun target is lit, testing its texels' words exactly; the
    // copy pass then decodes the sun target over that box only, placed by its vertex shader from
    // the bound texel; the gather pass reads the copy in the sun target's place and the box through
    // the first set, and the bend pass reads what the gather wrote; the stand-in set fills the
    // third set where it is not read.
    // The mask marks no block outside the cone's blocks (no texel there is lit), and the god-ray
    // taps' reads of a marked block reach at most sunCopyReach texels past it, wrapping round the
    // target's edges as the sampler repeats: the copy is drawn over all of that, so no pass reads
    // the copy where it was not made this frame.
    const Vk::DescriptorSet* last = objects.sunBitsSet.get();
    for (const WorldRenderObjects::SunBoundStep* step : { &objects.sunMask, &objects.sunBound }) {
        step->target.recordPass(
            primary, *step->pipeline, { descriptorSet.get(), objects.combineDescriptorSet.get(), last });
        last = step->set.get();
    }
    objects.linearSun.recordPass(primary, *objects.linearSunPipeline,
        { boundDescriptorSet.get(), objects.combineDescriptorSet.get(), objects.godRayStandInSet.get() }, {},
        6 * sunCopyQuads);
    objects.godRays.recordPass(primary, *objects.godRayPipeline,
        { boundDescriptorSet.get(), objects.linearSunSet.get(), objects.godRayStandInSet.get() });
    objects.godRayBends.recordPass(primary, *objects.godRayBendPipeline,
        { boundDescriptorSet.get(), objects.combineDescriptorSet.get(), objects.godRayDescriptorSet.get() });
}

void CombineStage::afterPass(Vk::CommandBuffer& primary)
{
    // A scaled composite is left for the GUI pass to show.
    if (!resolvesComposite() || drawer.getFrameInputs().shownScaledTo)
        return;
    WorldRenderObjects& objects = drawer.getRenderObjects();
    const glm::uvec2 extent = objects.windowExtent;
    primary.beginRenderPass(
        renderPass, drawer.getFrames().framebuffer(), { extent.x, extent.y }, {}, VK_SUBPASS_CONTENTS_INLINE);
    primary.bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *objects.fxaaPipeline);
    primary.setViewport(0.0f, 0.0f, static_cast<float>(extent.x), static_cast<float>(extent.y), 0.0f, 1.0f);
    primary.setScissor({ { 0, 0 }, { extent.x, extent.y } });
    primary.bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, *objects.fxaaPipeline, 0, *objects.fxaaDescriptorSet);
    primary.draw(6, 1, 0, 0);
    primary.endRenderPass();
}

void CombineStage::updateData()
{
    CombineUniforms record = makeCombineUniforms(drawer.getFrameInputs(), drawer.projection);
    // The world's draws are all recorded by now.
    record.particlesDrawn = drawer.particlesStage->drewThisFrame() ? 1 : 0;
    record.sunConeCosine = sunCone.cosine;
    record.sunInView = sunCone.inView ? 1 : 0;
    record.sunBlocks = glm::vec4(sunCone.blocks);
    std::memcpy(uniformBuffer->hostdata(), &record, sizeof(record));
    stageBuffer->draw(6, 1, 0, 0);
}

const CombineUniforms& CombineStage::getRecord() const
{
    return *static_cast<const CombineUniforms*>(uniformBuffer->hostdata());
}

} // namespace quarrytide
