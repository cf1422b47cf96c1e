#include "view/WorldRenderObjects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialGpu.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"

namespace quarrytide {

namespace {
constexpr uint32_t fragmentStage = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr uint32_t vertexAndFragment = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr uint32_t deviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

// Every world pass reads or overwrites what the passes before it wrote (attachments, sampled
// targets, the depth target) and what the same pass of the previous frame read; one dependency
// from outside covers all of it. The combine passes' vertex shader samples a target as well (the
// sun's box).
constexpr uint32_t attachmentStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT
    | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
constexpr uint32_t earlierStages
    = attachmentStages | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
constexpr uint32_t earlierWrites = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
constexpr uint32_t laterAccesses = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT
    | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT
    | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

Vk::RenderPass::Builder worldPassBuilder()
{
    Vk::RenderPass::Builder builder;
    builder.setIncomingDependency(earlierStages, earlierWrites, earlierStages, laterAccesses);
    return builder;
}

// A pipeline to build and the field it goes to.
struct PipelineJob {
    std::shared_ptr<Vk::Pipeline>* slot = nullptr;
    Vk::Pipeline::GraphicsBuilder builder;
    std::shared_ptr<Vk::RenderPass> pass;
};

// Builds the jobs on the calling thread and helpers, up to half the hardware threads in all (the
// rest keep the window drawing and the chunks loading), each taking the next job; `counted` is
// handed each pipeline as it is made, on the thread that made it. Once `abandoned` is set no job
// is begun; false when one was left so.
template <typename Counted>
bool buildPipelines(const std::shared_ptr<Vk::Device>& device, std::vector<PipelineJob>& jobs, const Counted& counted,
    const std::atomic<bool>* abandoned)
{
    std::atomic<size_t> next { 0 };
    std::atomic<bool> left { false };
    const auto work = [&] {
        for (size_t job = next++; job < jobs.size(); job = next++) {
            if (abandoned && abandoned->load()) {
                left = true;
                return;
            }
            *jobs[job].slot = counted(jobs[job].builder.build(device, jobs[job].pass));
        }
    };
    const size_t threads = std::min<size_t>(jobs.size(), std::max(1u, availableHardwareThreads() / 2));
    std::vector<std::thread> helpers;
    for (size_t helper = 1; helper < threads; ++helper)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return !left;
}

// A layout of combined image samplers at bindings 0 up, fragment stage.
std::shared_ptr<Vk::DescriptorSetLayout> samplerLayout(const std::shared_ptr<Vk::Device>& device, uint32_t bindings)
{
    Vk::DescriptorSetLayout::Builder builder;
    for (uint32_t binding = 0; binding < bindings; ++binding)
        builder.addBinding(binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, fragmentStage);
    return builder.build(device);
}

// A CPU device's memory is the process's own, and each page of it is given to the process the
// first time it is touched. The world's targets come to about 60 MB at 1280 x 720: left alone,
// their pages would be faulted in by the rasteriser's threads during the world's first frame,
// which held that frame (and every presentation queued behind it) for a quarter of its time. The
// building thread touches them instead, while the loading screen shows. A GPU's targets lie in
// memory the host does not see and are left as they are (the caller touches only a CPU device's).
void faultInMemory(const std::vector<Vk::Image*>& images, const std::vector<Vk::Buffer*>& buffers)
{
    for (Vk::Image* image : images)
        image->faultInMemory();
    for (Vk::Buffer* buffer : buffers)
        buffer->faultInMemory();
}
} // namespace

WorldSetLayouts::WorldSetLayouts(
    const std::shared_ptr<Vk::Device>& device, std::shared_ptr<Vk::DescriptorSetLayout> modelLayout)
    : frameSetLayout(Vk::DescriptorSetLayout::Builder()
                         .addBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, vertexAndFragment)
                         .build(device))
    , twoSamplerSetLayout(samplerLayout(device, 2))
    , frameTwoSamplerSetLayout(Vk::DescriptorSetLayout::Builder()
                                   .addBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, vertexAndFragment)
                                   .addBinding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, fragmentStage)
                                   .addBinding(2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, vertexAndFragment)
                                   .build(device))
    , sixSamplerSetLayout(samplerLayout(device, 6))
    , oneSamplerSetLayout(samplerLayout(device, 1))
    , modelSetLayout(modelLayout ? std::move(modelLayout)
                                 : Vk::DescriptorSetLayout::Builder()
                                       .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, vertexAndFragment)
                                       .build(device))
    , twoStorageBufferSetLayout(Vk::DescriptorSetLayout::Builder()
                                    .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, fragmentStage)
                                    .addBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, fragmentStage)
                                    .build(device))
    , targetWordsSetLayout(Vk::DescriptorSetLayout::Builder()
                               .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, fragmentStage)
                               .addBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, fragmentStage)
                               .build(device))
{
}

WorldRenderObjects::WorldRenderObjects(GraphicsContext& context, const WorldSetLayouts& layouts,
    VkFormat swapchainFormat, glm::uvec2 extent, glm::uvec2 windowExtent, bool referencePath,
    const WorldRenderObjects* previous, std::atomic<uint32_t>* builtPipelines, PipelineSet pipelineSet,
    const std::atomic<bool>* abandoned)
    : extent(extent)
    , referencePath(referencePath)
    , windowExtent(windowExtent)
{
    // Objects made for a window: a device of its own (see DriverShaderWarmup) draws into none.
    if (context.getWindow())
        ++madeCount;
    // Counts each pipeline as it is made or taken over, for a loading screen's progress.
    const auto counted = [builtPipelines](std::shared_ptr<Vk::Pipeline> pipeline) {
        if (builtPipelines)
            ++*builtPipelines;
        return pipeline;
    };
    // Every world pipeline: the two stages, a viewport and scissor set while recording, and the
    // shaders' reference-path switch.
    const auto worldPipelineBuilder
        = [referencePath](const Vk::ShaderModule& vertex, const Vk::ShaderModule& fragment) {
              Vk::Pipeline::GraphicsBuilder builder;
              builder.addShaderStage(VK_SHADER_STAGE_VERTEX_BIT, vertex)
                  .addShaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, fragment)
                  .addDynamicState(VK_DYNAMIC_STATE_VIEWPORT)
                  .addDynamicState(VK_DYNAMIC_STATE_SCISSOR)
                  .setSpecializationConstant(referencePathConstant, referencePath ? 1u : 0u);
              return builder;
          };
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    // The pipelines to build, queued while the targets and passes are made and built together at
    // the end, several at once: the driver compiles each on the thread that asks for it, and one
    // after another they took most of the time it takes to enter a world.
    std::vector<PipelineJob> jobs;
    const auto queue = [this, &jobs, pipelineSet](std::shared_ptr<Vk::Pipeline>& slot,
                           const Vk::Pipeline::GraphicsBuilder& builder, const std::shared_ptr<Vk::RenderPass>& pass) {
        if (pipelineSet == PipelineSet::All || isLaterPipeline(slot) == (pipelineSet == PipelineSet::Later))
            jobs.push_back({ &slot, builder, pass });
    };
    const Vk::ShaderModules& shaders = context.shaderModules();
    const Vk::SharedSamplers& samplers = context.samplers();
    depthFormat = device->findDepthFormat();
    // The pipelines that read neither extent come over from the objects this replaces: a window or
    // resolution change builds only those that depend on it.
    const WorldRenderObjects* const reusable
        = previous && previous->referencePath == referencePath && previous->depthFormat == depthFormat ? previous
                                                                                                       : nullptr;
    const bool sameWindow
        = reusable && reusable->windowExtent == windowExtent && reusable->swapchainFormat == swapchainFormat;

    constexpr uint32_t colourUsage
        = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // Every image and storage buffer made here, for faultInMemory below.
    std::vector<Vk::Image*> images;
    std::vector<Vk::Buffer*> buffers;
    const auto makeTarget = [&](VkFormat format, uint32_t usage, VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL) {
        auto image = std::make_shared<Vk::Image>(
            device, VK_IMAGE_TYPE_2D, extent.x, extent.y, format, usage, deviceLocal, 1, 0, tiling);
        images.push_back(image.get());
        return image;
    };
    const bool targetsAsWords
        = !referencePath && device->isSoftware() && device->supportsLinearImage(floatFormat, colourUsage, extent);
    const VkImageTiling wordTiling = targetsAsWords ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    albedoImage = makeTarget(albedoFormat, colourUsage);
    normalImage = makeTarget(floatFormat, colourUsage);
    positionImage = makeTarget(floatFormat, colourUsage, wordTiling);
    lightImage = makeTarget(floatFormat, colourUsage, wordTiling);
    depthImage = makeTarget(depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    particleImage = makeTarget(albedoFormat, colourUsage);
    wordTargetLayout = targetsAsWords ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (targetsAsWords)
        makeTargetWords(device, layouts);
    // The sun target is also read as whole words by the sun mask (sunBitsView).
    sunImage = std::make_shared<Vk::Image>(device, VK_IMAGE_TYPE_2D, extent.x, extent.y, albedoFormat, colourUsage,
        deviceLocal, 1, VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT);
    images.push_back(sunImage.get());
    const auto makeView = [&](const std::shared_ptr<Vk::Image>& image, uint32_t aspect) {
        return std::make_shared<Vk::ImageView>(device, image, VK_IMAGE_VIEW_TYPE_2D, aspect);
    };
    const auto makeReadTarget = [&](VkFormat format, glm::uvec2 size) {
        WorldReadTarget target;
        target.extent = size;
        target.image
            = std::make_shared<Vk::Image>(device, VK_IMAGE_TYPE_2D, size.x, size.y, format, colourUsage, deviceLocal);
        images.push_back(target.image.get());
        target.view = makeView(target.image, VK_IMAGE_ASPECT_COLOR_BIT);
        target.renderPass
            = worldPassBuilder()
                  .addColorAttachment(format, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE,
                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
                  .addOutgoingDependency(earlierStages, laterAccesses)
                  .build(device);
        target.framebuffer = std::make_shared<Vk::Framebuffer>(
            device, target.renderPass, std::vector { target.view }, static_cast<int>(size.x), static_cast<int>(size.y));
        return target;
    };
    albedoView = makeView(albedoImage, VK_IMAGE_ASPECT_COLOR_BIT);
    normalView = makeView(normalImage, VK_IMAGE_ASPECT_COLOR_BIT);
    positionView = makeView(positionImage, VK_IMAGE_ASPECT_COLOR_BIT);
    lightView = makeView(lightImage, VK_IMAGE_ASPECT_COLOR_BIT);
    depthView = makeView(depthImage, VK_IMAGE_ASPECT_DEPTH_BIT);
    particleView = makeView(particleImage, VK_IMAGE_ASPECT_COLOR_BIT);
    sunView = makeView(sunImage, VK_IMAGE_ASPECT_COLOR_BIT);
    sunBitsView = std::make_shared<Vk::ImageView>(
        device, sunImage, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT, VK_FORMAT_R32_UINT);

    constexpr VkImageLayout undefined = VK_IMAGE_LAYOUT_UNDEFINED;
    constexpr VkImageLayout colour = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    constexpr VkImageLayout depth = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    constexpr VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // The layout the targets read as words are left in.
    const VkImageLayout wordRead = wordTargetLayout;
    constexpr VkAttachmentLoadOp dontCare = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    constexpr VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_LOAD;
    constexpr VkAttachmentLoadOp clear = VK_ATTACHMENT_LOAD_OP_CLEAR;
    constexpr VkAttachmentStoreOp store = VK_ATTACHMENT_STORE_OP_STORE;
    const int width = static_cast<int>(extent.x);
    const int height = static_cast<int>(extent.y);

    // The lighting pass tests the terrain's depth (off the reference path) without writing it.
    lightingRenderPass = worldPassBuilder()
                             .addColorAttachment(floatFormat, load, store, colour, wordRead)
                             .addDepthAttachment(depthFormat, load, store, depth, depth)
                             .addOutgoingDependency(earlierStages, laterAccesses)
                             .build(device);
    lightingFramebuffer = std::make_shared<Vk::Framebuffer>(
        device, lightingRenderPass, std::vector { lightView, depthView }, width, height);
    // Off the reference path the pipeline keeps the pixels whose depth is at most the depth the
    // vertex shader gives a light's square (see vert_light).
    {
        Vk::Pipeline::GraphicsBuilder lighting = worldPipelineBuilder(*shaders.vert_light, *shaders.frag_light);
        lighting.addDescriptorSetLayout(layouts.frameSetLayout)
            .addDescriptorSetLayout(context.voxelTreeDescriptorSetLayout())
            .addDescriptorSetLayout(layouts.twoSamplerSetLayout)
            .addDescriptorSetLayout(context.voxelPaletteDescriptorSetLayout())
            .addDescriptorSetLayout(context.arrayDescriptorSetLayout())
            .addAdditiveBlendedAttachment()
            .setCullMode(VK_CULL_MODE_NONE);
        // A pass with a depth attachment needs a depth state: the reference path's passes all.
        if (referencePath)
            lighting.enableDepthTest(VK_COMPARE_OP_ALWAYS);
        else
            lighting.enableDepthTest(VK_COMPARE_OP_GREATER_OR_EQUAL);
        if (reusable)
            lightingPipeline = counted(reusable->lightingPipeline);
        else
            queue(lightingPipeline, lighting, lightingRenderPass);
    }
    lightingDescriptorPool = Vk::DescriptorPool::Builder()
                                 .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2)
                                 .build(device, 1);
    lightingDescriptorSet
        = std::make_shared<Vk::DescriptorSet>(device, lightingDescriptorPool, *layouts.twoSamplerSetLayout);
    lightingDescriptorSet->setImageSampler(0, *normalView, samplers.pixelated());
    lightingDescriptorSet->setImageSampler(1, *positionView, samplers.pixelated(), wordRead);

    particlesRenderPass = worldPassBuilder()
                              .addColorAttachment(albedoFormat, clear, store, undefined, read)
                              .addDepthAttachment(depthFormat, load, store, depth, depth)
                              .addOutgoingDependency(earlierStages, laterAccesses)
                              .build(device);
    particlesFramebuffer = std::make_shared<Vk::Framebuffer>(
        device, particlesRenderPass, std::vector { particleView, depthView }, width, height);
    if (reusable)
        particlesPipeline = counted(reusable->particlesPipeline);
    else
        queue(particlesPipeline,
            worldPipelineBuilder(*shaders.vert_particles, *shaders.frag_particles)
                .addDescriptorSetLayout(layouts.frameSetLayout)
                .addDescriptorSetLayout(context.arrayDescriptorSetLayout())
                .addAdditiveBlendedAttachment()
                .enableDepthTest(),
            particlesRenderPass);

    terrainRenderPass = worldPassBuilder()
                            .addColorAttachment(albedoFormat, dontCare, store, undefined, colour)
                            .addColorAttachment(floatFormat, dontCare, store, undefined, colour)
                            .addColorAttachment(floatFormat, dontCare, store, undefined, colour)
                            .addColorAttachment(floatFormat, dontCare, store, undefined, colour)
                            .addColorAttachment(albedoFormat, dontCare, store, undefined, read)
                            .addDepthAttachment(depthFormat, dontCare, store, undefined, depth)
                            .addOutgoingDependency(earlierStages, laterAccesses)
                            .build(device);
    terrainFramebuffer = std::make_shared<Vk::Framebuffer>(device, terrainRenderPass,
        std::vector { albedoView, normalView, positionView, lightView, sunView, depthView }, width, height);
    // Off the reference path the terrain shader reads the beam pass's target through a fifth set
    // and the held hits through a sixth (a device whose fragment shaders cannot write storage
    // images has neither: it marches every ray from the camera). Where the device reads buffers by
    // address, it reads the octree's nodes so (the same words).
    const bool addresses = device->hasBufferAddresses();
    const bool beamStarts = !referencePath && device->hasFragmentStores();
    const Vk::ShaderModule& terrainFragment = !beamStarts
        ? (addresses ? *shaders.frag_terrain_addresses : *shaders.frag_terrain)
        : (addresses ? *shaders.frag_terrain_beams_addresses : *shaders.frag_terrain_beams);
    Vk::Pipeline::GraphicsBuilder terrain = worldPipelineBuilder(*shaders.vert_terrain, terrainFragment);
    terrain.addDescriptorSetLayout(layouts.frameSetLayout)
        .addDescriptorSetLayout(context.voxelTreeDescriptorSetLayout())
        .addDescriptorSetLayout(layouts.frameTwoSamplerSetLayout)
        .addDescriptorSetLayout(context.voxelPaletteDescriptorSetLayout());
    if (beamStarts) {
        terrain.addDescriptorSetLayout(layouts.oneSamplerSetLayout)
            .addDescriptorSetLayout(layouts.twoStorageBufferSetLayout)
            .setSpecializationConstant(renderWidthConstant, extent.x);
    }
    terrain.enableDepthWrite().setCullMode(VK_CULL_MODE_NONE);
    for (int attachment = 0; attachment < 5; ++attachment)
        terrain.addNonBlendedAttachment();
    queue(terrainPipeline, terrain, terrainRenderPass);
    if (beamStarts) {
        queue(terrainHeldPipeline, terrain.setSpecializationConstant(holdsRaysConstant, 1u), terrainRenderPass);
        const uint64_t pixels = uint64_t(extent.x) * extent.y;
        heldHitBuffer = std::make_shared<Vk::Buffer>(
            device, pixels * heldHitTexelBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, deviceLocal);
        heldLeafBuffer = std::make_shared<Vk::Buffer>(
            device, pixels * heldLeafTexelBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, deviceLocal);
        buffers.push_back(heldHitBuffer.get());
        buffers.push_back(heldLeafBuffer.get());
        heldHitPool
            = Vk::DescriptorPool::Builder().addDescriptorType(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2).build(device, 1);
        heldHitSet = std::make_shared<Vk::DescriptorSet>(device, heldHitPool, *layouts.twoStorageBufferSetLayout);
        heldHitSet->setStorageBuffer(0, heldHitBuffer);
        heldHitSet->setStorageBuffer(1, heldLeafBuffer);

        const glm::uvec2 blockCount = ((extent + beamSize - 1u) / beamSize + beamBlock - 1u) / beamBlock;
        constexpr uint32_t blockRow = beamRow / beamBlock;
        for (WorldReadTarget& target : beams)
            target = makeReadTarget(
                floatFormat, { beamRow, (blockCount.x * blockCount.y + blockRow - 1u) / blockRow * beamBlock });
        queue(beamPipeline,
            worldPipelineBuilder(*shaders.vert_fxaa, *shaders.frag_beam)
                .setSpecializationConstant(renderWidthConstant, extent.x)
                .setSpecializationConstant(renderHeightConstant, extent.y)
                .addDescriptorSetLayout(layouts.frameSetLayout)
                .addDescriptorSetLayout(context.voxelTreeDescriptorSetLayout())
                .addDescriptorSetLayout(context.voxelPaletteDescriptorSetLayout())
                .addDescriptorSetLayout(layouts.oneSamplerSetLayout)
                .addPushConstantRange(0, 2 * sizeof(uint32_t), VK_SHADER_STAGE_FRAGMENT_BIT)
                .addNonBlendedAttachment()
                .setCullMode(VK_CULL_MODE_NONE),
            beams[0].renderPass);
        beamDescriptorPool = Vk::DescriptorPool::Builder()
                                 .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2)
                                 .build(device, 2);
        for (int k = 0; k < 2; ++k) {
            beamDescriptorSets[k]
                = std::make_shared<Vk::DescriptorSet>(device, beamDescriptorPool, *layouts.oneSamplerSetLayout);
            beamDescriptorSets[k]->setImageSampler(0, *beams[k].view, samplers.pixelated());
        }
    }

    modelRenderPass = worldPassBuilder()
                          .addColorAttachment(albedoFormat, load, store, colour, read)
                          .addColorAttachment(floatFormat, load, store, colour, read)
                          .addColorAttachment(floatFormat, load, store, colour, wordRead)
                          .addColorAttachment(floatFormat, load, store, colour, colour)
                          .addDepthAttachment(depthFormat, load, store, depth, depth)
                          .addOutgoingDependency(earlierStages, laterAccesses)
                          .build(device);
    modelFramebuffer = std::make_shared<Vk::Framebuffer>(device, modelRenderPass,
        std::vector { albedoView, normalView, positionView, lightView, depthView }, width, height);
    Vk::Pipeline::GraphicsBuilder model = worldPipelineBuilder(*shaders.vert_model, *shaders.frag_model);
    model.addDescriptorSetLayout(layouts.frameSetLayout)
        .addDescriptorSetLayout(layouts.modelSetLayout)
        .addPushConstantRange(0, 128, vertexAndFragment)
        .enableDepthTest()
        .enableDepthWrite()
        .setFrontFace(VK_FRONT_FACE_COUNTER_CLOCKWISE);
    for (int attachment = 0; attachment < 4; ++attachment)
        model.addNonBlendedAttachment();
    if (reusable)
        modelPipeline = counted(reusable->modelPipeline);
    else
        queue(modelPipeline, model, modelRenderPass);

    this->swapchainFormat = swapchainFormat;
    combineRenderPass
        = Vk::RenderPass::Builder()
              .addColorAttachment(swapchainFormat, dontCare, store, undefined, colour)
              .addOutgoingDependency(FrameLoop::swapchainPassFollowerStages, FrameLoop::swapchainPassFollowerAccess)
              .build(device);
    // The combine shader; with a gather scale it gathers the god rays' far taps for a target that
    // much smaller than the render extent instead, or with bendPass adds their bends to them. The
    // combine pass itself reads the targets as words where they are made so (targetWordsSet).
    const auto queueCombinePipeline = [&](std::shared_ptr<Vk::Pipeline>& slot,
                                          const std::shared_ptr<Vk::RenderPass>& pass, uint32_t gatherScale = 0,
                                          bool bendPass = false, bool sunCopyPass = false, uint32_t sunBoundStep = 0,
                                          bool debugViews = false) {
        const bool words = targetWordsSet && gatherScale == 0 && sunBoundStep == 0 && !sunCopyPass && !debugViews;
        Vk::Pipeline::GraphicsBuilder builder
            = worldPipelineBuilder(*shaders.vert_combine, words ? *shaders.frag_combine_words : *shaders.frag_combine);
        builder.setSpecializationConstant(gatherScaleConstant, gatherScale)
            .setSpecializationConstant(bendPassConstant, bendPass ? 1u : 0u)
            .setSpecializationConstant(sunCopyPassConstant, sunCopyPass ? 1u : 0u)
            .setSpecializationConstant(sunBoundStepConstant, sunBoundStep)
            .setSpecializationConstant(renderWidthConstant, extent.x)
            .setSpecializationConstant(renderHeightConstant, extent.y)
            .setSpecializationConstant(godRayScaleConstant, godRayScale)
            .setSpecializationConstant(sunMaskBlockConstant, sunMaskBlock)
            .setSpecializationConstant(sunCopyReachConstant, static_cast<uint32_t>(sunCopyReach))
            .setSpecializationConstant(debugViewsConstant, debugViews || referencePath ? 1u : 0u)
            .addDescriptorSetLayout(layouts.frameTwoSamplerSetLayout)
            .addDescriptorSetLayout(layouts.sixSamplerSetLayout)
            .addDescriptorSetLayout(layouts.oneSamplerSetLayout)
            .addNonBlendedAttachment()
            .setCullMode(VK_CULL_MODE_NONE);
        if (words)
            builder.setSpecializationConstant(floatRowTexelsConstant, targetRowTexels)
                .addDescriptorSetLayout(layouts.targetWordsSetLayout);
        queue(slot, builder, pass);
    };
    queueCombinePipeline(combinePipeline, combineRenderPass);
    // The reference path's combine shows the debug views in any case: its debug pipelines are
    // the plain ones, set once those are built.
    if (!referencePath)
        queueCombinePipeline(combineDebugPipeline, combineRenderPass, 0, false, false, 0, true);

    composite = makeReadTarget(swapchainFormat, windowExtent);
    compositePicture = makeRenderTargetMaterial(context, composite.image, composite.view,
        static_cast<int32_t>(windowExtent.x), static_cast<int32_t>(windowExtent.y));
    queueCombinePipeline(compositePipeline, composite.renderPass);
    if (!referencePath)
        queueCombinePipeline(compositeDebugPipeline, composite.renderPass, 0, false, false, 0, true);
    if (sameWindow)
        fxaaPipeline = counted(reusable->fxaaPipeline);
    else
        queue(fxaaPipeline,
            worldPipelineBuilder(*shaders.vert_fxaa, *shaders.frag_fxaa)
                .setSpecializationConstant(renderWidthConstant, windowExtent.x)
                .setSpecializationConstant(renderHeightConstant, windowExtent.y)
                .addDescriptorSetLayout(layouts.oneSamplerSetLayout)
                .addNonBlendedAttachment()
                .setCullMode(VK_CULL_MODE_NONE),
            combineRenderPass);
    fxaaDescriptorPool = Vk::DescriptorPool::Builder()
                             .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1)
                             .build(device, 1);
    fxaaDescriptorSet = std::make_shared<Vk::DescriptorSet>(device, fxaaDescriptorPool, *layouts.oneSamplerSetLayout);
    fxaaDescriptorSet->setImageSampler(0, *composite.view, samplers.pixelated());

    combineDescriptorPool = Vk::DescriptorPool::Builder()
                                .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 12)
                                .build(device, 2);
    // The combine pass's six targets, read texel by texel but for the sun's, which is filtered.
    const auto makeCombineSet = [&](const Vk::ImageView& sun) {
        auto set = std::make_shared<Vk::DescriptorSet>(device, combineDescriptorPool, *layouts.sixSamplerSetLayout);
        set->setImageSampler(0, *albedoView, samplers.pixelated());
        set->setImageSampler(1, *lightView, samplers.pixelated(), wordRead);
        set->setImageSampler(2, *particleView, samplers.pixelated());
        set->setImageSampler(3, *normalView, samplers.pixelated());
        set->setImageSampler(4, *positionView, samplers.pixelated(), wordRead);
        set->setImageSampler(5, sun, samplers.bilinear());
        return set;
    };
    combineDescriptorSet = makeCombineSet(*sunView);

    godRayDescriptorPool = Vk::DescriptorPool::Builder()
                               .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 6)
                               .build(device, 6);
    godRayStandInSet = std::make_shared<Vk::DescriptorSet>(device, godRayDescriptorPool, *layouts.oneSamplerSetLayout);
    godRayStandInSet->setImageSampler(0, *sunView, samplers.bilinear());
    if (!referencePath) {
        godRays = makeReadTarget(godRayFormat, (extent + godRayScale - 1u) / godRayScale);
        queueCombinePipeline(godRayPipeline, godRays.renderPass, godRayScale);
        godRayDescriptorSet
            = std::make_shared<Vk::DescriptorSet>(device, godRayDescriptorPool, *layouts.oneSamplerSetLayout);
        Vk::Sampler::Builder clamped;
        clamped.bilinear();
        clamped.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        clamped.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        godRaySampler = clamped.build(device);
        godRayDescriptorSet->setImageSampler(0, *godRays.view, *godRaySampler);
        godRayBends = makeReadTarget(godRayFormat, godRays.extent);
        queueCombinePipeline(godRayBendPipeline, godRayBends.renderPass, godRayScale, true);
        godRayBendSet = std::make_shared<Vk::DescriptorSet>(device, godRayDescriptorPool, *layouts.oneSamplerSetLayout);
        godRayBendSet->setImageSampler(0, *godRayBends.view, *godRaySampler);
        linearSun = makeReadTarget(linearSunFormat, extent);
        queueCombinePipeline(linearSunPipeline, linearSun.renderPass, 0, false, true);
        linearSunSet = makeCombineSet(*linearSun.view);
        const auto makeSunBoundStep = [&](SunBoundStep& step, VkFormat format, glm::uvec2 size, uint32_t number) {
            step.target = makeReadTarget(format, size);
            queueCombinePipeline(step.pipeline, step.target.renderPass, 0, false, false, number);
            step.set = std::make_shared<Vk::DescriptorSet>(device, godRayDescriptorPool, *layouts.oneSamplerSetLayout);
            step.set->setImageSampler(0, *step.target.view, samplers.pixelated());
        };
        // The mask's blocks in groups spread over a row of tiles (see frag_combine's maskTexelOf).
        const glm::uvec2 maskBlocks = (extent + sunMaskBlock - 1u) / sunMaskBlock;
        const glm::uvec2 groups = (maskBlocks + sunMaskGroup - 1u) / sunMaskGroup;
        constexpr uint32_t tiles = sunMaskRow / 64;
        constexpr uint32_t slotsAcross = 64 / sunMaskGroup;
        const uint32_t slotRows = ((groups.x * groups.y + tiles - 1u) / tiles + slotsAcross - 1u) / slotsAcross;
        makeSunBoundStep(sunMask, sunMaskFormat, { sunMaskRow, slotRows * sunMaskGroup }, 1);
        makeSunBoundStep(sunBound, floatFormat, { 1, 1 }, 2);
        sunBitsSet = std::make_shared<Vk::DescriptorSet>(device, godRayDescriptorPool, *layouts.oneSamplerSetLayout);
        // Whole words cannot be filtered, between mip levels either.
        Vk::Sampler::Builder words;
        words.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        sunBitsSampler = words.build(device);
        sunBitsSet->setImageSampler(0, *sunBitsView, *sunBitsSampler);
    }

    frameDrawerPool = Vk::DescriptorPool::Builder()
                          .addDescriptorType(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2)
                          .addDescriptorType(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2)
                          .build(device, 4);
    combineStagePool = Vk::DescriptorPool::Builder()
                           .addDescriptorType(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4)
                           .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8)
                           .build(device, 4);

    // Objects without a window (the shaders' warm-up) draw into one-pixel targets of their own.
    // The pages are touched beside the pipelines' builds, not before them: on a loaded host the
    // touching took half a second, and the terrain's pipelines, which take the longest, waited
    // for it.
    {
        std::jthread faulting;
        if (context.getWindow() && device->isSoftware())
            faulting = std::jthread([&images, &buffers] { faultInMemory(images, buffers); });
        complete = buildPipelines(device, jobs, counted, abandoned);
    }
    for (const PipelineJob& job : jobs)
        if (*job.slot)
            madePipelines.push_back(*job.slot);
    if (referencePath) {
        combineDebugPipeline = combinePipeline;
        compositeDebugPipeline = compositePipeline;
    }
}

WorldRenderObjects::~WorldRenderObjects() = default;

void WorldRenderObjects::makeTargetWords(const std::shared_ptr<Vk::Device>& device, const WorldSetLayouts& layouts)
{
    constexpr uint32_t usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    lightWords = std::make_shared<Vk::Buffer>(device, lightImage, usage);
    positionWords = std::make_shared<Vk::Buffer>(device, positionImage, usage);
    // The shader indexes both targets' texels from the buffer's start by one row length.
    const auto rowTexels = [](const Vk::Image& image) {
        constexpr uint64_t texelBytes = 16;
        const VkSubresourceLayout layout = image.getLinearLayout();
        if (layout.offset != 0 || layout.rowPitch % texelBytes != 0)
            crash("A linear target's texels do not start its memory or fill its rows whole");
        return static_cast<uint32_t>(layout.rowPitch / texelBytes);
    };
    targetRowTexels = rowTexels(*lightImage);
    if (rowTexels(*positionImage) != targetRowTexels)
        crash("Linear targets of one format and extent have rows of different lengths");
    targetWordsPool
        = Vk::DescriptorPool::Builder().addDescriptorType(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2).build(device, 1);
    targetWordsSet = std::make_shared<Vk::DescriptorSet>(device, targetWordsPool, *layouts.targetWordsSetLayout);
    targetWordsSet->setStorageBuffer(0, lightWords);
    targetWordsSet->setStorageBuffer(1, positionWords);
}

namespace {
constexpr std::array laterPipelineFields { &WorldRenderObjects::terrainPipeline,
    &WorldRenderObjects::combineDebugPipeline, &WorldRenderObjects::compositeDebugPipeline,
    &WorldRenderObjects::modelPipeline, &WorldRenderObjects::particlesPipeline };
} // namespace

bool WorldRenderObjects::isLaterPipeline(const std::shared_ptr<Vk::Pipeline>& field) const
{
    return std::any_of(laterPipelineFields.begin(), laterPipelineFields.end(),
        [&](auto member) { return &(this->*member) == &field; });
}

bool WorldRenderObjects::isLaterPipeline(const Vk::Pipeline& pipeline) const
{
    return std::any_of(laterPipelineFields.begin(), laterPipelineFields.end(),
        [&](auto member) { return (this->*member).get() == &pipeline; });
}

uint32_t WorldRenderObjects::pipelineCount(bool referencePath, bool fragmentStores)
{
    // Lighting, particles, terrain, model, combine, composite and FXAA; off the reference path the
    // two debug pipelines and the gather, bend, sun copy, mask and bound passes; where fragment
    // shaders store, the held terrain and the beam pass too.
    if (referencePath)
        return 7;
    return 14 + (fragmentStores ? 2 : 0);
}

void WorldReadTarget::recordPass(Vk::CommandBuffer& primary, Vk::Pipeline& pipeline,
    std::initializer_list<const Vk::DescriptorSet*> sets, const std::vector<VkRect2D>& areas, uint32_t vertices) const
{
    primary.beginRenderPass(*renderPass, *framebuffer, { extent.x, extent.y }, {}, VK_SUBPASS_CONTENTS_INLINE);
    primary.bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    primary.setViewport(0.0f, 0.0f, static_cast<float>(extent.x), static_cast<float>(extent.y), 0.0f, 1.0f);
    uint32_t index = 0;
    for (const Vk::DescriptorSet* set : sets)
        primary.bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, index++, *set);
    if (areas.empty()) {
        primary.setScissor({ { 0, 0 }, { extent.x, extent.y } });
        primary.draw(vertices, 1, 0, 0);
    }
    for (const VkRect2D& area : areas) {
        primary.setScissor(area);
        primary.draw(6, 1, 0, 0);
    }
    primary.endRenderPass();
}

} // namespace quarrytide
