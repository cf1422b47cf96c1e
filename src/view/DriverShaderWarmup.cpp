#include "view/DriverShaderWarmup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/ThreadScheduling.h"
#include "render/GraphicsContext.h"
#include "render/GuiPass.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "render/VkRecord.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide::DriverShaderWarmup {

namespace {

// Every buffer binding reads the same zeroed buffer: uniform and storage reads, texel fetches and
// vertex input alike find zeros (an octree of zeros reads as air).
constexpr uint64_t standInBytes = 64 * 1024;

bool isDepthFormat(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_S8_UINT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return true;
    default:
        return false;
    }
}

// Stand-ins for whatever the pipelines bind: one of each kind of resource, a set for each set
// layout and a one-pixel framebuffer for each render pass.
//
// The driver also compiles, and keeps on disk, its texel fetches for every kind of view it is
// given (format, type, levels; a texel buffer's kind depends on bits 8 to 15 of its byte size)
// and every fetch the pipelines' shaders make, when the view is made; its filtered reads it
// compiles when a shader first runs them, which these draws never do. So the stand-ins include a
// view of each kind the world reads besides the objects' own targets: a 2D image of the
// materials' format, a cubemap of the sky's, and word buffers whose views' sizes fall like the
// octree's (those bits clear, as in a multiple of 64 KiB) and like the palette's and the leaf
// table's (not).
class StandIns {
public:
    explicit StandIns(GraphicsContext& context)
        : context(context)
        , device(context.getDevice())
    {
        const uint32_t usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT
            | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | Vk::wordBufferUsage(*device);
        buffer = std::make_shared<Vk::Buffer>(
            device, standInBytes, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        std::memset(buffer->hostdata(), 0, standInBytes);
        oddWords = std::make_shared<Vk::BufferView>(device,
            std::make_shared<Vk::Buffer>(
                device, standInBytes + 256, Vk::wordBufferUsage(*device), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
        sampled = makeTarget(VK_FORMAT_R8G8B8A8_SRGB, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        storage = makeTarget(VK_FORMAT_R32G32B32A32_UINT, VK_IMAGE_USAGE_STORAGE_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        cube.image = std::make_shared<Vk::Image>(device, VK_IMAGE_TYPE_2D, 1, 1, VK_FORMAT_R8G8B8A8_SRGB,
            VK_IMAGE_USAGE_SAMPLED_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
        cube.view
            = std::make_shared<Vk::ImageView>(device, cube.image, VK_IMAGE_VIEW_TYPE_CUBE, VK_IMAGE_ASPECT_COLOR_BIT);
    }

    const Vk::Buffer& getBuffer() const { return *buffer; }

    // A set of the layout with every binding written (a cubemap at the bindings of the mask), or
    // null for a binding of a kind it has no stand-in for.
    const Vk::DescriptorSet* setOf(const std::shared_ptr<Vk::DescriptorSetLayout>& layout, uint32_t cubeBindings)
    {
        const std::pair<const Vk::DescriptorSetLayout*, uint32_t> key { layout.get(), cubeBindings };
        const auto found = sets.find(key);
        if (found != sets.end())
            return found->second.get();
        const std::vector<VkDescriptorSetLayoutBinding>& bindings = layout->getBindings();
        Vk::DescriptorPool::Builder pool;
        for (const VkDescriptorSetLayoutBinding& binding : bindings)
            pool.addDescriptorType(binding.descriptorType, binding.descriptorCount);
        auto set = std::make_shared<Vk::DescriptorSet>(device, pool.build(device, 1), *layout);
        for (const VkDescriptorSetLayoutBinding& binding : bindings) {
            const bool cube = binding.binding < 32 && (cubeBindings >> binding.binding & 1u) != 0;
            if (binding.descriptorCount != 1 || !write(*set, bindings, binding, cube)) {
                sets[key] = nullptr;
                return nullptr;
            }
        }
        return (sets[key] = std::move(set)).get();
    }

    // Begins the pipeline's pass on a one-pixel framebuffer of the pipeline's own, its images
    // first put in the layouts the pass takes them in (the sampled and stored stand-ins too,
    // before the first pass). Each pipeline has targets of its own: a pass begun again on the
    // targets of an earlier draw in the same commands would change their layout from undefined
    // while that draw may still write them, which no barrier before the pass orders.
    void beginPass(Vk::CommandBuffer& commands, const Vk::Pipeline& pipeline)
    {
        const std::shared_ptr<Vk::RenderPass>& pass = pipeline.getRenderPass();
        if (!prepared) {
            prepared = true;
            toLayout(commands, sampled, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            toLayout(commands, cube, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            toLayout(commands, storage, VK_IMAGE_LAYOUT_GENERAL);
        }
        PassTargets& targets = passTargets[&pipeline];
        const std::vector<VkAttachmentDescription>& attachments = pass->getAttachments();
        if (!targets.framebuffer) {
            std::vector<std::shared_ptr<Vk::ImageView>> views;
            for (const VkAttachmentDescription& attachment : attachments) {
                const bool depth = isDepthFormat(attachment.format);
                targets.images.push_back(makeTarget(attachment.format,
                    (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)
                        | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                    depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT));
                views.push_back(targets.images.back().view);
            }
            targets.framebuffer = std::make_shared<Vk::Framebuffer>(device, pass, std::move(views), 1, 1);
        }
        for (size_t index = 0; index < attachments.size(); ++index)
            if (attachments[index].initialLayout != VK_IMAGE_LAYOUT_UNDEFINED)
                toLayout(commands, targets.images[index], attachments[index].initialLayout);
        const std::vector<VkClearValue> clears(attachments.size(), VkClearValue {});
        commands.beginRenderPass(*pass, *targets.framebuffer, { 1, 1 }, clears, VK_SUBPASS_CONTENTS_INLINE);
        for (size_t index = 0; index < attachments.size(); ++index)
            targets.images[index].layout = attachments[index].finalLayout;
    }

private:
    // A one-pixel image, its view and the layout it is in once the commands recorded so far run.
    struct Target {
        std::shared_ptr<Vk::Image> image;
        std::shared_ptr<Vk::ImageView> view;
        uint32_t aspect = VK_IMAGE_ASPECT_COLOR_BIT;
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    };
    struct PassTargets {
        std::vector<Target> images;
        std::shared_ptr<Vk::Framebuffer> framebuffer;
    };

    Target makeTarget(VkFormat format, uint32_t usage, uint32_t aspect)
    {
        Target target;
        target.image = std::make_shared<Vk::Image>(
            device, VK_IMAGE_TYPE_2D, 1, 1, format, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        target.view = std::make_shared<Vk::ImageView>(device, target.image, VK_IMAGE_VIEW_TYPE_2D, aspect);
        target.aspect = aspect;
        return target;
    }

    // Records the change of the image's layout (a stand-in's contents never matter).
    static void toLayout(Vk::CommandBuffer& commands, Target& target, VkImageLayout layout)
    {
        if (target.layout == layout)
            return;
        auto barrier = Vk::makeRecord<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.oldLayout = target.layout;
        barrier.newLayout = layout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = target.image->inner();
        barrier.subresourceRange = { target.aspect, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS };
        vkCmdPipelineBarrier(commands.inner(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
            0, 0, nullptr, 0, nullptr, 1, &barrier);
        target.layout = layout;
    }

    bool write(Vk::DescriptorSet& set, const std::vector<VkDescriptorSetLayoutBinding>& bindings,
        const VkDescriptorSetLayoutBinding& binding, bool cube)
    {
        const int at = static_cast<int>(binding.binding);
        switch (binding.descriptorType) {
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
            // The uniform buffer after a texel buffer holds the words' address where the device
            // reads buffers so (Vk::bindWordBuffer): written with the texel buffer.
            for (const VkDescriptorSetLayoutBinding& other : bindings)
                if (other.binding + 1 == binding.binding
                    && other.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER && device->hasBufferAddresses())
                    return true;
            set.setUniformBuffer(at, buffer);
            return true;
        case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
            set.setStorageBuffer(at, buffer);
            return true;
        case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
            Vk::bindWordBuffer(set, device, buffer, at);
            return true;
        case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
            if (cube)
                set.setImageSampler(at, *this->cube.view, context.samplers().cubemap());
            else
                set.setImageSampler(at, *sampled.view, context.samplers().bilinear());
            return true;
        case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
            set.setStorageImage(at, *storage.view);
            return true;
        default:
            return false;
        }
    }

    GraphicsContext& context;
    std::shared_ptr<Vk::Device> device;
    std::shared_ptr<Vk::Buffer> buffer;
    std::shared_ptr<Vk::BufferView> oddWords;
    Target sampled;
    Target storage;
    Target cube;
    bool prepared = false;
    std::map<std::pair<const Vk::DescriptorSetLayout*, uint32_t>, std::shared_ptr<Vk::DescriptorSet>> sets;
    std::map<const Vk::Pipeline*, PassTargets> passTargets;
};

// Which bindings hold cubemaps: the frame set of two samplers holds the sky's cubemap at binding
// 1, and at binding 2 the sun's cubemap for the terrain and the sun target for the passes after it.
struct CubeBindings {
    CubeBindings(const WorldRenderObjects& objects, const WorldSetLayouts& layouts)
        : frameTwoSamplers(layouts.frameTwoSamplerSetLayout.get())
        , terrain(objects.terrainPipeline.get())
        , terrainHeld(objects.terrainHeldPipeline.get())
    {
    }

    // The bindings of the layout, as a mask, where the pipeline takes it.
    uint32_t of(const Vk::Pipeline& pipeline, const Vk::DescriptorSetLayout& layout) const
    {
        if (&layout != frameTwoSamplers)
            return 0;
        return &pipeline == terrain || &pipeline == terrainHeld ? 0b110u : 0b010u;
    }

    // Compared only: the layout and the pipelines outlive every use.
    const Vk::DescriptorSetLayout* frameTwoSamplers = nullptr;
    const Vk::Pipeline* terrain = nullptr;
    const Vk::Pipeline* terrainHeld = nullptr;
};

// Binds the pipeline with a stand-in set for each of its layouts and every push constant zero;
// false, with nothing recorded, where a layout has a binding without a stand-in.
bool bindWithStandIns(Vk::CommandBuffer& commands, VkPipelineBindPoint bindPoint, const Vk::Pipeline& pipeline,
    StandIns& standIns, const CubeBindings* cubes)
{
    const Vk::Pipeline::Interface& interface = pipeline.getInterface();
    std::vector<const Vk::DescriptorSet*> sets;
    for (const std::shared_ptr<Vk::DescriptorSetLayout>& layout : interface.setLayouts) {
        sets.push_back(standIns.setOf(layout, cubes ? cubes->of(pipeline, *layout) : 0));
        if (!sets.back())
            return false;
    }
    commands.bindPipeline(bindPoint, pipeline);
    for (uint32_t set = 0; set < sets.size(); ++set)
        commands.bindDescriptorSet(bindPoint, pipeline, set, *sets[set]);
    const std::vector<uint8_t> zeros(256, 0);
    for (const VkPushConstantRange& range : interface.pushConstants)
        commands.pushConstants(pipeline, range.stageFlags, range.offset, range.size, zeros.data());
    return true;
}

// Records one draw of the pipeline that shades no pixel; false where the pipeline cannot be drawn
// so (a viewport or scissor fixed at build, or a binding without a stand-in).
bool recordDraw(Vk::CommandBuffer& commands, const Vk::Pipeline& pipeline, StandIns& standIns,
    const CubeBindings& cubes, glm::uvec2 extent)
{
    const Vk::Pipeline::Interface& interface = pipeline.getInterface();
    if (!interface.dynamicViewport || !interface.dynamicScissor || !pipeline.getRenderPass())
        return false;
    standIns.beginPass(commands, pipeline);
    const bool bound = bindWithStandIns(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, standIns, &cubes);
    if (bound) {
        for (const uint32_t binding : interface.vertexBindings)
            commands.bindVertexBuffer(static_cast<int>(binding), standIns.getBuffer(), 0);
        // The viewport of the real passes, and an empty scissor: the driver compiles the shaders
        // for the draw, which then covers nothing.
        commands.setViewport(0, 0, static_cast<float>(extent.x), static_cast<float>(extent.y), 0, 1);
        commands.setScissor({ { 0, 0 }, { 0, 0 } });
        commands.draw(3, 1, 0, 0);
    }
    commands.endRenderPass();
    return bound;
}

// Records one dispatch of the compute pipeline with every push constant zero (the octree's update
// then has nothing to do); false for a binding without a stand-in.
bool recordDispatch(Vk::CommandBuffer& commands, const Vk::Pipeline& pipeline, StandIns& standIns)
{
    if (!bindWithStandIns(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline, standIns, nullptr))
        return false;
    commands.dispatch({ 1, 1, 1 });
    return true;
}

// The colour attachments of the pipeline's render pass.
size_t colourAttachments(const Vk::Pipeline& pipeline)
{
    const std::vector<VkAttachmentDescription>& attachments = pipeline.getRenderPass()->getAttachments();
    return static_cast<size_t>(std::count_if(attachments.begin(), attachments.end(),
        [](const VkAttachmentDescription& attachment) { return !isDepthFormat(attachment.format); }));
}

// The given pipelines in the order a frame draws them, and the window's interface pipeline last
// where given.
//
// The order matters: the driver compiles a fragment shader for the blend state of all eight colour
// slots, those past the pipeline's own attachments included, and these keep what the last
// pipeline with more attachments set earlier in the same submission. A frame draws the beam pass
// first, then the terrain pass (five attachments, none blending) and the models' (four, the
// same), then the passes of one attachment, the interface last. Drawn in that order, each pipeline
// meets the state it meets in a frame, and its shader is the one the frame looks up.
std::vector<std::shared_ptr<Vk::Pipeline>> frameOrder(const std::vector<std::shared_ptr<Vk::Pipeline>>& pipelines,
    const WorldRenderObjects& objects, const std::shared_ptr<Vk::Pipeline>& interface)
{
    std::vector<std::shared_ptr<Vk::Pipeline>> ordered;
    for (const std::shared_ptr<Vk::Pipeline>& pipeline : pipelines)
        if (pipeline == objects.beamPipeline)
            ordered.push_back(pipeline);
    for (const std::shared_ptr<Vk::Pipeline>& pipeline : pipelines)
        if (pipeline != objects.beamPipeline && colourAttachments(*pipeline) > 1)
            ordered.push_back(pipeline);
    for (const std::shared_ptr<Vk::Pipeline>& pipeline : pipelines)
        if (pipeline != objects.beamPipeline && colourAttachments(*pipeline) <= 1)
            ordered.push_back(pipeline);
    if (interface)
        ordered.push_back(interface);
    return ordered;
}

// Records the draw of the pipeline at `index` of a frame's order as that frame meets it, into
// commands of its own: the pipelines of more attachments the frame binds before it are bound again
// first (a bind alone sets the state the draw meets). False where it cannot be drawn so.
bool recordInFrameOrder(Vk::CommandBuffer& commands, const std::vector<std::shared_ptr<Vk::Pipeline>>& ordered,
    size_t index, StandIns& standIns, const CubeBindings& cubes, glm::uvec2 extent)
{
    const Vk::Pipeline& pipeline = *ordered[index];
    for (size_t earlier = 0; earlier < index; ++earlier)
        if (colourAttachments(*ordered[earlier]) > colourAttachments(pipeline))
            commands.bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *ordered[earlier]);
    return recordDraw(commands, pipeline, standIns, cubes, extent);
}

// The objects' pipelines a software device's first world frame draws (a first batch), or the
// others (the second): the terrain's pipeline without the held hits' code, the debug views', the
// models' and the particles'.
std::vector<std::shared_ptr<Vk::Pipeline>> batchOf(const WorldRenderObjects& objects, int batch)
{
    std::vector<std::shared_ptr<Vk::Pipeline>> pipelines;
    for (const std::shared_ptr<Vk::Pipeline>& pipeline : objects.madePipelines)
        if (pipeline && objects.isLaterPipeline(*pipeline) == (batch == 1))
            pipelines.push_back(pipeline);
    return pipelines;
}

// One warm-up: its thread, what it has done and whether it is to end. The window's thread starts
// it and tells it to end; it ends alone, between two pipelines, and whoever holds it last joins it.
struct Job {
    ~Job()
    {
        end();
        if (thread.joinable())
            thread.join();
    }

    // Between two pipelines, and before a batch, the warm-up ends once this is set.
    void end()
    {
        {
            const std::lock_guard lock(mutex);
            ending = true;
        }
        changed.notify_all();
    }
    void allowLater()
    {
        {
            const std::lock_guard lock(mutex);
            worldShown = true;
        }
        changed.notify_all();
    }
    // Waits until the second batch may begin; false when the warm-up is to end instead.
    bool waitForLater(bool waitForWorld)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !waitForWorld || worldShown || ending.load(); });
        return !ending.load();
    }

    // What it compiles for.
    Target target;
    std::atomic<bool> ending { false };
    // Set once the shaders of a world's first frame are compiled (the first of the two batches).
    std::atomic<bool> firstFrameReady { false };
    // The first batch's draws done and in all, for the loading screen's bar (0 in all until the
    // batch's objects are made).
    std::atomic<uint32_t> firstDrawn { 0 };
    std::atomic<uint32_t> firstTotal { 0 };
    // Set by the thread as its last step, so that joining it then waits for nothing.
    std::atomic<bool> finished { false };
    // The second batch waits until it is allowed (onWorldShown: a world has been shown and its view
    // box has streamed in, so that it takes no core from those frames) or the warm-up is to end.
    std::mutex mutex;
    std::condition_variable changed;
    bool worldShown = false;
    // Looked at before the warm-up begins and before each of its steps.
    TestHold held;
    std::thread thread;
};

// What one batch built and drew.
struct BatchCount {
    uint32_t made = 0;
    uint32_t drawn = 0;
};

// One batch on a device of its own, made by this thread (so that the driver's threads take its
// priority): builds only that batch's pipelines and draws each once, the first batch with the
// window's interface pipeline and the octree's update; nothing where the device is not a software
// rasteriser of the window device's name. Each draw is a submission of its own, waited for before
// the next is recorded: the driver compiles a pipeline's code at its draw, and an ending warm-up
// stops between two of them (and between two builds of the objects' pipelines).
std::optional<BatchCount> drawBatch(Job& job, const std::string& windowDeviceName, VkFormat swapchainFormat,
    glm::uvec2 windowExtent, glm::uvec2 renderExtent, int batch)
{
    const std::unique_ptr<GraphicsContext> context = GraphicsContext::createHeadless();
    const std::shared_ptr<Vk::Device>& device = context->getDevice();
    if (!device->isSoftware() || windowDeviceName != device->getProperties().deviceName)
        return std::nullopt;
    const WorldSetLayouts layouts(device);
    const WorldRenderObjects objects(*context, layouts, swapchainFormat, renderExtent, windowExtent, false, nullptr,
        nullptr, batch == 0 ? WorldRenderObjects::PipelineSet::FirstFrame : WorldRenderObjects::PipelineSet::Later,
        &job.ending);
    BatchCount count;
    if (job.ending)
        return count;
    StandIns standIns(*context);
    const CubeBindings cubes(objects, layouts);
    // The window's interface is drawn over every world frame, after the world's passes.
    std::shared_ptr<Vk::Pipeline> interface;
    if (batch == 0)
        interface = makeGuiPipeline(*context, makeGuiRenderPass(device, swapchainFormat));
    const std::vector<std::shared_ptr<Vk::Pipeline>> ordered = frameOrder(batchOf(objects, batch), objects, interface);
    count.made = static_cast<uint32_t>(objects.madePipelines.size()) + (batch == 0 ? 2 : 0);
    // The octree's updates, which a frame that streams chunks in dispatches before its terrain
    // pass, come last.
    const size_t steps = ordered.size() + (batch == 0 ? 1 : 0);
    if (batch == 0)
        job.firstTotal = static_cast<uint32_t>(steps);
    for (size_t step = 0; step < steps && !job.ending; ++step) {
        waitWhileHeld(job.held, job.ending);
        if (job.ending)
            break;
        const std::shared_ptr<Vk::CommandBuffer> commands = context->createAsyncCommandBuffer();
        commands->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
        const bool drawn = step < ordered.size()
            ? recordInFrameOrder(*commands, ordered, step, standIns, cubes, objects.extent)
            : recordDispatch(*commands, *context->svoUpdatePipeline(), standIns);
        commands->end();
        commands->submit(nullptr);
        device->waitIdle();
        count.drawn += drawn ? 1 : 0;
        if (batch == 0)
            ++job.firstDrawn;
    }
    return count;
}

// Both batches, the second on a device of its own once allowed. A world's first frame waits for
// the first batch, which runs at the priority of the thread that runs it; with lowerAfterFirst
// (the warm-up's own thread), the thread then takes a lower one, and so do the threads of the
// second batch's device, which nobody waits for and which compiles beside the world's frames.
uint32_t runFor(Job& job, const std::string& windowDeviceName, VkFormat swapchainFormat, glm::uvec2 windowExtent,
    glm::uvec2 renderExtent, bool waitForWorld, bool lowerAfterFirst)
{
    const auto started = std::chrono::steady_clock::now();
    BatchCount total;
    for (int batch = 0; batch < 2 && !job.ending; ++batch) {
        // The world's first frame waits for the first batch only; the second begins once allowed
        // (onWorldShown), and is skipped by a warm-up that ends before.
        if (batch == 1) {
            if (lowerAfterFirst)
                if (const std::string failed = lowerThisThreadPriority(); !failed.empty())
                    Log::warn(formatString("Failed to lower the shaders' warm-up's priority: $+", failed));
            if (!job.waitForLater(waitForWorld))
                break;
        }
        const std::optional<BatchCount> count
            = drawBatch(job, windowDeviceName, swapchainFormat, windowExtent, renderExtent, batch);
        if (!count)
            return total.drawn;
        total.made += count->made;
        total.drawn += count->drawn;
        if (batch == 0 && !job.ending)
            job.firstFrameReady = true;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (job.ending)
        Log::info(formatString(
            "The shaders' warm-up ended early: $+ of $+ pipelines drawn in $+ s.", total.drawn, total.made, seconds));
    else
        Log::info(formatString("The world's shaders were compiled beside the window: $+ of $+ pipelines in $+ s.",
            total.drawn, total.made, seconds));
    return total.drawn;
}

// The warm-up that serves the window's present size, and those told to end that have not ended
// yet. Only the window's thread changes them.
struct Running {
    std::mutex mutex;
    std::unique_ptr<Job> current;
    std::vector<std::unique_ptr<Job>> ended;
};

Running& running()
{
    static Running state;
    return state;
}

// Lets go of the warm-ups told to end that have ended; with the lock held.
void dropEnded(Running& state)
{
    std::erase_if(state.ended, [](const std::unique_ptr<Job>& job) { return job->finished.load(); });
}

const TestHold& holdOf()
{
    if (hold)
        return hold;
    static const TestHold fromFile = holdWhileFileExists(holdFileVariable);
    return fromFile;
}

} // namespace

uint32_t run(const Vk::Device& windowDevice, VkFormat swapchainFormat, glm::uvec2 windowExtent, glm::uvec2 renderExtent)
{
    Job job;
    return runFor(
        job, windowDevice.getProperties().deviceName, swapchainFormat, windowExtent, renderExtent, false, false);
}

void start(const Vk::Device& windowDevice, const Target& target, bool worldShown)
{
    if (!windowDevice.isSoftware() || target.renderExtent.x == 0 || target.renderExtent.y == 0)
        return;
    Running& state = running();
    const std::lock_guard lock(state.mutex);
    dropEnded(state);
    if (state.current && state.current->target == target) {
        if (worldShown)
            state.current->allowLater();
        return;
    }
    // One for another target, in whichever batch, is told to end between two pipelines and left
    // to end alone; this one takes its place. Kept going, its compiles would take the cores this
    // one needs, and objects for this target would meet shaders nobody compiled.
    if (state.current) {
        state.current->end();
        state.ended.push_back(std::move(state.current));
    }
    auto job = std::make_unique<Job>();
    job->target = target;
    job->worldShown = worldShown;
    job->held = holdOf();
    job->thread = std::thread([job = job.get(), name = std::string(windowDevice.getProperties().deviceName)] {
        // At the window thread's priority until the first batch is in, which the world's first
        // frame waits for: below it, on a loaded host, that batch came last of all the entering
        // steps, a second and more after the rest. The second batch then goes below, with its
        // device's threads (they take the nice value of the thread that starts them), and takes
        // the cores the frames leave.
        nameThisThread("shader warm-up");
        waitWhileHeld(job->held, job->ending);
        if (!job->ending)
            runFor(*job, name, job->target.swapchainFormat, job->target.windowExtent, job->target.renderExtent, true,
                true);
        job->finished = true;
    });
    state.current = std::move(job);
}

struct FirstFramePrimer::State {
    State(GraphicsContext& context, const WorldRenderObjects& objects, const WorldSetLayouts& layouts,
        const std::shared_ptr<Vk::Pipeline>& interface, Pipelines pipelines)
        : standIns(context)
        , cubes(objects, layouts)
        , extent(objects.extent)
    {
        // Each batch in the order of a frame, as the warm-up draws it: a draw's state is set by the
        // pipelines its batch draws before it.
        batches.push_back(frameOrder(batchOf(objects, 0), objects, interface));
        if (pipelines == Pipelines::Made)
            batches.push_back(frameOrder(batchOf(objects, 1), objects, nullptr));
        for (const std::vector<std::shared_ptr<Vk::Pipeline>>& batch : batches)
            total += batch.size();
    }

    StandIns standIns;
    CubeBindings cubes;
    glm::uvec2 extent;
    std::vector<std::vector<std::shared_ptr<Vk::Pipeline>>> batches;
    size_t total = 0;
    size_t batch = 0;
    size_t next = 0;
    size_t drawn = 0;
};

FirstFramePrimer::FirstFramePrimer(GraphicsContext& context, const WorldRenderObjects& objects,
    const WorldSetLayouts& layouts, const std::shared_ptr<Vk::Pipeline>& interface, Pipelines pipelines)
    : state(std::make_unique<State>(context, objects, layouts, interface, pipelines))
{
}

FirstFramePrimer::~FirstFramePrimer() = default;

bool FirstFramePrimer::primeNext(Vk::CommandBuffer& commands)
{
    while (state->batch < state->batches.size() && state->next >= state->batches[state->batch].size()) {
        ++state->batch;
        state->next = 0;
    }
    if (isDone())
        return false;
    recordInFrameOrder(
        commands, state->batches[state->batch], state->next, state->standIns, state->cubes, state->extent);
    ++state->next;
    ++state->drawn;
    return true;
}

bool FirstFramePrimer::isDone() const { return state->drawn >= state->total; }

size_t FirstFramePrimer::drawnCount() const { return state->drawn; }

size_t FirstFramePrimer::totalCount() const { return state->total; }

Warmth warmthFor(const Target& target)
{
    Running& state = running();
    const std::lock_guard lock(state.mutex);
    dropEnded(state);
    if (!state.current)
        return Warmth::Whole;
    if (!(state.current->target == target))
        return Warmth::Cold;
    if (state.current->finished)
        return Warmth::Whole;
    return state.current->firstFrameReady ? Warmth::FirstFrame : Warmth::Cold;
}

bool isFirstFrameReady()
{
    Running& state = running();
    const std::lock_guard lock(state.mutex);
    dropEnded(state);
    return !state.current || state.current->firstFrameReady || state.current->finished;
}

std::pair<uint32_t, uint32_t> getFirstBatchProgress()
{
    Running& state = running();
    const std::lock_guard lock(state.mutex);
    if (!state.current)
        return { 0, 0 };
    return { state.current->firstDrawn.load(), state.current->firstTotal.load() };
}

void onWorldShown()
{
    Running& state = running();
    const std::lock_guard lock(state.mutex);
    if (state.current)
        state.current->allowLater();
}

void finish()
{
    std::vector<std::unique_ptr<Job>> ending;
    {
        Running& state = running();
        const std::lock_guard lock(state.mutex);
        ending = std::move(state.ended);
        state.ended.clear();
        if (state.current)
            ending.push_back(std::move(state.current));
    }
    for (const std::unique_ptr<Job>& job : ending)
        job->end();
    // Each ends at its next step: the pipeline it draws or builds is the most joining it waits for.
    ending.clear();
}

} // namespace quarrytide::DriverShaderWarmup
