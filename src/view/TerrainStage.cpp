#include "view/TerrainStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/CubemapAnimation.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/FrameDrawer.h"
#include "view/FrameRecords.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"
#include "view/WorldScene.h"

namespace quarrytide {

namespace {
// The record (TerrainUniforms, of which the shader reads the first 140 bytes), then the carried
// light at byte 176, the held hits' mode at byte 224 and their reach at byte 240 (see
// WorldRenderObjects::heldHits).
constexpr uint64_t heldHitModeOffset = sizeof(TerrainUniforms) + sizeof(TerrainStage::CarriedLight);
// The held hits' reach per tile of the screen follows, as a float in each of the vec4 words.
constexpr uint64_t heldReachOffset = heldHitModeOffset + 16;
constexpr uint64_t terrainRecordSize = heldReachOffset + HeldReach::columns * HeldReach::rows * sizeof(float);
static_assert(heldHitModeOffset == 224);
// TerrainRecord.glsl's heldReach: 64 x 36 tiles, four to a word, in 576 words.
static_assert(HeldReach::columns == 64 && HeldReach::rows == 36);
static_assert(sizeof(TerrainUniforms) == 176);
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
                         .build(device, 1);
    uniformBuffer = std::make_shared<Vk::Buffer>(device, terrainRecordSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    descriptorSet = std::make_shared<Vk::DescriptorSet>(
        device, descriptorPool, *drawer.getDisplay().getSetLayouts().frameTwoSamplerSetLayout);
    descriptorSet->setUniformBuffer(0, *uniformBuffer, 0, terrainRecordSize);
    descriptorSet->setImageSampler(1, Cubemap::sky.imageView(), context.samplers().cubemap());
    descriptorSet->setImageSampler(2, Cubemap::sunmap.imageView(), context.samplers().cubemap());
}

TerrainStage::~TerrainStage() = default;

void TerrainStage::onFrameBegins()
{
    const TerrainUniforms record = makeTerrainUniforms(drawer.getFrameInputs());
    std::memcpy(uniformBuffer->hostdata(), &record, sizeof(record));
    setCarriedLight({});
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 2, *descriptorSet);
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 0, *frameDescriptorSet);
    const WorldRenderObjects& objects = drawer.getRenderObjects();
    beamTarget = objects.beamHistory.next;
    if (objects.beamPipeline) {
        stageBuffer->bindDescriptorSet(
            VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 4, *objects.beamDescriptorSets[beamTarget]);
        stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 5, *objects.heldHitSet);
    }
}

void TerrainStage::setCarriedLight(const CarriedLight& light)
{
    std::memcpy(static_cast<char*>(uniformBuffer->hostdata()) + sizeof(TerrainUniforms), &light, sizeof(light));
}

void TerrainStage::onFrameEnds()
{
    const WorldScene& scene = drawer.getDisplay().getScene();
    treeSet = &scene.voxelTreeSet(drawer.getPrimaryCommandBuffer());
    paletteSet = &scene.voxelPaletteSet();
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 1, *treeSet);
    stageBuffer->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, 3, *paletteSet);
    heldHitMode = WorldRenderObjects::HeldHitMode::none;
    WorldRenderObjects& objects = drawer.getRenderObjects();
    if (objects.beamPipeline) {
        const FrameUniforms& record = drawer.getFrameRecord();
        frameSource = { record.inverseViewProjection, record.cameraVoxel, record.cameraVoxelFraction,
            record.viewDistance, treeSet, paletteSet, std::nullopt };
        if (scene.voxelTreeUploads)
            frameSource.treeUploads = scene.voxelTreeUploads();
        if (aheadBands != 0 && frameSource.treeUploads)
            chooseAheadBand();
        else
            heldHitMode = chooseHeldHitMode();
        // The pipeline of the same layout with the held hits' code, where the frame uses them. A
        // software device draws every frame with it: it compiles a pipeline's code at its first
        // draw (seconds with a cold cache), which would otherwise fall on the first frame of a
        // camera standing still, while its view streams in; a frame without held hits pays a few
        // tests of the record's mode word for it.
        if (heldHitMode != WorldRenderObjects::HeldHitMode::none
            || (softwareDrawsWithHeldCode && drawer.getContext().getDevice()->isSoftware()))
            stageBuffer->bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *objects.terrainHeldPipeline);
    }
    stageBuffer->draw(6, 1, 0, 0);
}

void TerrainStage::beforePass(Vk::CommandBuffer& primary)
{
    WorldRenderObjects& objects = drawer.getRenderObjects();
    if (!objects.beamPipeline)
        return;
    recordHeldHitBarriers(primary);
    // The pass writes one target and reads the other, last frame's, whose texels stand as a hint
    // only if they were computed from the same camera, view, octree words and palette (the render
    // extent and the targets are the objects' own: rebuilt objects start without a history).
    WorldRenderObjects::BeamHistory& history = objects.beamHistory;
    const uint32_t other = beamTarget ^ 1u;
    const bool hinted = history.passes > 0 && frameSource.treeUploads && frameSource == history.source;
    // The other target has never been written before the first pass: an empty pass over it brings
    // it to the layout the shader reads it in (its texels are not read without a hint).
    if (history.passes == 0) {
        const WorldReadTarget& unwritten = objects.beams[other];
        primary.beginRenderPass(*unwritten.renderPass, *unwritten.framebuffer,
            { unwritten.extent.x, unwritten.extent.y }, {}, VK_SUBPASS_CONTENTS_INLINE);
        primary.endRenderPass();
    }
    // A pass that reads held hits marches from the camera the few rays it holds none for: the
    // beams are not needed, and the beam history stays as the last beam pass left it. So does
    // one that updates them: it starts the sky's rays where the octree's changes begin.
    if (heldHitMode == WorldRenderObjects::HeldHitMode::read || heldHitMode == WorldRenderObjects::HeldHitMode::update)
        return;
    const uint32_t hint[2] = { hinted ? 1u : 0u, history.passes };
    primary.pushConstants(*objects.beamPipeline, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(hint), hint);
    objects.beams[beamTarget].recordPass(primary, *objects.beamPipeline,
        { frameDescriptorSet.get(), treeSet, paletteSet, objects.beamDescriptorSets[other].get() });
    history.source = frameSource;
    history.next = other;
    ++history.passes;
}

namespace {
// Whether two frames are drawn from the same camera, view, octree set and palette, whatever
// uploads the octree took between them.
bool sameView(const WorldRenderObjects::BeamSource& a, const WorldRenderObjects::BeamSource& b)
{
    WorldRenderObjects::BeamSource other = b;
    other.treeUploads = a.treeUploads;
    return a == other;
}

// Whether the camera stands where it stood and looks where it looked, whatever the scene.
bool sameCamera(const WorldRenderObjects::BeamSource& a, const WorldRenderObjects::BeamSource& b)
{
    return a.inverseViewProjection == b.inverseViewProjection && a.cameraVoxel == b.cameraVoxel
        && a.cameraVoxelFraction == b.cameraVoxelFraction;
}
} // namespace

WorldRenderObjects::HeldHitMode TerrainStage::chooseHeldHitMode()
{
    using Mode = WorldRenderObjects::HeldHitMode;
    WorldRenderObjects::HeldHitHistory& held = drawer.getRenderObjects().heldHits;
    // The hits are written once the camera has stood still for a frame, so that a moving camera's
    // frames pay no writes; they are read from the frame after that on, while the source stands.
    // Where the octree changed only farther away than some of them, those are kept and the rest
    // marched and written again (a view box streaming in around a player standing still): how far
    // is told for each tile of the screen, so that a change seen through a few tiles, or behind
    // the camera, leaves the others' rays as they were.
    Mode mode = Mode::none;
    std::optional<HeldReach> reach;
    if (frameSource.treeUploads) {
        const WorldScene& scene = drawer.getDisplay().getScene();
        // How far from the camera, tile by tile, the octree's changes since an earlier frame of
        // the same view lie; no answer where that cannot be told.
        const auto changesSince
            = [&](const std::optional<WorldRenderObjects::BeamSource>& since) -> std::optional<HeldReach> {
            if (!since || !since->treeUploads || !sameView(*since, frameSource) || !scene.voxelTreeChangesSince)
                return std::nullopt;
            const std::optional<std::vector<VoxelTree::Cube>> cubes = scene.voxelTreeChangesSince(*since->treeUploads);
            if (!cubes)
                return std::nullopt;
            return heldReachOf(frameSource.inverseViewProjection, frameSource.cameraVoxel,
                frameSource.cameraVoxelFraction, *cubes, 8.0 * frameSource.viewDistance,
                WorldRenderObjects::heldReachMargin);
        };
        const double margin = WorldRenderObjects::heldReachMargin;
        const auto keepsAny = [margin](const HeldReach& changes) {
            return std::any_of(
                changes.tiles.begin(), changes.tiles.end(), [margin](double tile) { return tile > margin; });
        };
        if (held.written == frameSource) {
            mode = Mode::read;
        } else if (reach = changesSince(held.written); reach && std::isinf(reach->nearest())) {
            // Uploads that changed no leaf any ray reaches (nodes made ahead of their link, or
            // chunks behind the camera) leave every held texel as it was.
            mode = Mode::read;
            held.written = frameSource;
        } else if (reach && keepsAny(*reach)) {
            mode = Mode::update;
        } else if (held.last == frameSource) {
            mode = Mode::write;
        } else if (const std::optional<HeldReach> sinceLast = changesSince(held.last);
                   sinceLast && sinceLast->nearest() > margin) {
            mode = Mode::write;
        }
    }
    // A frame whose camera moved or turned since the last one keeps the hits its rays' marches
    // from the beams' starts meet; the others march those rays from the camera, as the held hits
    // must be.
    const bool moved = held.last && !sameCamera(*held.last, frameSource);
    held.last = frameSource;
    held.lastMode = mode;
    if (mode == Mode::write || mode == Mode::update)
        held.written = frameSource;
    // The record's reach per tile, short of the changes by the margin.
    held.lastReach.fill(0.0f);
    if (mode == Mode::update)
        for (size_t tile = 0; tile < held.lastReach.size(); ++tile)
            held.lastReach[tile]
                = static_cast<float>(std::max(reach->tiles[tile] - WorldRenderObjects::heldReachMargin, 0.0));
    const uint32_t word[4] = { static_cast<uint32_t>(mode), moved ? 1u : 0u, 0u, 0u };
    char* record = static_cast<char*>(uniformBuffer->hostdata());
    std::memcpy(record + heldHitModeOffset, word, sizeof(word));
    std::memcpy(record + heldReachOffset, held.lastReach.data(), sizeof(held.lastReach));
    return mode;
}

void TerrainStage::chooseAheadBand()
{
    using Mode = WorldRenderObjects::HeldHitMode;
    WorldRenderObjects::HeldHitHistory& held = drawer.getRenderObjects().heldHits;
    const glm::uvec2 extent = getFramebufferExtent();
    Mode mode = Mode::write;
    if (!held.aheadFrom) {
        held.aheadFrom = frameSource;
        held.aheadBands = 0;
    } else if (!sameView(*held.aheadFrom, frameSource)) {
        // The camera moved since the first band (a player falling or looking round behind the
        // loading screen): the bands hold hits of another view. The march ends here, drawing
        // nothing more, and the first frame marches every ray itself; starting over could go on
        // for as long as the camera moves.
        held.aheadBands = aheadBands;
        mode = Mode::none;
    }
    if (mode == Mode::write) {
        const uint32_t top = extent.y * held.aheadBands / aheadBands;
        const uint32_t bottom = extent.y * (held.aheadBands + 1) / aheadBands;
        stageBuffer->setScissor({ { 0, static_cast<int32_t>(top) }, { extent.x, bottom - top } });
        ++held.aheadBands;
    } else {
        stageBuffer->setScissor({ { 0, 0 }, { extent.x, 0 } });
    }
    // Until the last band is in, no frame may read what the bands wrote: `written` names no source.
    held.written = mode == Mode::write && held.aheadBands == aheadBands ? held.aheadFrom : std::nullopt;
    held.last = frameSource;
    held.lastMode = mode;
    heldHitMode = mode;
    const uint32_t word[4] = { static_cast<uint32_t>(mode), 0u, 0u, 0u };
    std::memcpy(static_cast<char*>(uniformBuffer->hostdata()) + heldHitModeOffset, word, sizeof(word));
}

void TerrainStage::recordHeldHitBarriers(Vk::CommandBuffer& primary)
{
    WorldRenderObjects& objects = drawer.getRenderObjects();
    // The last pass that wrote the held hits finishes before one reads or writes them.
    if (heldHitMode == WorldRenderObjects::HeldHitMode::none)
        return;
    constexpr uint32_t fragment = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    constexpr uint32_t readAndWrite = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    for (const std::shared_ptr<Vk::Buffer>& buffer : { objects.heldHitBuffer, objects.heldLeafBuffer })
        primary.barrier(*buffer, fragment, VK_ACCESS_SHADER_WRITE_BIT, fragment, readAndWrite);
}

} // namespace quarrytide
