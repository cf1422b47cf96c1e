#include "view/TerrainStage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "render/CubemapAnimation.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/ColumnHeights.h"
#include "view/FrameDrawer.h"
#include "view/FrameRecords.h"
#include "view/WorldDisplay.h"
#include "view/WorldScene.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

namespace {
// The buffer is larger than the shader's block (168 bytes) by the record's tail.
constexpr uint64_t terrainRecordSize = sizeof(TerrainUniforms);
// Where the terrain shader's block reads the column heights' address: the record's last 8 bytes,
// which it does not use otherwise.
constexpr uint64_t heightsAddressOffset = offsetof(TerrainUniforms, padding1);
static_assert(heightsAddressOffset == 168 && terrainRecordSize == heightsAddressOffset + 8);
} // namespace

TerrainStage::TerrainStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet)
    : DrawStage("Terrain", drawer, *drawer.getRenderObjects().terrainRenderPass,
        *drawer.getRenderObjects().terrainFramebuffer, *drawer.getRenderObjects().terrainPipeline, {})
    , frameDescriptorSet(std::move(frameDescriptorSet))
{
    GraphicsContext& context = drawer.getContext();
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    descriptorPool = Vk::DescriptorPool::Builder()
                         .addDescriptorType(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1)
                         .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2)
                         .addDescriptorType(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1)
                         .build(device, 1);
    uniformBuffer = std::make_shared<Vk::Buffer>(device, terrainRecordSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    descriptorSet = std::make_shared<Vk::DescriptorSet>(
        device, descriptorPool, *drawer.getDisplay().getSetLayouts().terrainSetLayout);
    descriptorSet->setUniformBuffer(0, *uniformBuffer, 0, terrainRecordSize);
    descriptorSet->setImageSampler(1, Cubemap::sky.imageView(), context.samplers().cubemap());
    descriptorSet->setImageSampler(2, Cubemap::sunmap.imageView(), context.samplers().cubemap());
    const uint64_t heightsSize = (ColumnHeights::levelOffset(0) + ColumnHeights::side * ColumnHeights::side) * 4u;
    heightsBuffer = std::make_shared<Vk::Buffer>(device, heightsSize, Vk::wordBufferUsage(*device),
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (device->hasBufferAddresses())
        heightsAddress = device->bufferAddress(heightsBuffer->inner());
    descriptorSet->setUniformTexelBuffer(3, std::make_shared<Vk::BufferView>(device, heightsBuffer));
    std::fill_n(static_cast<int32_t*>(heightsBuffer->hostdata()), heightsSize / 4, ColumnHeights::unbounded);
}

TerrainStage::~TerrainStage() = default;

void TerrainStage::onFrameBegins()
{
    const TerrainUniforms record = makeTerrainUniforms(drawer.getFrameInputs());
    std::memcpy(uniformBuffer->hostdata(), &record, sizeof(record));
    // The column heights' address in the record's tail, where the terrain shader reads them by
    // address.
    if (heightsAddress != 0)
        std::memcpy(static_cast<unsigned char*>(uniformBuffer->hostdata()) + heightsAddressOffset, &heightsAddress,
            sizeof(heightsAddress));
    // The frame before this one of the same stage has ended, so its copy may be overwritten. A
    // scene without heights gets a top cell above every ray.
    const WorldScene& scene = drawer.getDisplay().getScene();
    const ColumnHeights* heights = scene.columnHeights ? scene.columnHeights() : nullptr;
    if (heights != heightsSource || (heights && heights->getVersion() != heightsVersion)) {
        heightsSource = heights;
        if (heights) {
            heightsVersion = heights->getVersion();
            std::memcpy(heightsBuffer->hostdata(), heights->getWords().data(), heightsBuffer->getSize());
        } else {
            auto* const words = static_cast<int32_t*>(heightsBuffer->hostdata());
            std::fill(words, words + heightsBuffer->getSize() / 4, ColumnHeights::unbounded);
        }
    }
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 2, *descriptorSet);
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 0, *frameDescriptorSet);
    const WorldRenderObjects& objects = drawer.getRenderObjects();
    if (objects.beamPipeline)
        stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 4, *objects.beamDescriptorSet);
}

void TerrainStage::onFrameEnds()
{
    const WorldScene& scene = drawer.getDisplay().getScene();
    treeSet = &scene.voxelTreeSet(drawer.getPrimaryCommandBuffer());
    paletteSet = &scene.voxelPaletteSet();
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 1, *treeSet);
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 3, *paletteSet);
    stageBuffer->draw(6, 1, 0, 0);
}

void TerrainStage::beforePass(Vk::CommandBuffer& primary)
{
    WorldRenderObjects& objects = drawer.getRenderObjects();
    if (!objects.beamPipeline)
        return;
    objects.beams.recordPass(primary, *objects.beamPipeline, { frameDescriptorSet.get(), treeSet, paletteSet });
}

} // namespace quarrytide
