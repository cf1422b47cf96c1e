#include "render/FrameLoop.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/PerfHistory.h"
#include "foundation/PngWriter.h"
#include "foundation/UniqueID.h"
#include "render/GraphicsContext.h"
#include "render/GuiPass.h"
#include "render/MaterialGpu.h"
#include "render/PresentThread.h"
#include "render/SdlVulkanFunctions.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "render/VkRecord.h"

namespace quarrytide {

std::atomic<uint64_t> FrameLoop::m_frameCounter { 0 };
AverageTimeTracker FrameLoop::frameTimes;

namespace {
constexpr uint32_t hostReadableMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr uint64_t noTimeout = std::numeric_limits<uint64_t>::max();
// The queries of a frame's timestamps.
constexpr uint32_t frameStartQuery = 0;
constexpr uint32_t guiStartQuery = 1;
constexpr uint32_t frameEndQuery = 2;
constexpr uint32_t timestampCount = 3;
// What follows a pass on the swapchain image in the same command buffer: the GUI pass, which loads
// what the clearing pass wrote, then the screenshot copy and the change to the presentation layout.
// Each must wait for the writes of the pass before it.
constexpr uint32_t guiFollowerStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
constexpr uint32_t guiFollowerAccess
    = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;

} // namespace

const uint32_t FrameLoop::swapchainPassFollowerStages = guiFollowerStages;
const uint32_t FrameLoop::swapchainPassFollowerAccess = guiFollowerAccess;

namespace {

bool isBlueFirst(VkFormat format) { return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM; }
} // namespace

FrameSlotState FrameLoop::slotState(
    bool fenceSignalled, bool presentationPending, uint32_t nowTicks, uint32_t submitTicks, FreezeLimit limit)
{
    if (fenceSignalled)
        return presentationPending ? FrameSlotState::Busy : FrameSlotState::Ready;
    if (limit == FreezeLimit::Waived)
        return FrameSlotState::Busy;
    // Unsigned subtraction keeps the age right across the wrap of SDL's 32-bit tick counter.
    return nowTicks - submitTicks > freezeLimitMs ? FrameSlotState::Frozen : FrameSlotState::Busy;
}

FreezeLimit FrameLoop::freezeLimitFor(const Vk::Device& device)
{
    return device.isSoftware() ? FreezeLimit::Waived : FreezeLimit::Applies;
}

AcquireOutcome FrameLoop::acquireOutcome(int32_t result)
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

double FrameLoop::getAverageFrameTime() { return frameTimes.getAverage(); }

class FrameLoop::LargeReleases {
public:
    LargeReleases()
        : m_thread([this] { run(); })
    {
    }
    // Lets go of every batch handed over first.
    ~LargeReleases()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_handedOver.notify_one();
        m_thread.join();
    }
    void release(std::vector<std::shared_ptr<void>> batch)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_batches.push_back(std::move(batch));
        }
        m_handedOver.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_handedOver.wait(lock, [this] { return !m_batches.empty() || m_stopping; });
            if (m_batches.empty())
                return;
            std::vector<std::shared_ptr<void>> batch = std::move(m_batches.front());
            m_batches.pop_front();
            lock.unlock();
            batch.clear();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_handedOver;
    std::deque<std::vector<std::shared_ptr<void>>> m_batches;
    bool m_stopping = false;
    std::thread m_thread;
};

FrameLoop::FrameLoop(GraphicsContext& context)
    : m_context(context)
    , m_windowChanges(context.getWindowChanges())
    , m_presentThread(std::make_unique<PresentThread>(context.getDevice()))
    , m_largeReleases(std::make_unique<LargeReleases>())
    , m_freezeLimit(freezeLimitFor(*context.getDevice()))
    , m_presentOrder(presentOrderFor(*context.getDevice()))
{
    const std::shared_ptr<Vk::Device>& device = m_context.getDevice();
    m_commandPool = std::make_shared<Vk::CommandPool>(
        device, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, *device->getQueueFamilies().graphicsFamily);
    recreateSwapchain();
    createFrames();
}

FrameLoop::~FrameLoop()
{
    m_lifetime.reset();
    m_presentThread.reset();
    m_context.getDevice()->waitIdle();
    m_painter.reset();
    for (FrameInFlight& frame : m_frames)
        frame = {};
    m_largeReleases.reset();
    m_cmdbuf.reset();
    m_framebuffer.reset();
    m_framebuffers.clear();
    m_renderFinished.clear();
    m_commandPool.reset();
    m_guiPipeline.reset();
    m_clearRenderPass.reset();
    m_guiRenderPass.reset();
    m_swapchain.reset();
}

void FrameLoop::createFrames()
{
    const std::shared_ptr<Vk::Device>& device = m_context.getDevice();
    for (FrameInFlight& frame : m_frames) {
        frame.commandBuffer
            = std::make_shared<Vk::CommandBuffer>(device, m_commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
        frame.imageAvailable = std::make_shared<Vk::Semaphore>(device);
        frame.inFlight = std::make_shared<Vk::Fence>(device, VK_FENCE_CREATE_SIGNALED_BIT);
        if (device->areTimerQueriesEnabled()) {
            frame.queryPool = std::make_unique<Vk::QueryPool>(device, timestampCount);
            frame.timestamps = std::make_shared<Vk::Buffer>(
                device, timestampCount * sizeof(uint64_t), VK_BUFFER_USAGE_TRANSFER_DST_BIT, hostReadableMemory);
        }
    }
}

void FrameLoop::recreateSwapchain()
{
    const std::shared_ptr<Vk::Device>& device = m_context.getDevice();
    m_presentThread->finish();
    device->waitIdle();
    dropImageAcquiredAhead();
    m_windowChanges = m_context.getWindowChanges();
    int width = 0;
    int height = 0;
    sdl::SDL_Vulkan_GetDrawableSize(m_context.getWindow(), &width, &height);
    // A minimised window, or one of no size, keeps the swapchain it had (and what draws into it
    // keeps its objects) until it is back: a surface may then give images of no size, which no
    // swapchain can have.
    const VkExtent2D surfaceExtent = device->getSwapchainSupportDetails().capabilities.currentExtent;
    if (width == 0 || height == 0 || m_context.isMinimised() || surfaceExtent.width == 0 || surfaceExtent.height == 0) {
        m_swapchainDirty = true;
        return;
    }
    m_framebuffers.clear();
    m_renderFinished.clear();
    m_framebuffer.reset();
    const VkFormat formerFormat = m_swapchain ? m_swapchain->getImageFormat() : VK_FORMAT_UNDEFINED;
    m_swapchain.reset();
    m_swapchain = std::make_shared<Vk::Swapchain>(device, m_context.getSurface(), width, height);
    const VkFormat format = m_swapchain->getImageFormat();
    // The passes and the interface's pipeline depend on the format alone: kept over a new size, the
    // pipeline keeps the code a software driver compiled for it at its first draw, which a new one
    // would compile again in the first frame after every resize.
    if (format != formerFormat || !m_guiPipeline) {
        m_guiPipeline.reset();
        m_guiRenderPass = makeGuiRenderPass(device, format);
        // Same dependencies as the GUI pass, since both use the same framebuffers.
        m_clearRenderPass = Vk::RenderPass::Builder()
                                .addColorAttachment(format, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                                    VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
                                .addOutgoingDependency(guiFollowerStages, guiFollowerAccess)
                                .build(device);
        m_guiPipeline = makeGuiPipeline(m_context, m_guiRenderPass);
    }
    // The framebuffers take the swapchain's extent: a surface may dictate one other than the
    // drawable size, and the framebuffers must stay within their images.
    const VkExtent2D extent = m_swapchain->getExtent();
    for (VkImage image : m_swapchain->images()) {
        auto view = std::make_shared<Vk::ImageView>(device, image, format);
        m_framebuffers.push_back(std::make_shared<Vk::Framebuffer>(device, m_guiRenderPass,
            std::vector { std::move(view) }, static_cast<int>(extent.width), static_cast<int>(extent.height)));
        m_renderFinished.push_back(std::make_shared<Vk::Semaphore>(device));
    }
    m_swapchainDirty = false;
    ++m_swapchainBuilds;
}

bool FrameLoop::beginFrame()
{
    if (m_recording)
        crash("Sanity check failed: beginFrame() while a frame is being recorded");
    if (m_context.isMinimised())
        return false;
    if (m_swapchainDirty || m_windowChanges != m_context.getWindowChanges()) {
        recreateSwapchain();
        if (m_swapchainDirty)
            return false;
        m_lastPictureDue = true;
    }
    m_frameStart = std::chrono::steady_clock::now();
    m_context.runPostedClosures();
    m_thisFrameIndex = m_currentFrame;
    FrameInFlight& frame = m_frames[m_thisFrameIndex];
    const bool presentationPending = !presentationsAllowFrameIn(frame);
    switch (slotState(
        frame.inFlight->wait(0), presentationPending, sdl::SDL_GetTicks(), frame.submitTicks, m_freezeLimit)) {
    case FrameSlotState::Frozen:
        crash(freezeMessage);
    case FrameSlotState::Busy:
        return false;
    case FrameSlotState::Ready:
        break;
    }
    // The slot's fence has passed, so the timestamps its frame copied are in host memory.
    if (frame.timestampsCopied) {
        sampleTimestamps(frame);
        frame.timestampsCopied = false;
    }
    if (frame.uploadFence) {
        // Submitted before the slot's frame, so it has long finished.
        frame.uploadFence->wait(noTimeout);
        frame.uploadFence.reset();
    }
    releaseDrawnFrame(frame);

    uint32_t imageIndex = 0;
    if (m_imageAcquiredAhead) {
        imageIndex = *m_imageAcquiredAhead;
        m_imageAcquiredAhead.reset();
    } else {
        const std::shared_ptr<Vk::Device>& device = m_context.getDevice();
        std::unique_lock queue(device->queueMutex());
        const VkResult acquired = vkAcquireNextImageKHR(
            device->inner(), m_swapchain->inner(), 0, frame.imageAvailable->inner(), VK_NULL_HANDLE, &imageIndex);
        queue.unlock();
        switch (acquireOutcome(acquired)) {
        case AcquireOutcome::Rebuild:
            recreateSwapchain();
            return false;
        case AcquireOutcome::Skip:
            return false;
        case AcquireOutcome::Draw:
            break;
        }
    }
    PerfHistory::frame.beginTimeline();
    m_context.transfers().sync();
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
    if (frame.queryPool && frame.timestampsWritten) {
        // The slot's last frame is drawn (its fence has passed): the copy finds every query
        // written and does not wait.
        vkCmdCopyQueryPoolResults(m_cmdbuf->inner(), frame.queryPool->inner(), 0, timestampCount,
            frame.timestamps->inner(), 0, sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        const VkMemoryBarrier toHost { VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_ACCESS_HOST_READ_BIT };
        vkCmdPipelineBarrier(m_cmdbuf->inner(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
            &toHost, 0, nullptr, 0, nullptr);
        frame.timestampsCopied = true;
        frame.copiedFrameNumber = frame.frameNumber;
        frame.copiedGuiTimestamp = frame.guiTimestampWritten;
    }
    frame.frameNumber = m_frameCounter;
    frame.timestampsWritten = false;
    frame.guiTimestampWritten = false;
    if (frame.queryPool) {
        m_cmdbuf->resetQueryPool(*frame.queryPool, 0, timestampCount);
        m_cmdbuf->writeTimestamp(*frame.queryPool, frameStartQuery);
    }
    m_guiPassEnded = false;
    m_recording = true;
    return true;
}

void FrameLoop::endFrame()
{
    if (!m_recording)
        crash("Sanity check failed: endFrame() without a frame begun");
    if (m_painter)
        crash("Sanity check failed: endFrame() inside the GUI pass");
    m_recording = false;
    FrameInFlight& frame = m_frames[m_thisFrameIndex];
    // A frame that drew nothing still has to leave the image ready to be presented.
    if (!m_guiPassEnded) {
        clearGui(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        beginGui();
        endGui();
    }
    if (m_screenshotRequested) {
        m_screenshotRequested = false;
        recordScreenshotCopy(frame);
    }
    if (!m_drawingLastPicture)
        recordLastPictureCopy();
    m_drawingLastPicture = false;
    // The last picture is for the one frame that follows a change: where none was kept yet, the
    // screen drew this frame itself, and a request left standing would put the picture in the
    // place of a later frame that no change preceded.
    m_lastPictureDue = false;
    m_cmdbuf->transitionImageLayout(
        m_swapchain->images()[m_imageIndex], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    if (frame.queryPool) {
        // A waiting copy of a query never written would never end. Every frame has a GUI pass,
        // so this is only a guard.
        if (!frame.guiTimestampWritten)
            m_cmdbuf->writeTimestamp(*frame.queryPool, guiStartQuery);
        m_cmdbuf->writeTimestamp(*frame.queryPool, frameEndQuery);
        frame.timestampsWritten = true;
    }
    m_cmdbuf->end();
    if (frame.uploadRecording) {
        frame.uploadRecording = false;
        frame.uploadBuffer->end();
        frame.uploadFence = std::make_shared<Vk::Fence>(m_context.getDevice(), 0);
        frame.uploadBuffer->submit(frame.uploadFence.get());
    }
    m_cmdbuf->submit(frame.inFlight.get());
    frame.submitTicks = sdl::SDL_GetTicks();
    acquireAhead();
    frame.presentTicket = m_presentThread->present({ m_swapchain->inner(), m_imageIndex,
        m_renderFinished[m_imageIndex]->inner(), frame.inFlight->inner(), frame.frameNumber });
    m_lastPresentTicket = frame.presentTicket;

    const std::chrono::duration<double, std::milli> frameTime = std::chrono::steady_clock::now() - m_frameStart;
    frameTimes.submitSample(frameTime.count());
}

bool FrameLoop::isPresented(uint64_t frameNumber) const
{
    return m_presentThread->getLastPresentedFrame() >= frameNumber;
}

bool FrameLoop::isFrameDone(uint64_t frameNumber) const
{
    // A slot's earlier frames were drawn before it was used again, so only each slot's last one
    // can still be on the device.
    for (const FrameInFlight& frame : m_frames)
        if (frame.frameNumber != 0 && frame.frameNumber <= frameNumber && !frame.inFlight->wait(0))
            return false;
    return true;
}

bool FrameLoop::isNextSlotFree() const
{
    const FrameInFlight& next = m_frames[m_currentFrame];
    return next.inFlight->wait(0) && presentationsAllowFrameIn(next);
}

void FrameLoop::waitForNextSlot(std::chrono::nanoseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (!isNextSlotFree()) {
        // The slot is free once its frame's presentation is done (the present thread waits for
        // the frame's fence first), and, one at a time, once the last frame's is.
        const uint64_t ticket
            = m_presentOrder == PresentOrder::OneAtATime ? m_lastPresentTicket : m_frames[m_currentFrame].presentTicket;
        // A presentation given up on a lost device leaves the fence unpassed: the rest of the
        // bound is slept then, as for any other slot that stays busy.
        if (m_presentThread->waitUntilDone(ticket, deadline) && isNextSlotFree())
            return;
    }
    std::this_thread::sleep_until(deadline);
}

bool FrameLoop::isFrameDue() const
{
    return m_screenshotRequested || m_lastPictureDue || m_swapchainDirty
        || m_windowChanges != m_context.getWindowChanges();
}

bool FrameLoop::doesPresentingWait() const
{
    const VkPresentModeKHR mode = m_swapchain->getPresentMode();
    return mode == VK_PRESENT_MODE_FIFO_KHR || mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
}

void FrameLoop::settleWithoutFrame()
{
    if (m_recording)
        crash("Sanity check failed: settleWithoutFrame() while a frame is being recorded");
    m_context.runPostedClosures();
    for (FrameInFlight& frame : m_frames) {
        if (frame.inFlight->wait(0) && m_presentThread->isDone(frame.presentTicket))
            releaseDrawnFrame(frame);
    }
}

void FrameLoop::releaseDrawnFrame(FrameInFlight& frame)
{
    if (frame.screenshotBuffer)
        saveScreenshot(frame);
    frame.heldResources.clear();
    if (!frame.heldLargeResources.empty())
        m_largeReleases->release(std::move(frame.heldLargeResources));
    frame.heldLargeResources.clear();
}

bool FrameLoop::presentationsAllowFrameIn(const FrameInFlight& frame) const
{
    if (!m_presentThread->isDone(frame.presentTicket))
        return false;
    return m_presentOrder == PresentOrder::Overlapped || m_presentThread->isDone(m_lastPresentTicket);
}

PresentOrder FrameLoop::presentOrderFor(const Vk::Device& device)
{
    return device.isSoftware() ? PresentOrder::OneAtATime : PresentOrder::Overlapped;
}

void FrameLoop::sampleTimestamps(const FrameInFlight& frame)
{
    uint64_t written[timestampCount];
    std::memcpy(written, frame.timestamps->hostdata(), sizeof(written));
    const Vk::Device& device = *m_context.getDevice();
    m_gpuTimeTracker.submitSample(device.timestampSpanMs(written[frameStartQuery], written[frameEndQuery]));
    if (frame.copiedGuiTimestamp)
        m_guiGpuTimeTracker.submitSample(device.timestampSpanMs(written[guiStartQuery], written[frameEndQuery]));
    // Slots are sampled in the order of their frames; a frame skipped in between leaves no gap.
    if (m_lastSampledFrame != 0 && frame.copiedFrameNumber == m_lastSampledFrame + 1
        && written[frameStartQuery] >= m_lastSampledEnd)
        m_gpuIdleTracker.submitSample(device.timestampSpanMs(m_lastSampledEnd, written[frameStartQuery]));
    m_lastSampledEnd = written[frameEndQuery];
    m_lastSampledFrame = frame.copiedFrameNumber;
}

void FrameLoop::acquireAhead()
{
    // A window that changed rebuilds the swapchain at the next frame, which drops the image.
    if (m_windowChanges != m_context.getWindowChanges())
        return;
    const std::shared_ptr<Vk::Device>& device = m_context.getDevice();
    uint32_t imageIndex = 0;
    const std::lock_guard queue(device->queueMutex());
    const VkResult acquired = vkAcquireNextImageKHR(device->inner(), m_swapchain->inner(), 0,
        m_frames[m_currentFrame].imageAvailable->inner(), VK_NULL_HANDLE, &imageIndex);
    // Anything but an image is left to the next frame's own acquisition, which handles it.
    if (acquireOutcome(acquired) == AcquireOutcome::Draw)
        m_imageAcquiredAhead = imageIndex;
}

void FrameLoop::dropImageAcquiredAhead()
{
    if (!m_imageAcquiredAhead)
        return;
    m_imageAcquiredAhead.reset();
    // No wait will take the semaphore's signal, so it could never be given to an acquisition
    // again: a new one takes its place.
    m_frames[m_currentFrame].imageAvailable = std::make_shared<Vk::Semaphore>(m_context.getDevice());
}

void FrameLoop::recordScreenshotCopy(FrameInFlight& frame)
{
    const VkExtent2D extent = m_swapchain->getExtent();
    frame.screenshotWidth = extent.width;
    frame.screenshotHeight = extent.height;
    frame.screenshotSwapsRedAndBlue = isBlueFirst(m_swapchain->getImageFormat());
    frame.screenshotBuffer
        = std::make_shared<Vk::Buffer>(m_context.getDevice(), uint64_t { extent.width } * extent.height * 4,
            VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, hostReadableMemory);
    // The GUI pass's outgoing dependency makes its writes visible to this copy.
    m_cmdbuf->copyImageToBuffer(
        m_swapchain->images()[m_imageIndex], *frame.screenshotBuffer, extent.width, extent.height, 0);
}

void FrameLoop::recordLastPictureCopy()
{
    const std::shared_ptr<Vk::Device>& device = m_context.getDevice();
    const VkExtent2D extent = m_swapchain->getExtent();
    const VkFormat format = m_swapchain->getImageFormat();
    const int32_t width = static_cast<int32_t>(std::max(1u, extent.width / lastPictureDivisor));
    const int32_t height = static_cast<int32_t>(std::max(1u, extent.height / lastPictureDivisor));
    VkImageLayout oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (!m_lastPicture || m_lastPicture->width() != width || m_lastPicture->height() != height
        || m_lastPictureImage->getFormat() != format) {
        VkFormatProperties properties {};
        vkGetPhysicalDeviceFormatProperties(device->getPhysicalDevice(), format, &properties);
        constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT
            | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
        // The picture read or written by the frames still on the device goes with their slots.
        if (m_lastPicture) {
            holdResource(std::move(m_lastPicture));
            holdResource(std::move(m_lastPictureImage));
        }
        m_lastPicture.reset();
        m_lastPictureImage.reset();
        if ((properties.optimalTilingFeatures & needed) != needed)
            return;
        m_lastPictureImage = std::make_shared<Vk::Image>(device, VK_IMAGE_TYPE_2D, width, height, format,
            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        m_lastPicture = makeRenderTargetMaterial(m_context, m_lastPictureImage,
            std::make_shared<Vk::ImageView>(
                device, m_lastPictureImage, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT),
            width, height);
        oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    // After the frames that drew the picture read it (and the copy of the frame before wrote it).
    m_cmdbuf->barrier(*m_lastPictureImage, oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_ACCESS_TRANSFER_WRITE_BIT);
    VkImageBlit blit {};
    blit.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    blit.srcOffsets[1] = { static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height), 1 };
    blit.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    blit.dstOffsets[1] = { width, height, 1 };
    // The GUI pass's outgoing dependency makes its writes visible to this copy.
    vkCmdBlitImage(m_cmdbuf->inner(), m_swapchain->images()[m_imageIndex], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        m_lastPictureImage->inner(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    m_cmdbuf->barrier(*m_lastPictureImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    // The frames after this one read or write it again: this one holds it until its slot comes
    // round, in case the next copy replaces it.
    holdResource(m_lastPicture);
}

void FrameLoop::drawLastPicture()
{
    m_lastPictureDue = false;
    m_drawingLastPicture = true;
    clearGui(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    GuiPainter& painter = beginGui();
    painter.setScale(1);
    const Material& picture = *m_lastPicture;
    painter.drawMaterial(picture, 0, 0, picture.width(), picture.height(), 0, 0, painter.getVirtualWidth(),
        painter.getVirtualHeight(), IGuiPainter::opaqueWhite);
    endGui();
}

void FrameLoop::saveScreenshot(FrameInFlight& frame)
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
    if (!writePng(path, pixels.data(), frame.screenshotWidth, frame.screenshotHeight)) {
        Log::error(formatString("Failed to write the screenshot '$+'.", path));
        return;
    }
    Log::info(formatString("Screenshot saved to '$+'.", path));
}

void FrameLoop::clearGui(glm::vec4 colour)
{
    VkClearValue clear {};
    clear.color = { { colour.r, colour.g, colour.b, colour.a } };
    m_cmdbuf->beginRenderPass(
        *m_clearRenderPass, *m_framebuffer, m_swapchain->getExtent(), { clear }, VK_SUBPASS_CONTENTS_INLINE);
    m_cmdbuf->endRenderPass();
}

GuiPainter& FrameLoop::beginGui()
{
    if (m_painter)
        crash("Sanity check failed: beginGui() while the GUI pass is open");
    VkClearValue clear {};
    const VkExtent2D extent = m_swapchain->getExtent();
    FrameInFlight& frame = m_frames[m_thisFrameIndex];
    if (frame.queryPool && !frame.guiTimestampWritten) {
        m_cmdbuf->writeTimestamp(*frame.queryPool, guiStartQuery);
        frame.guiTimestampWritten = true;
    }
    m_cmdbuf->beginRenderPass(*m_guiRenderPass, *m_framebuffer, extent, { clear }, VK_SUBPASS_CONTENTS_INLINE);
    // The interface is laid out for the images it draws into, the window as the window system has
    // it: SDL's size may run ahead of that (full screen asked of an X server without a window
    // manager leaves the window as it was), and a layout for it drew past the images' edges.
    const glm::ivec2 windowPixels { static_cast<int>(extent.width), static_cast<int>(extent.height) };
    GuiPainter& painter
        = m_painter.emplace(*m_cmdbuf, *m_guiPipeline, windowPixels, glm::uvec2(extent.width, extent.height));
    painter.setFrame(this);
    return painter;
}

void FrameLoop::endGui()
{
    if (!m_painter)
        crash("Sanity check failed: endGui() without beginGui()");
    if (m_painter->getSaveDepth() != 0)
        crash("Sanity check failed: endGui() with a painter state still saved");
    m_painter.reset();
    m_cmdbuf->endRenderPass();
    m_guiPassEnded = true;
}

Vk::CommandBuffer& FrameLoop::frameUploadBuffer()
{
    FrameInFlight& frame = m_frames[m_thisFrameIndex];
    if (!frame.uploadBuffer)
        frame.uploadBuffer = std::make_shared<Vk::CommandBuffer>(
            m_context.getDevice(), m_commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    if (!frame.uploadRecording) {
        frame.uploadBuffer->reset(0);
        frame.uploadBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
        frame.uploadRecording = true;
    }
    return *frame.uploadBuffer;
}

std::shared_ptr<Material> FrameLoop::createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels)
{
    auto material = std::make_shared<Material>();
    material->setImage(size.x, size.y,
        std::span<const uint8_t>(rgbaPixels, static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4));
    recordMaterialUpload(m_context, frameUploadBuffer(), *material);
    // The frame's commands use the textures even if the caller drops the material at once.
    holdResource(material->gpuData);
    return material;
}

void FrameLoop::waitWithinFreezeLimit(const Vk::Fence& fence, uint32_t limitMs)
{
    if (!fence.wait(uint64_t(limitMs) * 1'000'000))
        crash(freezeMessage);
}

void FrameLoop::holdResource(std::shared_ptr<void> resource)
{
    m_frames[m_thisFrameIndex].heldResources.push_back(std::move(resource));
}

void FrameLoop::holdLargeResource(std::shared_ptr<void> resource)
{
    m_frames[m_thisFrameIndex].heldLargeResources.push_back(std::move(resource));
}

} // namespace quarrytide
