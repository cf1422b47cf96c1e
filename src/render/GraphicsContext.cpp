#include "render/GraphicsContext.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <dlfcn.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

#include "foundation/Bitmap.h"
#include "foundation/ColorEscape.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/PerfHistory.h"
#include "foundation/UniqueID.h"
#include "foundation/Utilities.h"
#include "foundation/Version.h"
#include "render/AssetTasks.h"
#include "render/Font.h"
#include "render/GuiRectBlock.h"
#include "render/IndexedUnitCube.h"
#include "render/MaterialGpu.h"
#include "render/VkAllocator.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "screens/Display.h"
#include <glm/common.hpp>

namespace quarrytide {

GraphicsContext* GraphicsContext::instance = nullptr;
CommandQueue<GraphicsContext> GraphicsContext::m_asyncCommandQueue;
std::atomic<int32_t> GraphicsContext::m_numPendingSubmissions { 0 };
std::atomic<uint64_t> GraphicsContext::m_frameCounter { 0 };
AverageTimeTracker GraphicsContext::frameTimes;
std::shared_ptr<Vk::DescriptorSetLayout> GraphicsContext::materialLayout;
std::shared_ptr<Vk::DescriptorSetLayout> GraphicsContext::voxelPaletteDescriptorSetLayout;
std::shared_ptr<Vk::DescriptorSetLayout> GraphicsContext::arrayDescriptorSetLayout;
std::shared_ptr<Vk::Pipeline> GraphicsContext::svoUpdatePipeline;
glm::vec4 GraphicsContext::color { 0.0f };

namespace {
constexpr uint32_t screenshotMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr int iconSize = 64;
constexpr uint64_t noTimeout = std::numeric_limits<uint64_t>::max();
// What follows a pass on the swapchain image in the same command buffer: the GUI pass, which loads
// what the clearing pass wrote, then the screenshot copy and the change to the presentation layout.
// Each must wait for the writes of the pass before it.
constexpr uint32_t guiFollowerStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
constexpr uint32_t guiFollowerAccess
    = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;

// The window icon as RGBA pixels; anything but a readable 64 x 64 image stops the program, since
// the window and the loading screen both need exactly that many pixels.
std::vector<uint8_t> loadIcon()
{
    const std::string path = formatString("$+/logo.png", envVars.assetsDir);
    const std::optional<Bitmap> icon = Bitmap::fromFile(path);
    if (!icon)
        crash(formatString("Failed to load the window icon `$+`!", path));
    if (icon->getSize() != glm::uvec2(iconSize, iconSize))
        crash(formatString("The window icon `$+` is $+ x $+ pixels; it must be $+ x $+!", path, icon->getSize().x,
            icon->getSize().y, iconSize, iconSize));
    const uint8_t* const first = icon->data();
    return std::vector<uint8_t>(first, first + iconSize * iconSize * 4);
}

void setWindowIcon(SDL_Window* window, std::vector<uint8_t>& pixels)
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(
        pixels.data(), iconSize, iconSize, 32, iconSize * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (!surface)
        return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// LeakSanitizer looks for leaks at exit, after the instance has unloaded the driver: memory that
// only Mesa's software driver's own globals still hold would then look leaked. Keeping that
// driver loaded keeps it reachable; other drivers are untouched.
void keepSoftwareDriverLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

bool isBlueFirst(VkFormat format) { return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM; }
} // namespace

double GraphicsContext::getAverageFrameTime() { return frameTimes.getAverage(); }

FrameSlotState GraphicsContext::slotState(bool fenceSignalled, uint32_t nowTicks, uint32_t submitTicks)
{
    if (fenceSignalled)
        return FrameSlotState::Ready;
    // Unsigned subtraction keeps the age right across the wrap of SDL's 32-bit tick counter.
    return nowTicks - submitTicks > freezeLimitMs ? FrameSlotState::Frozen : FrameSlotState::Busy;
}

AcquireOutcome GraphicsContext::acquireOutcome(int32_t result)
{
    switch (static_cast<VkResult>(result)) {
    case VK_SUCCESS:
    case VK_SUBOPTIMAL_KHR:
        return AcquireOutcome::Draw;
    case VK_ERROR_OUT_OF_DATE_KHR:
    case VK_ERROR_SURFACE_LOST_KHR:
        return AcquireOutcome::Rebuild;
    default:
        // NOT_READY, TIMEOUT and the rest: no image this time, the swapchain itself is fine.
        return AcquireOutcome::Skip;
    }
}

std::unique_ptr<GraphicsContext> GraphicsContext::create(ValidationLayers validation)
{
    std::vector<uint8_t> iconPixels = loadIcon();
    const std::string title = formatString("Quarrytide $+", Version::ofThisBuild);
    SDL_Window* const window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        initialWindowWidth, initialWindowHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
    if (!window) {
        // Running without a display is a fact of the machine, not a fault of the program.
        Log::error(formatString("Failed to create the window: $+", SDL_GetError()));
        return nullptr;
    }
    setWindowIcon(window, iconPixels);
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(window, validation, std::move(iconPixels)));
}

GraphicsContext::GraphicsContext(SDL_Window* window, ValidationLayers validation, std::vector<uint8_t> iconPixels)
    : m_window(window)
    , m_validationLayers(validation)
{
    instance = this;
    m_vkInstance = std::make_shared<Vk::Instance>(window, validation);
    m_surface = std::make_shared<Vk::Surface>(window, m_vkInstance);
    m_device = std::make_shared<Vk::Device>(m_vkInstance, m_surface);
    keepSoftwareDriverLoaded();
    Vk::ShaderModule::createAll(m_device);
    m_transferManager.init(m_device);
    createStaticLayouts();
    recreateSwapchain();
    m_commandPool = std::make_shared<Vk::CommandPool>(
        m_device, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, *m_device->getQueueFamilies().graphicsFamily);
    createFrames();
    Vk::Sampler::createAll(m_device);
    uploadBuiltInMaterials(iconPixels);
}

void GraphicsContext::createStaticLayouts()
{
    materialLayout = Vk::DescriptorSetLayout::Builder()
                         .addBinding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                         .addBinding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                         .addBinding(2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                         .addBinding(3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                         .addBinding(4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                         .addBinding(5, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT)
                         .build(m_device);
    voxelPaletteDescriptorSetLayout = Vk::DescriptorSetLayout::Builder()
                                          .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                                              VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT)
                                          .build(m_device);
    arrayDescriptorSetLayout
        = Vk::DescriptorSetLayout::Builder()
              .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                  VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT)
              .build(m_device);
    svoUpdatePipeline = Vk::Pipeline::ComputeBuilder()
                            .addDescriptorSetLayout(arrayDescriptorSetLayout)
                            .addDescriptorSetLayout(arrayDescriptorSetLayout)
                            .addPushConstantRange(0, 8, VK_SHADER_STAGE_COMPUTE_BIT)
                            .build(m_device, *Vk::ShaderModule::comp_svoUpdate);
}

void GraphicsContext::createFrames()
{
    for (FrameInFlight& frame : m_frames) {
        frame.commandBuffer
            = std::make_shared<Vk::CommandBuffer>(m_device, m_commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
        frame.imageAvailable = std::make_shared<Vk::Semaphore>(m_device);
        frame.inFlight = std::make_shared<Vk::Fence>(m_device, VK_FENCE_CREATE_SIGNALED_BIT);
        if (m_device->areTimerQueriesEnabled())
            frame.queryPool = std::make_unique<Vk::QueryPool>(m_device, 2);
    }
}

void GraphicsContext::uploadBuiltInMaterials(const std::vector<uint8_t>& iconPixels)
{
    static const uint8_t whitePixel[4] = { 255, 255, 255, 255 };
    Vk::CommandBuffer upload(m_device, m_commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    upload.reset(0);
    upload.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    Material& icon = Material::internalGameIcon;
    icon.clear();
    icon.setImage(iconSize, iconSize, iconPixels);
    recordMaterialUpload(m_device, upload, icon);
    Material& white = Material::white;
    white.clear();
    white.setImage(1, 1, whitePixel);
    recordMaterialUpload(m_device, upload, white);
    IndexedUnitCube::init(m_device, upload);
    upload.end();
    upload.submit(nullptr);
    m_device->waitIdle();
    finalizeMaterialUpload(icon);
    finalizeMaterialUpload(white);
    IndexedUnitCube::finalize();
}

GraphicsContext::~GraphicsContext()
{
    // Uploads still posted were recorded on this device: finish them now, so none is left for a
    // later context to submit.
    while (m_asyncCommandQueue.processNextCommand(*this))
        --m_numPendingSubmissions;
    m_device->waitIdle();
    releaseRenderAssets();
    IndexedUnitCube::release();
    // The built-in materials and the static layouts would otherwise keep this device until exit,
    // past the window they were made for.
    Material::internalGameIcon.gpuData.reset();
    Material::white.gpuData.reset();
    for (FrameInFlight& frame : m_frames)
        frame = {};
    m_cmdbuf.reset();
    m_framebuffer.reset();
    m_framebuffers.clear();
    m_renderFinished.clear();
    m_commandPool.reset();
    m_transferManager.release();
    m_guiPipeline.reset();
    m_clearRenderPass.reset();
    m_guiRenderPass.reset();
    m_swapchain.reset();
    svoUpdatePipeline.reset();
    arrayDescriptorSetLayout.reset();
    voxelPaletteDescriptorSetLayout.reset();
    materialLayout.reset();
    Vk::Sampler::destroyAll();
    Vk::ShaderModule::destroyAll();
    m_device.reset();
    m_surface.reset();
    m_vkInstance.reset();
    SDL_DestroyWindow(m_window);
    if (instance == this)
        instance = nullptr;
}

void GraphicsContext::recreateSwapchain()
{
    m_device->waitIdle();
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(m_window, &width, &height);
    if (width == 0 || height == 0) {
        m_swapchainDirty = true;
        return;
    }
    m_framebuffers.clear();
    m_renderFinished.clear();
    m_framebuffer.reset();
    m_swapchain.reset();
    m_guiRenderPass.reset();
    m_guiPipeline.reset();
    m_swapchain = std::make_shared<Vk::Swapchain>(m_device, m_surface, width, height);
    const VkFormat format = m_swapchain->getImageFormat();
    m_guiRenderPass = Vk::RenderPass::Builder()
                          .addColorAttachment(format, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
                          .addOutgoingDependency(guiFollowerStages, guiFollowerAccess)
                          .build(m_device);
    // Same dependencies as the GUI pass, since both use the same framebuffers.
    m_clearRenderPass = Vk::RenderPass::Builder()
                            .addColorAttachment(format, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                                VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
                            .addOutgoingDependency(guiFollowerStages, guiFollowerAccess)
                            .build(m_device);
    m_guiPipeline = Vk::Pipeline::GraphicsBuilder()
                        .addShaderStage(VK_SHADER_STAGE_VERTEX_BIT, *Vk::ShaderModule::vert_gui)
                        .addShaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, *Vk::ShaderModule::frag_gui)
                        .addDynamicState(VK_DYNAMIC_STATE_VIEWPORT)
                        .addDynamicState(VK_DYNAMIC_STATE_SCISSOR)
                        .addPushConstantRange(0, sizeof(GuiRectBlock), VK_SHADER_STAGE_VERTEX_BIT)
                        .addDescriptorSetLayout(materialLayout)
                        .addAlphaBlendedAttachment()
                        .setCullMode(VK_CULL_MODE_NONE)
                        .build(m_device, m_guiRenderPass);
    // The framebuffers take the swapchain's extent: a surface may dictate one other than the
    // drawable size, and the framebuffers must stay within their images.
    const VkExtent2D extent = m_swapchain->getExtent();
    for (VkImage image : m_swapchain->images()) {
        auto view = std::make_shared<Vk::ImageView>(m_device, image, format);
        m_framebuffers.push_back(std::make_shared<Vk::Framebuffer>(m_device, m_guiRenderPass,
            std::vector { std::move(view) }, static_cast<int>(extent.width), static_cast<int>(extent.height)));
        m_renderFinished.push_back(std::make_shared<Vk::Semaphore>(m_device));
    }
    ++m_swapchainBuilds;
}

bool GraphicsContext::drawFrame()
{
    if (m_swapchainDirty) {
        m_swapchainDirty = false;
        recreateSwapchain();
        if (m_swapchainDirty)
            return false;
    }
    const auto start = std::chrono::steady_clock::now();
    runPostedClosures();
    m_thisFrameIndex = m_currentFrame;
    FrameInFlight& frame = m_frames[m_thisFrameIndex];
    switch (slotState(frame.inFlight->wait(0), SDL_GetTicks(), frame.submitTicks)) {
    case FrameSlotState::Frozen:
        crash("GPU freeze detected: A single frame has been rendering for more than 10s!");
    case FrameSlotState::Busy:
        return false;
    case FrameSlotState::Ready:
        break;
    }
    if (frame.timestampsWritten)
        m_gpuTimeTracker.submitSample(frame.queryPool->getDeltaTimeMS(0, 1));
    if (frame.uploadFence) {
        // Submitted before the slot's frame, so it has long finished.
        frame.uploadFence->wait(noTimeout);
        frame.uploadFence.reset();
    }
    if (frame.screenshotBuffer)
        saveScreenshot(frame);
    frame.heldResources.clear();

    uint32_t imageIndex = 0;
    const VkResult acquired = vkAcquireNextImageKHR(
        m_device->inner(), m_swapchain->inner(), 0, frame.imageAvailable->inner(), VK_NULL_HANDLE, &imageIndex);
    switch (acquireOutcome(acquired)) {
    case AcquireOutcome::Rebuild:
        recreateSwapchain();
        return false;
    case AcquireOutcome::Skip:
        return false;
    case AcquireOutcome::Draw:
        break;
    }
    PerfHistory::frame.beginTimeline();
    m_transferManager.sync();
    m_currentFrame = (m_currentFrame + 1) % 2;
    ++m_frameCounter;
    frame.inFlight->reset();
    m_cmdbuf = frame.commandBuffer;
    m_framebuffer = m_framebuffers[imageIndex];
    m_imageIndex = imageIndex;

    m_cmdbuf->reset(0);
    m_cmdbuf->waitFor(*frame.imageAvailable, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    m_cmdbuf->signal(*m_renderFinished[imageIndex]);
    m_cmdbuf->begin(0);
    if (frame.queryPool) {
        m_cmdbuf->resetQueryPool(*frame.queryPool, 0, 2);
        m_cmdbuf->writeTimestamp(*frame.queryPool, 0);
    }
    m_guiPassEnded = false;
    {
        const std::shared_ptr<Display> display = Display::getCurrent();
        display->draw(*this);
    }
    // A display that drew nothing still has to leave the image ready to be presented.
    if (!m_guiPassEnded) {
        clearGui(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        beginGui();
        endGui();
    }
    if (m_screenshotRequested) {
        m_screenshotRequested = false;
        recordScreenshotCopy(frame, imageIndex);
    }
    m_cmdbuf->transitionImageLayout(
        m_swapchain->images()[imageIndex], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    if (frame.queryPool) {
        m_cmdbuf->writeTimestamp(*frame.queryPool, 1);
        frame.timestampsWritten = true;
    }
    m_cmdbuf->end();
    if (frame.uploadRecording) {
        frame.uploadRecording = false;
        frame.uploadBuffer->end();
        frame.uploadFence = std::make_shared<Vk::Fence>(m_device, 0);
        frame.uploadBuffer->submit(frame.uploadFence.get());
    }
    m_cmdbuf->submit(frame.inFlight.get());
    frame.submitTicks = SDL_GetTicks();

    VkPresentInfoKHR present {};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    const VkSemaphore waitSemaphore = m_renderFinished[imageIndex]->inner();
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &waitSemaphore;
    const VkSwapchainKHR swapchainHandle = m_swapchain->inner();
    present.swapchainCount = 1;
    present.pSwapchains = &swapchainHandle;
    present.pImageIndices = &imageIndex;
    // An out-of-date swapchain shows up at the next acquisition, which rebuilds it.
    vkQueuePresentKHR(m_device->getPresentQueue().inner(), &present);

    const std::chrono::duration<double, std::milli> frameTime = std::chrono::steady_clock::now() - start;
    frameTimes.submitSample(frameTime.count());
    return true;
}

void GraphicsContext::recordScreenshotCopy(FrameInFlight& frame, uint32_t imageIndex)
{
    const VkExtent2D extent = m_swapchain->getExtent();
    frame.screenshotWidth = extent.width;
    frame.screenshotHeight = extent.height;
    frame.screenshotSwapsRedAndBlue = isBlueFirst(m_swapchain->getImageFormat());
    frame.screenshotBuffer = std::make_shared<Vk::Buffer>(m_device, uint64_t { extent.width } * extent.height * 4,
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, screenshotMemory);
    m_cmdbuf->copyImageToBuffer(
        m_swapchain->images()[imageIndex], *frame.screenshotBuffer, extent.width, extent.height, 0);
}

void GraphicsContext::saveScreenshot(FrameInFlight& frame)
{
    const std::shared_ptr<Vk::Buffer> buffer = std::move(frame.screenshotBuffer);
    std::error_code ignored;
    std::filesystem::create_directories("screenshots", ignored);
    std::ostringstream id;
    id << UniqueID::generate();
    const std::string path = formatString("screenshots/screenshot-$+.png", id.str());
    const size_t byteCount = size_t { frame.screenshotWidth } * frame.screenshotHeight * 4;
    std::vector<uint8_t> pixels(byteCount);
    std::memcpy(pixels.data(), buffer->hostdata(), byteCount);
    for (size_t pixel = 0; pixel < byteCount; pixel += 4) {
        if (frame.screenshotSwapsRedAndBlue)
            std::swap(pixels[pixel], pixels[pixel + 2]);
        pixels[pixel + 3] = 255;
    }
    const int width = static_cast<int>(frame.screenshotWidth);
    if (!stbi_write_png(path.c_str(), width, static_cast<int>(frame.screenshotHeight), 4, pixels.data(), width * 4)) {
        Log::error(formatString("Failed to write the screenshot '$+'.", path));
        return;
    }
    Log::info(formatString("Screenshot saved to '$+'.", path));
}

void GraphicsContext::clearGui(glm::vec4 color)
{
    VkClearValue clear {};
    clear.color = { { color.r, color.g, color.b, color.a } };
    m_cmdbuf->beginRenderPass(
        *m_clearRenderPass, *m_framebuffer, m_swapchain->getExtent(), { clear }, VK_SUBPASS_CONTENTS_INLINE);
    m_cmdbuf->endRenderPass();
}

void GraphicsContext::beginGui()
{
    VkClearValue clear {};
    m_cmdbuf->beginRenderPass(
        *m_guiRenderPass, *m_framebuffer, m_swapchain->getExtent(), { clear }, VK_SUBPASS_CONTENTS_INLINE);
    m_cmdbuf->bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *m_guiPipeline);
    const glm::ivec2 virtualSize(getVirtualWidth(), getVirtualHeight());
    m_viewports.assign(1, VirtualViewport { { 0, 0 }, virtualSize, { 0, 0 }, virtualSize });
    applyViewport();
}

void GraphicsContext::VirtualViewport::clip(glm::ivec2 position, glm::ivec2 newSize)
{
    pos += position;
    size = glm::min(size - position, newSize);
    const glm::ivec2 topLeft = glm::max(clipPos, pos);
    const glm::ivec2 bottomRight = glm::min(clipPos + clipSize, pos + size);
    clipPos = topLeft;
    clipSize = glm::max(bottomRight - topLeft, glm::ivec2(0));
}

AppliedViewport GraphicsContext::VirtualViewport::applied() const
{
    if (size.x <= 0 || size.y <= 0 || pos.x + size.x <= 0 || pos.y + size.y <= 0)
        return {};
    AppliedViewport result;
    result.x = static_cast<float>(pos.x * 4);
    result.y = static_cast<float>(pos.y * 4);
    result.width = static_cast<float>(size.x * 4);
    result.height = static_cast<float>(size.y * 4);
    glm::ivec2 offset = clipPos * 4;
    glm::ivec2 extent = clipSize * 4;
    for (int axis = 0; axis < 2; ++axis) {
        if (offset[axis] < 0) {
            extent[axis] = std::max(0, extent[axis] + offset[axis]);
            offset[axis] = 0;
        }
    }
    result.scissorX = offset.x;
    result.scissorY = offset.y;
    result.scissorWidth = static_cast<uint32_t>(extent.x);
    result.scissorHeight = static_cast<uint32_t>(extent.y);
    return result;
}

void GraphicsContext::applyViewport()
{
    const AppliedViewport applied = m_viewports.back().applied();
    m_cmdbuf->setViewport(applied.x, applied.y, applied.width, applied.height, 0, 1);
    // The window may be larger than the swapchain's images (a surface can cap their extent);
    // drawing must stay inside them.
    const VkExtent2D extent = m_swapchain->getExtent();
    const auto limit = [](int32_t offset, uint32_t size, uint32_t bound) {
        return static_cast<uint32_t>(offset) >= bound ? 0u : std::min(size, bound - static_cast<uint32_t>(offset));
    };
    m_cmdbuf->setScissor(VkRect2D { { applied.scissorX, applied.scissorY },
        { limit(applied.scissorX, applied.scissorWidth, extent.width),
            limit(applied.scissorY, applied.scissorHeight, extent.height) } });
}

void GraphicsContext::pushViewport() { m_viewports.push_back(m_viewports.back()); }

void GraphicsContext::popViewport()
{
    if (m_viewports.size() < 2)
        crash("Sanity check failed: popViewport() with only the base viewport left");
    m_viewports.pop_back();
    applyViewport();
}

void GraphicsContext::clipViewport(glm::ivec2 position, glm::ivec2 size)
{
    m_viewports.back().clip(position, size);
    applyViewport();
}

glm::ivec2 GraphicsContext::getAbsPos(glm::ivec2 position) const { return position + m_viewports.back().pos; }

glm::mat4 GraphicsContext::makeRectMatrix(int x, int y, int width, int height) const
{
    const glm::vec2 size(m_viewports.back().size);
    glm::mat4 matrix(1.0f);
    matrix[0] = glm::vec4(2.0f * static_cast<float>(width) / size.x, 0, 0, 0);
    matrix[1] = glm::vec4(0, 2.0f * static_cast<float>(height) / size.y, 0, 0);
    matrix[2] = glm::vec4(0, 0, 1, 0);
    matrix[3]
        = glm::vec4(2.0f * static_cast<float>(x) / size.x - 1.0f, 2.0f * static_cast<float>(y) / size.y - 1.0f, 0, 1);
    return matrix;
}

void GraphicsContext::drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth,
    int sourceHeight, int x, int y, int width, int height)
{
    const glm::ivec2 size = m_viewports.back().size;
    if (size.x < 1 || size.y < 1)
        return;
    const MaterialGpu* gpu = findMaterialGpu(material);
    if (!gpu || !gpu->set || material.width() <= 0 || material.height() <= 0)
        return; // not uploaded: nothing to sample
    m_cmdbuf->bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, *m_guiPipeline, 0, *gpu->set);
    GuiRectBlock block;
    block.rectMatrix = makeRectMatrix(x, y, width, height);
    const glm::vec2 texels(static_cast<float>(material.width()), static_cast<float>(material.height()));
    block.textureTransform
        = glm::vec4(static_cast<float>(sourceWidth) / texels.x, static_cast<float>(sourceHeight) / texels.y,
            static_cast<float>(sourceX) / texels.x, static_cast<float>(sourceY) / texels.y);
    block.color = color;
    m_cmdbuf->pushConstants(*m_guiPipeline, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(block), &block);
    m_cmdbuf->draw(6, 1, 0, 0);
}

void GraphicsContext::drawMaterial(const Material& material, int x, int y)
{
    drawMaterial(material, 0, 0, material.width(), material.height(), x, y, material.width(), material.height());
}

void GraphicsContext::drawMaterial(const Material& material, int x, int y, int width, int height)
{
    drawMaterial(material, 0, 0, width, height, x, y, width, height);
}

void GraphicsContext::drawRect(int x, int y, int width, int height)
{
    drawMaterial(Material::white, 0, 0, width, height, x, y, width, height);
}

void GraphicsContext::drawText(const Font& font, int x, int y, const std::string& text, bool masked)
{
    layoutText(
        font, text, masked,
        [&](const Font::Glyph& glyph, int pen, int line) {
            drawMaterial(font.sheet, glyph.x, glyph.y, glyph.width, font.glyphHeight, x + pen, y + line, glyph.width,
                font.glyphHeight);
        },
        [](glm::vec3 rgb) { color = glm::vec4(rgb, color.a); });
}

glm::ivec2 GraphicsContext::measureText(const Font& font, const std::string& text, bool masked)
{
    return layoutText(font, text, masked, nullptr, nullptr);
}

std::string GraphicsContext::colorstr(glm::vec4 colour) { return quarrytide::colorstr(colour); }

Vk::CommandBuffer& GraphicsContext::frameUploadBuffer()
{
    FrameInFlight& frame = m_frames[m_thisFrameIndex];
    if (!frame.uploadBuffer)
        frame.uploadBuffer
            = std::make_shared<Vk::CommandBuffer>(m_device, m_commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    if (!frame.uploadRecording) {
        frame.uploadBuffer->reset(0);
        frame.uploadBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
        frame.uploadRecording = true;
    }
    return *frame.uploadBuffer;
}

std::shared_ptr<Material> GraphicsContext::createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels)
{
    auto material = std::make_shared<Material>();
    material->setImage(
        size.x, size.y, std::span<const uint8_t>(rgbaPixels, static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4));
    recordMaterialUpload(m_device, frameUploadBuffer(), *material);
    // The frame's commands use the textures even if the caller drops the material at once.
    holdResource(material->gpuData);
    return material;
}

void GraphicsContext::endGui()
{
    m_cmdbuf->endRenderPass();
    m_guiPassEnded = true;
}

std::shared_ptr<Vk::CommandBuffer> GraphicsContext::createAsyncCommandBuffer() const
{
    auto pool = std::make_shared<Vk::CommandPool>(m_device,
        VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        *m_device->getQueueFamilies().graphicsFamily);
    return std::make_shared<Vk::CommandBuffer>(m_device, std::move(pool), VK_COMMAND_BUFFER_LEVEL_PRIMARY);
}

void GraphicsContext::holdResource(std::shared_ptr<void> resource)
{
    m_frames[m_thisFrameIndex].heldResources.push_back(std::move(resource));
}

uint64_t GraphicsContext::getTotalVramUsage() const
{
    uint64_t total = 0;
    for (const Vk::HeapBudget& heap : m_device->getAllocator().getHeapBudgets())
        total += heap.allocationBytes;
    return total;
}

void GraphicsContext::onNextFrame(std::function<void(GraphicsContext&)> closure)
{
    ++m_numPendingSubmissions;
    m_asyncCommandQueue.add(std::move(closure));
}

void GraphicsContext::runPostedClosures()
{
    // Each closure may wait for an upload, so a long queue is worked off faster without letting
    // one frame stall on all of it.
    const int32_t pending = m_numPendingSubmissions.load();
    const int budget = pending <= 20 ? 1 : pending <= 100 ? 2 : pending <= 200 ? 4 : 8;
    for (int run = 0; run < budget; ++run) {
        if (!m_asyncCommandQueue.processNextCommand(*this))
            return;
        --m_numPendingSubmissions;
    }
}

void GraphicsContext::requestScreenshot() { m_screenshotRequested = true; }

void GraphicsContext::centerMouse() { SDL_WarpMouseInWindow(m_window, m_windowWidth / 2, m_windowHeight / 2); }

void GraphicsContext::onResized()
{
    SDL_GetWindowSize(m_window, &m_windowWidth, &m_windowHeight);
    m_swapchainDirty = true;
}

void GraphicsContext::toggleFullscreen()
{
    m_fullscreen = !m_fullscreen;
    if (m_fullscreen) {
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_GetWindowSize(m_window, &m_windowWidth, &m_windowHeight);
    } else {
        SDL_SetWindowFullscreen(m_window, 0);
        m_windowWidth = 1000;
        m_windowHeight = 800;
        SDL_SetWindowSize(m_window, m_windowWidth, m_windowHeight);
    }
    m_swapchainDirty = true;
}

}  // namespace quarrytide
