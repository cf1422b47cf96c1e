#include "view/LightingStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "foundation/Log.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/FrameDrawer.h"
#include "view/FrameRecords.h"
#include "view/ModelStage.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

LightingStage::LightSource::LightSource(glm::uvec3 position, glm::vec3 color, float variance)
    : position(position)
    , color(glm::clamp(color, glm::vec3(0.0f), glm::vec3(1.0f)))
    , variance(variance)
{
    const double brightest = std::max({ this->color.r, this->color.g, this->color.b });
    const double reach = (brightest + variance) * 256.0 * 3.2;
    if (!(reach > 0.0))
        return;
    radius = static_cast<uint32_t>(std::ceil(static_cast<float>(std::sqrt(reach) / 1.6)));
}

LightingStage::LightingStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet,
    const std::shared_ptr<Vk::DescriptorPool>& pool)
    : DrawStage("Lighting", drawer, *drawer.getRenderObjects().lightingRenderPass,
        *drawer.getRenderObjects().lightingFramebuffer, *drawer.getRenderObjects().lightingPipeline, {})
    , frameDescriptorSet(std::move(frameDescriptorSet))
{
    GraphicsContext& context = drawer.getContext();
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    constexpr uint64_t size = maxEntityLights * sizeof(LightSource);
    entityLightBuffer = std::make_shared<Vk::Buffer>(device, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    entityLightSet = std::make_shared<Vk::DescriptorSet>(device, pool, *context.arrayDescriptorSetLayout());
    entityLightSet->setStorageBuffer(0, *entityLightBuffer, 0, size);
}

LightingStage::~LightingStage() = default;

void LightingStage::onFrameBegins()
{
    entityLightCount = 0;
    carriedLight.reset();
    Vk::Pipeline& lighting = pipeline;
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, lighting, 0, *frameDescriptorSet);
    stageBuffer->bindDescriptorSet(
        VK_PIPELINE_BIND_POINT_GRAPHICS, lighting, 2, *drawer.getRenderObjects().lightingDescriptorSet);
}

void LightingStage::addEntityLight(const LightSource& light)
{
    // A light of no colour and no flicker adds exactly nothing: its radius is 0, so only a pixel
    // at the light itself passes, and that one gets the colour (0) times at most 1 and no
    // highlight. The player carries such a light by day above ground, and its square covers the
    // whole window; off the reference path it is not drawn.
    if (!drawer.getRenderObjects().referencePath && light.color == glm::vec3(0.0f) && light.variance == 0.0f)
        return;
    if (entityLightCount == maxEntityLights)
        return;
    auto* lights = static_cast<LightSource*>(entityLightBuffer->hostdata());
    std::memcpy(&lights[entityLightCount], &light, sizeof(LightSource));
    // vert_light.vert gives a light within 1.5 of the camera (with the 1 of a fourth component)
    // the whole window; a margin below that keeps the shader's rounding on the same side.
    if (!drawer.getRenderObjects().referencePath && !carriedLight && light.variance == 0.0f && light.radius > 0) {
        const FrameUniforms& frame = drawer.getFrameRecord();
        const glm::dvec3 offset
            = (glm::dvec3(glm::ivec3(light.position - frame.cameraVoxel)) - glm::dvec3(frame.cameraVoxelFraction))
            * 0.125;
        if (glm::dot(offset, offset) + 1.0 < 1.45 * 1.45)
            carriedLight = static_cast<uint32_t>(entityLightCount);
    }
    ++entityLightCount;
}

std::optional<LightingStage::LightSource> LightingStage::getCarriedLight() const
{
    if (!carriedLight)
        return std::nullopt;
    return static_cast<const LightSource*>(entityLightBuffer->hostdata())[*carriedLight];
}

void LightingStage::bindLightArray(const Vk::DescriptorSet& lightSet)
{
    const WorldScene& scene = drawer.getDisplay().getScene();
    const Vk::DescriptorSet& treeSet = scene.voxelTreeSet(drawer.getPrimaryCommandBuffer());
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 1, treeSet);
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 3, scene.voxelPaletteSet());
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 4, lightSet);
}

void LightingStage::drawLightArray(const Vk::DescriptorSet& lightSet, uint32_t count)
{
    bindLightArray(lightSet);
    stageBuffer->draw(6, count, 0, 0);
}

void LightingStage::onFrameEnds()
{
    if (entityLightCount == 0)
        return;
    if (entityLightCount == maxEntityLights)
        Log::warn("The number of entity lights maxed out in the current frame!");
    const auto count = static_cast<uint32_t>(entityLightCount);
    if (!carriedLight) {
        drawLightArray(*entityLightSet, count);
        return;
    }
    // The lights before the carried one, the carried one over the pixels the terrain left it out
    // of, then the rest: each pixel gets the lights in the order of a single draw.
    bindLightArray(*entityLightSet);
    const uint32_t carried = *carriedLight;
    if (carried > 0)
        stageBuffer->draw(6, carried, 0, 0);
    const glm::uvec4 leftOut = drawer.modelStage->getCoveredPixels();
    if (leftOut.x < leftOut.z && leftOut.y < leftOut.w) {
        stageBuffer->setScissor({ { static_cast<int32_t>(leftOut.x), static_cast<int32_t>(leftOut.y) },
            { leftOut.z - leftOut.x, leftOut.w - leftOut.y } });
        stageBuffer->draw(6, 1, 0, carried);
        const glm::uvec2 extent = getFramebufferExtent();
        stageBuffer->setScissor({ { 0, 0 }, { extent.x, extent.y } });
    }
    if (carried + 1 < count)
        stageBuffer->draw(6, count - carried - 1, 0, carried + 1);
}

} // namespace quarrytide
