// The Vulkan layer on a real device (Mesa's software driver under Xvfb) with the validation layer
// on: any invalid use ends the process, so a passing run also shows valid use. One instance and
// device serve every test of this program.
#include "render/VkCore.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/Log.h"
#include "render/GuiRectBlock.h"
#include "render/VkAllocator.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "render/VkRecord.h"
#include "support/ChildCrash.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
// Coherent memory lets the tests write and read through the host pointer without flushing or
// invalidating it.
constexpr uint32_t hostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Fence timeouts are counted in nanoseconds.
constexpr uint64_t secondInNanoseconds = 1'000'000'000;

// LeakSanitizer looks for leaks at exit, after vkDestroyInstance has unloaded the driver: memory
// that only the software driver's own globals still held would then look leaked. Marking the
// already loaded driver as never to be unloaded keeps it reachable. Other drivers are untouched.
void keepSoftwareDriverLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    // RTLD_NOLOAD makes this a lookup: it loads nothing and yields null if the library isn't
    // resident. The returned handle is dropped on purpose, as RTLD_NODELETE stays in force without
    // it.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

// The window, the Vulkan objects of start-up and what start-up logged. Made once, on first use,
// and released at exit in the order the program releases them.
struct Gpu {
    // Each step needs the ones before it: the surface takes the window and the instance, and the
    // device is picked against that surface. If SDL or the window fails, the constructor leaves
    // early with the pointers null, and the fixture's SetUp reports that.
    Gpu()
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        // The window stays hidden and small, but it must be created for Vulkan so that a surface
        // can be made from it.
        window = SDL_CreateWindow("Vulkan test", 0, 0, 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
        if (!window)
            return;
        const TempDir logDirectory;
        // The log goes to a file before the first Vulkan object is made, so that the messages
        // about the device choice are caught.
        Log::init((logDirectory / "startup.log").string());
        instance = std::make_shared<Vk::Instance>(window, ValidationLayers::On);
        surface = std::make_shared<Vk::Surface>(window, instance);
        device = std::make_shared<Vk::Device>(instance, surface);
        swapchain = std::make_shared<Vk::Swapchain>(device, surface, 64, 64);
        keepSoftwareDriverLoaded();
        // Flushing comes before reading; lines still buffered would otherwise be absent from
        // startupLog. The file is read while its directory is still in scope.
        Log::flush();
        startupLog = readWholeFile(logDirectory / "startup.log");
        Log::init("");
        // The reset flag lets command buffers of this pool be reset one by one, which the submit
        // test relies on. The graphics family can be dereferenced because a device without one is
        // never chosen.
        pool = std::make_shared<Vk::CommandPool>(
            device, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, *device->getQueueFamilies().graphicsFamily);
        samplers = std::make_unique<Vk::SharedSamplers>(device);
        shaders = std::make_unique<Vk::ShaderModules>(device);
    }
    // Runs at exit, in reverse order of creation: objects made from the device go before it, the
    // surface before its instance, and the window after the surface that refers to it. It also
    // runs after a constructor that gave up early, where the resets do nothing on null pointers.
    ~Gpu()
    {
        shaders.reset();
        samplers.reset();
        pool.reset();
        swapchain.reset();
        device.reset();
        surface.reset();
        instance.reset();
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Owned here as a raw pointer and destroyed by hand, because SDL has no owning type; null if
    // creation failed.
    SDL_Window* window = nullptr;
    std::shared_ptr<Vk::Instance> instance;
    std::shared_ptr<Vk::Surface> surface;
    std::shared_ptr<Vk::Device> device;
    std::shared_ptr<Vk::Swapchain> swapchain;
    std::shared_ptr<Vk::CommandPool> pool;
    std::unique_ptr<Vk::SharedSamplers> samplers;
    std::unique_ptr<Vk::ShaderModules> shaders;
    // Kept as text because start-up happens once, while the test that checks it may run at any
    // later point.
    std::string startupLog;
};

// The local static is built by the first caller and destroyed at exit. Building it here rather
// than as a global keeps SDL and Vulkan untouched until a test asks for them.
Gpu& gpu()
{
    static Gpu setup;
    return setup;
}

// The fixture holds no state of its own and reaches the shared objects through gpu(). Tests
// therefore see what earlier tests left in the device, such as allocator blocks, and compare
// counts with a value taken at their start.
class VulkanTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the accessors below may
    // dereference their pointers without checking.
    void SetUp() override { ASSERT_TRUE(gpu().device) << "no window: " << SDL_GetError(); }

    const std::shared_ptr<Vk::Device>& device() { return gpu().device; }
    const Vk::SharedSamplers& samplers() { return *gpu().samplers; }
    const Vk::ShaderModules& shaders() { return *gpu().shaders; }

    std::unique_ptr<Vk::CommandBuffer> newCommandBuffer()
    {
        return std::make_unique<Vk::CommandBuffer>(device(), gpu().pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    }

    // Records through the function, submits and waits until the device has finished; the host
    // then sees every transfer and shader write.
    template <typename Record> void runOnce(Record record)
    {
        // The command buffer and the fence live only for this call, which is why the wait has to
        // succeed before they go out of scope.
        const auto commands = newCommandBuffer();
        commands->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
        record(*commands);
        // A signalled fence shows that the work is done, but doesn't by itself make device writes
        // visible to host reads. This barrier covers any earlier write of the recording and hands
        // it to the host stage.
        VkMemoryBarrier toHost { VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
            VK_ACCESS_HOST_READ_BIT };
        vkCmdPipelineBarrier(commands->inner(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
            &toHost, 0, nullptr, 0, nullptr);
        commands->end();
        const Vk::Fence fence(device(), 0);
        commands->submit(&fence);
        // The time limit turns a hung device into a failure. The assertion leaves runOnce only;
        // the calling test goes on to its own checks.
        ASSERT_TRUE(fence.wait(10 * secondInNanoseconds));
    }

    std::shared_ptr<Vk::Buffer> hostBuffer(uint64_t size, uint32_t usage)
    {
        return std::make_shared<Vk::Buffer>(device(), size, usage, hostMemory);
    }

    // An allocator of the shared device with no blocks yet, so that no earlier object leaves holes.
    std::unique_ptr<Vk::Allocator> freshAllocator()
    {
        // The allocator gets the memory properties and limits of the same physical device, so it
        // behaves like the device's own but keeps separate blocks. Whoever uses it must destroy
        // each object before the allocator goes.
        VkPhysicalDeviceMemoryProperties properties;
        vkGetPhysicalDeviceMemoryProperties(device()->getPhysicalDevice(), &properties);
        const VkPhysicalDeviceLimits& limits = device()->getProperties().limits;
        return std::make_unique<Vk::Allocator>(device()->getPhysicalDevice(), device()->inner(), properties,
            Vk::Allocator::Limits { limits.bufferImageGranularity, limits.nonCoherentAtomSize }, nullptr);
    }

    std::shared_ptr<Vk::DescriptorSetLayout> singleBindingLayout(VkDescriptorType type, uint32_t stages)
    {
        return Vk::DescriptorSetLayout::Builder().addBinding(0, type, 1, stages).build(device());
    }
};

using VulkanBringUp = VulkanTest;
using VulkanWrappers = VulkanTest;
using VulkanCommands = VulkanTest;
using VulkanPipelines = VulkanTest;
using VulkanAllocator = VulkanTest;

// Rows are tightly packed with 4 bytes per pixel: in a 32-pixel-wide image, (16, 8) lies at 4 * (8
// * 32 + 16) = 1088. The coordinates aren't checked, so they must lie inside the image.
uint32_t pixelAt(const Vk::Buffer& buffer, uint32_t width, uint32_t x, uint32_t y)
{
    uint32_t pixel;
    std::memcpy(&pixel, static_cast<const char*>(buffer.hostdata()) + 4 * (y * width + x), 4);
    return pixel;
}

// An RGBA8 pixel as the 32-bit value of its bytes in memory order.
constexpr uint32_t rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    // On a little-endian host red is the lowest byte: rgba(255, 0, 0, 255) is 0xFF0000FF. The
    // shifts bind tighter than the ors. Components must not exceed 255, or they would spill into
    // the next one.
    return red | green << 8 | blue << 16 | alpha << 24;
}
} // namespace

// Checks the text caught during start-up. The lines are cut off where the device's own values
// begin, so that the test holds on different drivers.
TEST_F(VulkanBringUp, LogsTheDeviceChoiceAndProperties)
{
    const std::string& log = gpu().startupLog;
    for (const char* line : { "[INFO] Enabling Vulkan validation layers.\n", "[INFO] Ranking physical devices...\n",
             "[INFO] Using device '", "[INFO] Properties of selected device:\n  - Timestamp query support? ",
             "\n  - Max workgroup count: (", "\n  - Max workgroup size: (", "\n  - Max workgroup invocations: ",
             "[INFO] Swapchain support details on selected device: SwapchainSupportDetails:\n  Surface formats:\n"
             "    - format=",
             "  Present modes:\n    - VK_PRESENT_MODE_" })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const std::string name = device()->getProperties().deviceName;
    // The ranking prints the name followed by an arrow, so this finds the chosen device's own
    // entry.
    EXPECT_NE(log.find(name + " -> "), std::string::npos) << log;

    // At least 64 is certain here, since the ranking rejects devices below it.
    EXPECT_GE(device()->maxComputeWorkGroupSize.x, 64u);
    EXPECT_GT(device()->maxComputeWorkGroupCount.x, 0u);
    EXPECT_GT(device()->getNumMemoryHeaps(), 0u);
    EXPECT_FALSE(gpu().swapchain->images().empty());
    EXPECT_EQ(gpu().swapchain->getExtent().width, 64u);
    const VkFormat depth = device()->findDepthFormat();
    // Any of the three is valid: which depth formats can be used depends on the device.
    EXPECT_TRUE(
        depth == VK_FORMAT_D32_SFLOAT || depth == VK_FORMAT_D32_SFLOAT_S8_UINT || depth == VK_FORMAT_D24_UNORM_S8_UINT);
}

TEST_F(VulkanBringUp, AnUnsupportedFormatEndsTheProcess)
{
    const ChildCrash result = runInChildExpectingCrash([&] {
        // The candidate format is an ordinary one; it is the tiling that can't be matched. With no
        // candidate left the function has nothing to return, so it ends the process.
        device()->findSupportedFormat({ VK_FORMAT_R8G8B8A8_UNORM }, VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT, 1);
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Failed to find supported image format!"), std::string::npos) << result.log;
}

TEST_F(VulkanWrappers, HostDataOnlyOnHostVisibleBuffers)
{
    const auto visible = hostBuffer(64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    ASSERT_NE(visible->hostdata(), nullptr);
    // Asking twice must give the same address, since callers such as the tests here fetch the
    // pointer anew for each access.
    EXPECT_EQ(visible->hostdata(), visible->hostdata());
    EXPECT_EQ(visible->getSize(), 64u);
    visible->flush(0, 64);

    // This buffer asks for device-local memory without the host-visible flag, so hostdata() must
    // stop with a message rather than give out a pointer. The call runs in a child, as it aborts.
    const Vk::Buffer local(device(), 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    const ChildCrash result = runInChildExpectingCrash([&] { local.hostdata(); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] hostdata() called on a non-host-visible buffer!"), std::string::npos)
        << result.log;
}

// A timeout of 0 only polls. The 1000 is one microsecond, so that a wait that really blocks and
// then runs out is covered too.
TEST_F(VulkanWrappers, FenceWaitIsTrueOnlyWhenSignalled)
{
    const Vk::Fence signalled(device(), VK_FENCE_CREATE_SIGNALED_BIT);
    const Vk::Fence unsignalled(device(), 0);
    EXPECT_TRUE(signalled.wait(0));
    EXPECT_FALSE(unsignalled.wait(0));
    EXPECT_FALSE(unsignalled.wait(1000));
    // Resetting takes the signalled state away, so the fence that passed a moment ago must now
    // time out.
    signalled.reset();
    EXPECT_FALSE(signalled.wait(0));
}

TEST_F(VulkanWrappers, ViewsKeepTheirImageAndFramebuffersTheirPassAndViews)
{
    auto image = std::make_shared<Vk::Image>(device(), VK_IMAGE_TYPE_2D, 8, 8, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Weak pointers watch the objects without keeping them alive. The strong ones are moved into
    // their users, so whatever still exists is held by the view or the framebuffer.
    const std::weak_ptr<Vk::Image> watchedImage = image;
    auto view
        = std::make_shared<Vk::ImageView>(device(), std::move(image), VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT);
    EXPECT_FALSE(watchedImage.expired());

    auto renderPass
        = Vk::RenderPass::Builder()
              .addColorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                  VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
              .build(device());
    const std::weak_ptr<Vk::RenderPass> watchedPass = renderPass;
    const std::weak_ptr<Vk::ImageView> watchedView = view;
    // The framebuffer takes the last strong references to the pass and the view, and through the
    // view it also holds the image.
    auto framebuffer = std::make_unique<Vk::Framebuffer>(
        device(), std::move(renderPass), std::vector<std::shared_ptr<Vk::ImageView>> { std::move(view) }, 8, 8);
    EXPECT_FALSE(watchedPass.expired());
    EXPECT_FALSE(watchedView.expired());
    EXPECT_FALSE(watchedImage.expired());
    // Dropping the framebuffer has to release the whole chain. An object still alive here would
    // mean a reference kept somewhere else, and the image's memory with it.
    framebuffer.reset();
    EXPECT_TRUE(watchedPass.expired());
    EXPECT_TRUE(watchedView.expired());
    EXPECT_TRUE(watchedImage.expired());
}

TEST_F(VulkanWrappers, SharedSamplersAndModulesBelongToTheirSet)
{
    // A second set on the same device is made of new objects and leaves the first untouched.
    const auto otherSamplers = std::make_unique<Vk::SharedSamplers>(device());
    // Both sets are alive at the same time during the comparison; a handle could otherwise be
    // reused after a release and make the check meaningless.
    const auto otherShaders = std::make_unique<Vk::ShaderModules>(device());
    EXPECT_NE(otherSamplers->pixelated().inner(), samplers().pixelated().inner());
    EXPECT_NE(otherShaders->vert_gui->inner(), shaders().vert_gui->inner());
    EXPECT_NE(samplers().cubemap().inner(), samplers().bilinear().inner());
    EXPECT_TRUE(shaders().comp_svoUpdate);

    // The presets only fill in the builder's fields, which can be read without creating a sampler.
    const Vk::Sampler::Builder cubemap = Vk::Sampler::Builder().cubemap();
    EXPECT_EQ(cubemap.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(cubemap.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    const Vk::Sampler::Builder bilinear = Vk::Sampler::Builder().bilinear();
    EXPECT_EQ(bilinear.minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(bilinear.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    // A maximum level of detail of 0 keeps sampling on the base level.
    EXPECT_EQ(bilinear.maxLod, 0.0f);
}

TEST_F(VulkanWrappers, TimestampDeltaOfAQueryWithItselfIsZeroAndAnUnwrittenOneGivesNothing)
{
    if (!device()->areTimerQueriesEnabled())
        GTEST_SKIP() << "the device has no timestamps";
    // Three queries: 0 and 1 get written, and 2 is reset but left without a value.
    const Vk::QueryPool queries(device(), 3);
    runOnce([&](Vk::CommandBuffer& commands) {
        // Queries must be reset on the device before they are written, and a new pool's queries
        // count as not reset. Query 2 needs it too, since reading it is valid only after a reset.
        commands.resetQueryPool(queries, 0, 3);
        commands.writeTimestamp(queries, 0);
        commands.writeTimestamp(queries, 1);
    });
    EXPECT_EQ(queries.getDeltaTimeMS(1, 1), 0.0);
    // Asserted first because the next line dereferences the optional.
    ASSERT_TRUE(queries.getDeltaTimeMS(0, 1).has_value());
    // Two timestamps written back to back may hold the same tick, so zero is allowed.
    EXPECT_GE(*queries.getDeltaTimeMS(0, 1), 0.0);
    // Reset but never written: the read does not wait for it, it reports nothing.
    EXPECT_FALSE(queries.getDeltaTimeMS(0, 2).has_value());
}

TEST_F(VulkanCommands, AnUnsupportedLayoutTransitionEndsTheProcess)
{
    const Vk::Image image(device(), VK_IMAGE_TYPE_2D, 4, 4, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    const auto commands = newCommandBuffer();
    // The pair is the reverse of what an upload needs and has no masks. The transition must end
    // the process instead of recording a barrier with made-up ones, so it runs in a child.
    const ChildCrash result = runInChildExpectingCrash([&] {
        commands->transitionImageLayout(
            image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Unsupported image layout transition!"), std::string::npos) << result.log;
}

// The waits and signals belong to the command buffer, not to a single submission. They are added
// once and used by each submit until reset clears them.
TEST_F(VulkanCommands, SubmitKeepsWaitsAndSignalsUntilReset)
{
    const Vk::Semaphore semaphore(device());
    const auto producer = newCommandBuffer();
    const auto consumer = newCommandBuffer();
    // Begun without the one-time flag, because the same recording is submitted twice.
    producer->begin(0);
    producer->end();
    producer->signal(semaphore);
    consumer->begin(0);
    consumer->end();
    consumer->waitFor(semaphore, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    // Submitted twice without reset: the second round signals and waits again. If either list
    // were dropped, the validation layer would report a wait that can never end or a second
    // signal of a signalled semaphore, and end the process.
    for (int round = 0; round < 2; ++round) {
        const Vk::Fence fence(device(), 0);
        // The producer goes first, so that the signal the consumer waits for is already queued.
        // Each wait uses up the signal, which leaves the semaphore ready for the next round.
        producer->submit(nullptr);
        consumer->submit(&fence);
        ASSERT_TRUE(fence.wait(10 * secondInNanoseconds));
        // The fence belongs to the consumer's submission alone. Waiting for the device makes sure
        // the producer's buffer isn't pending either when it is submitted again or reset.
        device()->waitIdle();
        EXPECT_EQ(producer->getSignalSemaphores(), std::vector<VkSemaphore> { semaphore.inner() });
        EXPECT_EQ(consumer->getWaitSemaphores(), std::vector<VkSemaphore> { semaphore.inner() });
        EXPECT_EQ(consumer->getWaitStages(), std::vector<uint32_t> { VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT });
    }
    // Reset returns the buffer to its initial state and empties the three lists. A list that
    // survived would make the next use wait on or signal a semaphore nobody expects.
    producer->reset(0);
    consumer->reset(0);
    EXPECT_TRUE(producer->getSignalSemaphores().empty());
    EXPECT_TRUE(consumer->getWaitSemaphores().empty());
    EXPECT_TRUE(consumer->getWaitStages().empty());
}

TEST_F(VulkanCommands, CopyToArrayLayerThreeWritesOnlyThatLayer)
{
    constexpr uint32_t side = 4;
    // 4 * 4 pixels of 4 bytes make 64 bytes for each layer.
    constexpr uint64_t layerBytes = side * side * 4;
    const auto image = std::make_shared<Vk::Image>(device(), VK_IMAGE_TYPE_2D, side, side, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 4);
    std::vector<std::shared_ptr<Vk::Buffer>> fills;
    // The first four values fill the layers 0 to 3; the fifth, 0x77, is written to layer 3 a
    // second time. Since each layer has a value of its own, a copy that lands in the wrong layer
    // shows up.
    for (const uint8_t value : { 0x10, 0x11, 0x12, 0x13, 0x77 }) {
        fills.push_back(hostBuffer(layerBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
        std::memset(fills.back()->hostdata(), value, layerBytes);
    }
    const auto allLayers = hostBuffer(4 * layerBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const auto firstLayer = hostBuffer(layerBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    runOnce([&](Vk::CommandBuffer& commands) {
        commands.transitionImageLayout(*image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        for (uint32_t layer = 0; layer < 4; ++layer)
            commands.copyBufferToImage(*fills[layer], *image, side, side, layer);
        // Layer 3 is written twice. Without this barrier the order of the two copies isn't
        // defined, and either 0x13 or 0x77 could remain.
        VkMemoryBarrier betweenCopies { VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_ACCESS_TRANSFER_WRITE_BIT };
        vkCmdPipelineBarrier(commands.inner(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
            &betweenCopies, 0, nullptr, 0, nullptr);
        commands.copyBufferToImage(*fills[4], *image, side, side, 3);
        // The step from transfer destination to transfer source isn't among the transitions that
        // transitionImageLayout supports, so the barrier is written out by hand.
        auto toSource = Vk::makeRecord<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        toSource.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toSource.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        toSource.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        toSource.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        // No ownership changes hands; both indices have to say so explicitly, because 0 would name
        // a real queue family.
        toSource.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toSource.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toSource.image = image->inner();
        // One mip level and four layers: a layer left out would still be in the old layout when it
        // is read back.
        toSource.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 4 };
        vkCmdPipelineBarrier(commands.inner(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
            nullptr, 0, nullptr, 1, &toSource);
        // The regions start zeroed, and a row length and image height of 0 mean tightly packed
        // rows.
        std::vector<VkBufferImageCopy> regions(4);
        for (uint32_t layer = 0; layer < 4; ++layer) {
            // The layers land one after another, at byte offsets 0, 64, 128 and 192.
            regions[layer].bufferOffset = layer * layerBytes;
            regions[layer].imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1 };
            regions[layer].imageExtent = { side, side, 1 };
        }
        vkCmdCopyImageToBuffer(commands.inner(), image->inner(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            allLayers->inner(), 4, regions.data());
        commands.copyImageToBuffer(*image, *firstLayer, side, side, 3);
    });
    const auto* bytes = static_cast<const uint8_t*>(allLayers->hostdata());
    // Layers 0 to 2 keep their first fill, and layer 3 shows the later one.
    const uint8_t expected[] = { 0x10, 0x11, 0x12, 0x77 };
    for (uint32_t layer = 0; layer < 4; ++layer) {
        for (uint64_t index = 0; index < layerBytes; ++index)
            ASSERT_EQ(bytes[layer * layerBytes + index], expected[layer]) << "layer " << layer;
    }
    // copyImageToBuffer reads layer 0 whatever its last argument says.
    EXPECT_EQ(static_cast<const uint8_t*>(firstLayer->hostdata())[0], 0x10);
}

// Runs the whole path once: upload a texture, clear, draw a textured rectangle with the GUI
// shaders, copy the target out and compare single pixels.
TEST_F(VulkanPipelines, ClearAndGuiRectangleRenderTheExpectedPixels)
{
    constexpr uint32_t side = 32;
    // The target is drawn to and then copied from, and it needs a usage flag for each; the
    // validation layer would stop the test over one that is missing.
    const auto target = std::make_shared<Vk::Image>(device(), VK_IMAGE_TYPE_2D, side, side, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // The copy after the pass reads what the pass wrote.
    auto renderPass
        = Vk::RenderPass::Builder()
              .addColorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                  VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
              .addOutgoingDependency(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT)
              .build(device());
    const auto view
        = std::make_shared<Vk::ImageView>(device(), target, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT);
    const Vk::Framebuffer framebuffer(device(), renderPass, { view }, side, side);

    // A 2 x 1 texture: red on the left, green on the right.
    const auto texture = std::make_shared<Vk::Image>(device(), VK_IMAGE_TYPE_2D, 2, 1, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Two texels of 4 bytes each.
    const auto staging = hostBuffer(8, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    const uint32_t texels[] = { rgba(255, 0, 0, 255), rgba(0, 255, 0, 255) };
    std::memcpy(staging->hostdata(), texels, sizeof texels);
    const Vk::ImageView textureView(device(), texture, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT);

    const auto layout = singleBindingLayout(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT);
    const auto pool = Vk::DescriptorPool::Builder()
                          .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1)
                          .build(device(), 1);
    Vk::DescriptorSet material(device(), pool, *layout);
    material.setImageSampler(0, textureView, samplers().pixelated());
    // Viewport and scissor are dynamic, so the pipeline holds no sizes, but both must then be set
    // before drawing. The push constant range has to cover the whole GuiRectBlock that is pushed
    // below.
    const auto pipeline = Vk::Pipeline::GraphicsBuilder()
                              .addShaderStage(VK_SHADER_STAGE_VERTEX_BIT, *shaders().vert_gui)
                              .addShaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, *shaders().frag_gui)
                              .addDynamicState(VK_DYNAMIC_STATE_VIEWPORT)
                              .addDynamicState(VK_DYNAMIC_STATE_SCISSOR)
                              .addPushConstantRange(0, sizeof(GuiRectBlock), VK_SHADER_STAGE_VERTEX_BIT)
                              .addDescriptorSetLayout(layout)
                              .addAlphaBlendedAttachment()
                              .build(device(), renderPass);

    // The rectangle (8, 8, 16, 16) of a 32 x 32 viewport, the whole texture, tinted half green.
    GuiRectBlock block;
    // Pixel 8 of 32 is 8 / 32 * 2 - 1 = -0.5 in clip space on both axes. Only the translation
    // column is set, as the 16 pixels of the rectangle are one clip-space unit.
    block.rectMatrix[3] = { -0.5f, -0.5f, 0.0f, 1.0f };
    block.color = { 1.0f, 0.5f, 1.0f, 1.0f };

    const auto readback = hostBuffer(side * side * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    runOnce([&](Vk::CommandBuffer& commands) {
        // The upload and its two transitions are recorded before the render pass: copies aren't
        // allowed inside one, and the fragment shader needs the texture in the read-only layout.
        commands.transitionImageLayout(*texture, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        commands.copyBufferToImage(*staging, *texture, 2, 1, 0);
        commands.transitionImageLayout(
            *texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        VkClearValue clear {};
        // The clear colour is opaque blue, a colour that neither texel has, so untouched pixels
        // can be told from drawn ones.
        clear.color = { { 0, 0, 1, 1 } };
        commands.beginRenderPass(*renderPass, framebuffer, { side, side }, { clear }, VK_SUBPASS_CONTENTS_INLINE);
        commands.bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline);
        commands.setViewport(0, 0, side, side, 0, 1);
        commands.setScissor({ { 0, 0 }, { side, side } });
        commands.bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline, 0, material);
        commands.pushConstants(*pipeline, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof block, &block);
        // Six vertices make two triangles. No vertex buffer is bound, so the shader has to work
        // out the corners by itself.
        commands.draw(6, 1, 0, 0);
        commands.endRenderPass();
        // No transition is needed: the pass's final layout already leaves the target as a transfer
        // source, and its outgoing dependency makes this copy wait.
        commands.copyImageToBuffer(*target, *readback, side, side, 0);
    });

    const uint32_t blue = rgba(0, 0, 255, 255);
    const uint32_t red = rgba(255, 0, 0, 255);
    // The rectangle covers pixels 8 to 23 on both axes. (7, 12), (24, 16), (16, 7) and (16, 24)
    // lie just outside its four sides and must stay blue. The red points are its first corner and
    // the last column of the left half, x = 15, where the tint changes nothing because red's green
    // part is 0.
    for (const auto& [x, y, expected] :
        std::initializer_list<std::tuple<uint32_t, uint32_t, uint32_t>> { { 0, 0, blue }, { 7, 12, blue },
            { 31, 31, blue }, { 24, 16, blue }, { 16, 7, blue }, { 16, 24, blue }, { 8, 8, red }, { 15, 23, red } }) {
        EXPECT_EQ(pixelAt(*readback, side, x, y), expected) << x << ", " << y;
    }
    // The right half starts at x = 16; these points are its first row's start and the rectangle's
    // last corner.
    for (const auto& [x, y] : { std::pair<uint32_t, uint32_t> { 16, 8 }, { 23, 23 } }) {
        const uint32_t pixel = pixelAt(*readback, side, x, y);
        EXPECT_EQ(pixel & 0xFF, 0u);
        // The tint makes 0.5 * 255 = 127.5, which a device may round either way, hence the
        // tolerance of 1.
        EXPECT_NEAR(static_cast<int>(pixel >> 8 & 0xFF), 128, 1) << x << ", " << y;
        // The upper two bytes are alpha and blue: alpha 255 and blue 0 give 0xFF00.
        EXPECT_EQ(pixel >> 16, 0xFF00u) << x << ", " << y;
    }
}

// The batch runs records 1 to 3 over a window of nodes 0 and 1: node 3 lies past the window.
TEST_F(VulkanPipelines, OctreeUpdateWritesTheQueuedNodesFromFirstToTotalInsideItsWindow)
{
    // A node is eight 32-bit words, one per child, so 32 bytes.
    constexpr uint32_t nodeCount = 4;
    const auto tree = hostBuffer(nodeCount * 32, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    auto* nodes = static_cast<uint32_t*>(tree->hostdata());
    // Each word starts as a marker that no update writes, so an untouched node can be recognised
    // afterwards.
    for (uint32_t word = 0; word < nodeCount * 8; ++word)
        nodes[word] = 0x80000000;
    // Three updates of 36 bytes: nodes 1, 3 and 0. The batch starts at the second.
    const auto updates = hostBuffer(3 * 36, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    // A record is nine words: the target node, then its eight new children.
    auto* records = static_cast<uint32_t*>(updates->hostdata());
    const uint32_t targets[] = { 1, 3, 0 };
    for (uint32_t record = 0; record < 3; ++record) {
        records[record * 9] = targets[record];
        // The value names its origin: record 2 and child 5 give 100 * 3 + 5 = 305.
        for (uint32_t child = 0; child < 8; ++child)
            records[record * 9 + 1 + child] = 100 * (record + 1) + child;
    }

    const auto layout = singleBindingLayout(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT);
    // The pool has room for two sets of one storage buffer each, one for the tree and one for the
    // updates.
    const auto pool = std::make_shared<Vk::DescriptorPool>(device(), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2, 2);
    Vk::DescriptorSet treeSet(device(), pool, *layout);
    Vk::DescriptorSet updateSet(device(), pool, *layout);
    treeSet.setStorageBuffer(0, *tree, 0, tree->getSize());
    updateSet.setStorageBuffer(0, *updates, 0, updates->getSize());
    // The same layout is added twice, because the shader sees the tree as set 0 and the updates as
    // set 1. The 16 bytes of push constants are the four words of batch.
    const auto pipeline = Vk::Pipeline::ComputeBuilder()
                              .addDescriptorSetLayout(layout)
                              .addDescriptorSetLayout(layout)
                              .addPushConstantRange(0, 16, VK_SHADER_STAGE_COMPUTE_BIT)
                              .build(device(), *shaders().comp_svoUpdate);
    // The first record to run is 1 and the end is 3, not included, so records 1 and 2 run. The 0
    // and 2 bound the window, which holds nodes 0 and 1.
    const uint32_t batch[] = { 1, 3, 0, 2 };
    runOnce([&](Vk::CommandBuffer& commands) {
        commands.bindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
        commands.bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline, 0, treeSet);
        commands.bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline, 1, updateSet);
        commands.pushConstants(*pipeline, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof batch, batch);
        commands.dispatch({ 1, 1, 1 });
    });
    // Record 2 targets node 0 and is the one update that arrives. Record 0 would have changed node
    // 1 but comes before the batch, record 1 aims at node 3 outside the window, and no record
    // names node 2.
    for (uint32_t child = 0; child < 8; ++child) {
        EXPECT_EQ(nodes[0 * 8 + child], 300 + child);
        EXPECT_EQ(nodes[1 * 8 + child], 0x80000000u) << "before the batch's first record";
        EXPECT_EQ(nodes[2 * 8 + child], 0x80000000u);
        EXPECT_EQ(nodes[3 * 8 + child], 0x80000000u) << "past the window";
    }
}

TEST_F(VulkanPipelines, AFreedDescriptorSetReturnsToItsPool)
{
    const auto layout = singleBindingLayout(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT);
    const auto pool = std::make_shared<Vk::DescriptorPool>(device(), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 1);
    const std::weak_ptr<Vk::DescriptorPool> watchedPool = pool;
    auto first = std::make_unique<Vk::DescriptorSet>(device(), pool, *layout);
    // The first set must be gone before the second is asked for, since the pool has a single
    // place.
    first.reset();
    // A pool of one set: without the free this allocation fails and ends the process.
    auto second = std::make_unique<Vk::DescriptorSet>(device(), pool, *layout);
    EXPECT_NE(second->inner(), static_cast<VkDescriptorSet>(VK_NULL_HANDLE));
}

// Builds the particle pipeline with the depth test, with depth writes and with both. There is no
// drawing: building without a complaint from the validation layer is the check.
TEST_F(VulkanPipelines, DepthPipelinesBuild)
{
    const VkFormat depthFormat = device()->findDepthFormat();
    const auto renderPass
        = Vk::RenderPass::Builder()
              .addColorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                  VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
              .addDepthAttachment(depthFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                  VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL)
              .build(device());
    // A pipeline without depth state may only be built for a pass without depth (the GUI's).
    for (int flags = 1; flags < 4; ++flags) {
        // A new builder for each round, since the depth flags would otherwise pile up from one
        // round to the next.
        Vk::Pipeline::GraphicsBuilder builder;
        builder.addShaderStage(VK_SHADER_STAGE_VERTEX_BIT, *shaders().vert_particles)
            .addShaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, *shaders().frag_particles)
            .addDynamicState(VK_DYNAMIC_STATE_VIEWPORT)
            .addDynamicState(VK_DYNAMIC_STATE_SCISSOR)
            .addDescriptorSetLayout(singleBindingLayout(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT))
            .addDescriptorSetLayout(singleBindingLayout(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_VERTEX_BIT))
            .addAdditiveBlendedAttachment()
            .setCullMode(VK_CULL_MODE_NONE)
            .setFrontFace(VK_FRONT_FACE_COUNTER_CLOCKWISE);
        // Bit 0 asks for the test and bit 1 for writing, so 1, 2 and 3 are the test, writing and
        // both.
        if (flags & 1)
            builder.enableDepthTest();
        if (flags & 2)
            builder.enableDepthWrite();
        EXPECT_TRUE(builder.build(device(), renderPass)->inner());
    }
}

TEST_F(VulkanAllocator, SmallBuffersShareDeviceAllocations)
{
    Vk::Allocator& allocator = device()->getAllocator();
    // The device's allocator is shared with the other tests, so the count is compared with its
    // value at the start rather than with a fixed number.
    const uint32_t before = allocator.getDeviceMemoryCount();
    std::vector<std::unique_ptr<Vk::Buffer>> buffers;
    for (uint32_t index = 0; index < 2000; ++index) {
        // The sizes run from 100 to 399 bytes, so neighbours differ in size and in alignment
        // padding. All 2000 together ask for 489,000 bytes.
        buffers.push_back(
            std::make_unique<Vk::Buffer>(device(), 100 + index % 300, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, hostMemory));
        // Each buffer is filled with the low byte of its index. That byte repeats after 256
        // buffers, so direct neighbours hold different values and an overlap between them shows.
        std::memset(buffers.back()->hostdata(), static_cast<int>(index & 0xFF), buffers.back()->getSize());
    }
    // One new block at most, where an allocation per buffer would add 2000. Vulkan devices limit
    // how many memory allocations may exist at once.
    EXPECT_LE(allocator.getDeviceMemoryCount(), before + 1);
    // No two buffers overlap: each still holds its own bytes.
    for (uint32_t index = 0; index < buffers.size(); ++index) {
        const auto* bytes = static_cast<const uint8_t*>(buffers[index]->hostdata());
        for (uint64_t offset = 0; offset < buffers[index]->getSize(); ++offset)
            ASSERT_EQ(bytes[offset], index & 0xFF) << index;
    }
    buffers.clear();
    // The count may stay one higher, since the allocator can keep an emptied block for later
    // objects.
    EXPECT_LE(allocator.getDeviceMemoryCount(), before + 1);
}

TEST_F(VulkanAllocator, LargeObjectsGetTheirOwnMemoryAndGiveItBack)
{
    Vk::Allocator& allocator = device()->getAllocator();
    // Lives through the whole test, so the shared block it sits in is already counted in before
    // and doesn't disturb the comparison.
    const Vk::Buffer small(device(), 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    const uint32_t before = allocator.getDeviceMemoryCount();
    const uint64_t heapSize = 1ull << 30;
    // Just over half of the block size for a heap of 1 GiB, which is past the size up to which
    // objects share a block.
    const uint64_t large = Vk::Allocator::blockSizeForHeap(heapSize) / 2 + 4096;
    {
        const Vk::Buffer buffer(
            device(), large, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        // Exactly one more while the buffer lives, and back to the old count after it: memory of
        // its own isn't kept as a spare.
        EXPECT_EQ(allocator.getDeviceMemoryCount(), before + 1);
    }
    EXPECT_EQ(allocator.getDeviceMemoryCount(), before);
}

// On a CPU device an image's pages come in on first touch. One faulted in by the host is written
// by the device's first clear without faulting; one that was not faults on nearly every page
// there (which shows that the count sees the device's writes).
TEST_F(VulkanAllocator, AnImageFaultedInTakesNoPageFaultsWhenTheDeviceFirstWritesIt)
{
    if (!device()->isSoftware())
        GTEST_SKIP() << "only a CPU device's memory is the process's own";
    // Larger than half a block, so each has memory of its own that no earlier object touched.
    constexpr uint32_t width = 4096;
    constexpr uint32_t height = 2304;
    // 4096 * 2304 pixels of 4 bytes, in pages of 4096 bytes, are 9216 pages.
    constexpr long pages = width * height * 4 / 4096;
    // Counts the minor page faults of the whole process around one clear. Process-wide counting is
    // needed, as a software driver may do the writing on its own threads. Other faults are counted
    // too, so the limits below leave ample room.
    const auto faultsWhileCleared = [&](Vk::Image& image) {
        rusage before {};
        getrusage(RUSAGE_SELF, &before);
        runOnce([&](Vk::CommandBuffer& commands) {
            commands.transitionImageLayout(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            const VkClearColorValue colour { { 0.25f, 0.5f, 0.75f, 1.0f } };
            const VkImageSubresourceRange range { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
            vkCmdClearColorImage(
                commands.inner(), image.inner(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
        });
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        return after.ru_minflt - before.ru_minflt;
    };
    constexpr uint32_t usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    Vk::Image touched(device(), VK_IMAGE_TYPE_2D, width, height, VK_FORMAT_R8G8B8A8_UNORM, usage,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Asserted because the measurement says nothing if the pages weren't brought in.
    ASSERT_TRUE(touched.faultInMemory());
    // Fewer than 9216 / 8 = 1152 faults leaves room for those the submission itself causes.
    EXPECT_LT(faultsWhileCleared(touched), pages / 8);
    // Created while the first image is still alive, so it can't be given the pages that were
    // already touched.
    Vk::Image untouched(device(), VK_IMAGE_TYPE_2D, width, height, VK_FORMAT_R8G8B8A8_UNORM, usage,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // More than 9216 / 2 = 4608. If this failed, the low count above would prove nothing.
    EXPECT_GT(faultsWhileCleared(untouched), pages / 2);
}

TEST_F(VulkanAllocator, ThreadsCreateAndDestroyConcurrently)
{
    std::vector<std::thread> threads;
    // The threads only count wrong bytes, and the check is made once on the main thread after they
    // have ended.
    std::atomic<int> faults { 0 };
    for (int thread = 0; thread < 4; ++thread) {
        // The thread number is captured by value: the loop goes on changing its variable while the
        // threads run.
        threads.emplace_back([&, thread] {
            std::vector<std::unique_ptr<Vk::Buffer>> mine;
            for (int round = 0; round < 300; ++round) {
                mine.push_back(
                    std::make_unique<Vk::Buffer>(device(), 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, hostMemory));
                std::memset(mine.back()->hostdata(), thread + 1, 256);
                // Every third round frees the oldest buffer, so frees and allocations of the four
                // threads interleave. Of 300 buffers 100 go and 200 stay for the check.
                if (round % 3 == 0)
                    mine.erase(mine.begin());
            }
            // Each surviving buffer must still hold its own thread's value. A range given to two
            // threads at once would show the other one's number.
            for (const auto& buffer : mine) {
                const auto* bytes = static_cast<const uint8_t*>(buffer->hostdata());
                for (int offset = 0; offset < 256; ++offset)
                    faults += bytes[offset] != thread + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
}

TEST_F(VulkanAllocator, FreedNeighboursMergeIntoOneRange)
{
    const std::unique_ptr<Vk::Allocator> ownAllocator = freshAllocator();
    Vk::Allocator& allocator = *ownAllocator;
    // Returns the raw handle with its allocation and owns neither: each result has to be passed to
    // destroyBuffer by hand, while the allocator still exists.
    const auto create = [&](VkDeviceSize size) {
        auto info = Vk::makeRecord<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        info.size = size;
        info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        std::pair<VkBuffer, Vk::Allocation*> made;
        EXPECT_TRUE(allocator.createBuffer(info, hostMemory, made.first, made.second));
        return made;
    };
    const auto first = create(4096);
    const auto second = create(4096);
    const auto third = create(4096);
    // In an allocator without holes the three buffers lie one behind the other, so the first two
    // are neighbours and the third closes the gap behind them.
    EXPECT_LT(first.second->offset, second.second->offset);
    EXPECT_LT(second.second->offset, third.second->offset);
    // Noted now because the allocation record is given back with the buffer and must not be read
    // afterwards.
    const VkDeviceSize firstOffset = first.second->offset;
    // The third buffer stays mapped while its neighbours are freed and their space is reused, so
    // the merging happens in a block that is in use by the host.
    void* mapped = allocator.map(third.second);
    ASSERT_NE(mapped, nullptr);
    allocator.flush(third.second, 0, VK_WHOLE_SIZE);

    // Freed in the order second, first, so that the range freed last has to join the free range
    // behind it.
    allocator.destroyBuffer(second.first, second.second);
    allocator.destroyBuffer(first.first, first.second);
    // 8192 is the size of both freed buffers together. It fits at the old first offset only if the
    // two ranges became one; otherwise it would have to go behind the third buffer.
    const auto merged = create(8192);
    EXPECT_EQ(merged.second->offset, firstOffset);
    EXPECT_EQ(allocator.getDeviceMemoryCount(), 1u);

    allocator.unmap(third.second);
    allocator.destroyBuffer(third.first, third.second);
    allocator.destroyBuffer(merged.first, merged.second);
    // The last shared block of a type stays for the next object.
    EXPECT_EQ(allocator.getDeviceMemoryCount(), 1u);
    // The kept block still counts as memory taken, but no bytes in it may be counted as in use.
    for (const Vk::HeapBudget& budget : allocator.getHeapBudgets())
        EXPECT_EQ(budget.allocationBytes, 0u);
}

TEST_F(VulkanAllocator, AnObjectDroppedAtABlockBoundaryKeepsItsBlockAsASpare)
{
    const std::unique_ptr<Vk::Allocator> ownAllocator = freshAllocator();
    Vk::Allocator& allocator = *ownAllocator;
    auto info = Vk::makeRecord<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // Buffers of 1 MiB, so that a block fills up after a modest number of them.
    info.size = 1 << 20;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    std::vector<std::pair<VkBuffer, Vk::Allocation*>> buffers;
    const auto create = [&] {
        std::pair<VkBuffer, Vk::Allocation*> made;
        EXPECT_TRUE(allocator.createBuffer(info, hostMemory, made.first, made.second));
        buffers.push_back(made);
    };
    const auto dropLast = [&] {
        allocator.destroyBuffer(buffers.back().first, buffers.back().second);
        buffers.pop_back();
    };
    // Fill the first block until the next buffer needs a second one.
    while (allocator.getDeviceMemoryCount() < 2)
        create();
    // If the first buffer alone had caused two allocations, it wouldn't sit in a shared block and
    // the test would prove nothing.
    ASSERT_GT(buffers.size(), 1u);
    // Each round drops the second block's only buffer and makes it again. If the empty block were
    // released at once, the count would fall to 1, and each round would cost a device allocation
    // and a release.
    for (int round = 0; round < 2000; ++round) {
        dropLast();
        ASSERT_EQ(allocator.getDeviceMemoryCount(), 2u) << round;
        create();
        ASSERT_EQ(allocator.getDeviceMemoryCount(), 2u) << round;
    }
    // With everything dropped, one empty block stays and the other goes.
    while (!buffers.empty())
        dropLast();
    // Both blocks are empty by now, and a single spare is enough: keeping more would hold on to
    // memory without a use.
    EXPECT_EQ(allocator.getDeviceMemoryCount(), 1u);
}

TEST_F(VulkanAllocator, HeapBudgetsCountWhatIsAllocated)
{
    const Vk::Buffer buffer(device(), 4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    const std::vector<Vk::HeapBudget> budgets = device()->getAllocator().getHeapBudgets();
    ASSERT_EQ(budgets.size(), device()->getNumMemoryHeaps());
    // The heap the buffer landed in isn't known here, so the allocated bytes are summed over the
    // heaps.
    uint64_t placed = 0;
    for (const Vk::HeapBudget& budget : budgets) {
        // Bytes given to objects lie inside the blocks taken from the device, so they can never
        // exceed them.
        EXPECT_LE(budget.allocationBytes, budget.blockBytes);
        EXPECT_GT(budget.budget, 0u);
        placed += budget.allocationBytes;
    }
    // A lower bound rather than equality: earlier objects such as those of start-up may be counted
    // too, and a buffer may need more memory than its size.
    EXPECT_GE(placed, 4096u);
}

} // namespace quarrytide
