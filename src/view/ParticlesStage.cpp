/*
 * Draws particle arrays as instanced cubes and leaves the pass out when its target is already
 * clear. Within a frame, onFrameBegins resets drew, draw sets it and recordsPass reads it, so
 * draws must come before recordsPass is asked.
 */
#include "view/ParticlesStage.h"

#include "render/GraphicsContext.h"
#include "render/IndexedUnitCube.h"
#include "render/VkCommands.h"
#include "render/VkPipelines.h"
#include "view/FrameDrawer.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

ParticlesStage::ParticlesStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet)
    : DrawStage("Particles", drawer, *drawer.getRenderObjects().particlesRenderPass,
        *drawer.getRenderObjects().particlesFramebuffer, *drawer.getRenderObjects().particlesPipeline,
        { { 0.0f, 0.0f, 0.0f, 0.0f } })
    , frameDescriptorSet(std::move(frameDescriptorSet))
{
}

ParticlesStage::~ParticlesStage() = default;

void ParticlesStage::onFrameBegins()
{
    drew = false;
    // Set 0 is bound once here; draw binds only set 1 for each array.
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 0, *frameDescriptorSet);
}

bool ParticlesStage::recordsPass()
{
    WorldRenderObjects& objects = drawer.getRenderObjects();
    if (!drew && objects.particleTargetClear && !objects.referencePath)
        return false;
    // After a frame with particles this is false, so the next empty frame still records the pass
    // and sets it true; the empty frame after that is skipped.
    objects.particleTargetClear = !drew;
    return true;
}

void ParticlesStage::draw(const Vk::DescriptorSet& particleSet, uint32_t count)
{
    // Returning before drew is set keeps an empty array from forcing the pass.
    if (!drawer.getDisplay().getRenderSettings().particleEffects || count == 0)
        return;
    drew = true;
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 1, particleSet);
    drawer.getContext().unitCube().draw(*stageBuffer, count);
}

} // namespace quarrytide
