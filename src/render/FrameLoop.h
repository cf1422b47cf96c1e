#pragma once
// The frames of a graphics context: the swapchain with its framebuffers and GUI passes, two frame
// slots in flight, the acquisition and presentation of images, the release of what a frame used
// once its slot has come round again, and screenshots. The caller drives a frame: beginFrame,
// then whatever draws records into it (ending with the GUI pass, whose painter it hands out),
// then endFrame. It never calls a screen. Created over a live context and destroyed before it;
// main thread only, but for the presentations, which a thread of its own makes (see
// PresentThread.h): endFrame submits the frame, acquires the image of the next one and hands the
// presentation over, so the next frame is recorded while the device draws this one. Vulkan types
// stay behind forward declarations.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/AverageTimeTracker.h"
#include "render/GuiPainter.h"

namespace quarrytide {

class GraphicsContext;
class Material;
class PresentThread;

namespace Vk {
class Buffer;
class CommandBuffer;
class CommandPool;
class Device;
class Fence;
class Framebuffer;
class Image;
class Pipeline;
class QueryPool;
class RenderPass;
class Semaphore;
class Swapchain;
}

// What a frame does with its slot, from the slot fence's state, its last presentation and the SDL
// ticks.
enum class FrameSlotState { Ready, Busy, Frozen };
// Whether a fence that has not passed within the freeze limit means that the device has stopped.
// A software device compiles a shader's code at its first draw, inside the frame: on a loaded host
// that alone takes longer than the limit, so for such a device a long wait is no sign of a stop.
enum class FreezeLimit { Applies, Waived };
// Whether a frame may be handed to the device while the one before it waits to be presented. A
// software device makes a presentation on the host once all the work queued before it has run: a
// frame submitted ahead of the last one's presentation holds that presentation back until it too
// is drawn, so the frames would be shown in pairs, each pair after two frames' drawing time. There
// the next frame begins once the last one is presented (OneAtATime); a GPU overlaps them.
enum class PresentOrder { Overlapped, OneAtATime };
// What a frame does after asking for a swapchain image.
enum class AcquireOutcome { Draw, Skip, Rebuild };

class FrameLoop {
public:
    explicit FrameLoop(GraphicsContext& context);
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // A slot whose fence has not passed within this many milliseconds of its submission means
    // the GPU has stopped.
    static constexpr uint32_t freezeLimitMs = 10000;
    // The outgoing dependency of every pass over the swapchain framebuffers: render passes used
    // with one framebuffer must have identical dependencies to be compatible.
    static const uint32_t swapchainPassFollowerStages;
    static const uint32_t swapchainPassFollowerAccess;
    static constexpr const char* freezeMessage
        = "GPU freeze detected: A single frame has been rendering for more than 10s!";
    // Blocks until an upload's fence has signalled. A fence still unsignalled after limitMs
    // means the GPU has stopped (a lost device signals nothing), which ends the program with the
    // freeze message instead of hanging.
    static void waitWithinFreezeLimit(const Vk::Fence& fence, uint32_t limitMs = freezeLimitMs);
    // Ready once the fence has passed and the presentation of the slot's last frame is done (the
    // present thread waits on that fence); Frozen when the limit applies and the fence has not
    // passed within freezeLimitMs of the submission; Busy otherwise.
    static FrameSlotState slotState(
        bool fenceSignalled, bool presentationPending, uint32_t nowTicks, uint32_t submitTicks, FreezeLimit limit);
    static FreezeLimit freezeLimitFor(const Vk::Device& device);
    static PresentOrder presentOrderFor(const Vk::Device& device);
    PresentOrder getPresentOrder() const { return m_presentOrder; }
    // The result code of vkAcquireNextImageKHR, as a plain integer.
    static AcquireOutcome acquireOutcome(int32_t result);

    // Runs the closures the context has waiting, then takes the next slot and swapchain image and
    // starts recording; false when this pass draws no frame (slot busy, no image, swapchain
    // rebuilt or window minimised), in which case endFrame must not be called. It never waits for
    // the device: a slot whose frame is still being drawn or presented is busy, and so is every
    // slot while the last frame waits to be presented when the device presents one at a time.
    bool beginFrame();
    // Closes the GUI pass (drawing an empty one if nothing drew), records a requested screenshot
    // copy, submits and hands the presentation over without waiting for it.
    void endFrame();
    // The number of the frame being recorded, or of the last one recorded.
    uint64_t getFrameNumber() const { return m_frames[m_thisFrameIndex].frameNumber; }
    // Whether the frame with that number, or one after it, has been presented.
    bool isPresented(uint64_t frameNumber) const;
    // Whether the device has drawn the frame with that number and every one before it (their
    // fences have passed), presented or not. Never waits.
    bool isFrameDone(uint64_t frameNumber) const;
    // Whether the slot of the next frame is free: its last frame drawn and presented (and, one at a
    // time, the last frame handed over presented too). While it is not, no frame can begin and the
    // device is busy with every frame handed to it, so the main thread's time costs no frame.
    bool isNextSlotFree() const;
    // What a pass of the main loop that drew no frame does before the next: it sleeps for `bound`,
    // but returns as soon as the next slot, busy when the wait began, is free, so that the device,
    // which draws nothing meanwhile when it draws one frame at a time, is handed the next frame at
    // once. A slot free already (the pass drew no frame for another reason, a minimised window)
    // sleeps the whole bound.
    void waitForNextSlot(std::chrono::nanoseconds bound);
    // Whether the frame loop needs a frame of its own, whatever the screen shows: a screenshot was
    // asked for, or the window changed (its swapchain is to be rebuilt, its last picture shown).
    bool isFrameDue() const;
    // Whether a presentation waits for the display's refresh (a FIFO swapchain), so that frames
    // are paced by it; with a mailbox or an immediate swapchain it returns at once, and a loop
    // that draws whenever a slot is free draws far above the refresh.
    bool doesPresentingWait() const;
    // What a pass that begins no frame does in place of beginFrame's upkeep: runs the closures the
    // context has waiting, and for each slot whose frame has been drawn and presented, writes its
    // screenshot and lets go of what the frame held, as the slot's next frame would. A screen that
    // stays still so keeps no screenshot unwritten and no released object alive.
    void settleWithoutFrame();

    // Whether the frame begun is to show the last picture again, stretched over the whole window,
    // in place of what its screen draws (drawLastPicture): the first frame after the window
    // changed (a new size, full screen, back from being minimised) and the first after
    // showLastPictureAgain, where a frame before kept a picture; never a later one. A screen that
    // takes long to draw (a world on a software device on a busy host) left a grown window with
    // the old picture in its top-left corner and black around it, and a window shown again black,
    // for as long as its next frame took.
    bool isLastPictureDue() const { return m_lastPictureDue && m_lastPicture; }
    // Draws the GUI pass of the frame begun: the last picture kept, stretched over the window.
    void drawLastPicture();
    // The window was exposed again (shown, brought back): its next frame shows the last picture.
    void showLastPictureAgain() { m_lastPictureDue = true; }
    // Each frame keeps a copy of its picture at a quarter of the window's width and height.
    static constexpr uint32_t lastPictureDivisor = 4;

    // The 2D pass of the frame. clearGui clears the acquired image; beginGui opens the pass on it
    // and hands out its painter, valid until endGui, which leaves the image ready for the copy and
    // the presentation.
    void clearGui(glm::vec4 colour);
    GuiPainter& beginGui();
    void endGui();

    // Rebuilds the swapchain and what depends on it; a minimised window keeps the old objects
    // and leaves the swapchain marked dirty.
    void recreateSwapchain();
    // Only sets the request, which the next frame serves; the file is written once that frame's
    // slot comes round again.
    void requestScreenshot() { m_screenshotRequested = true; }
    bool isScreenshotRequested() const { return m_screenshotRequested; }
    // Keeps the object alive until the slot being recorded has been used again and its fence
    // has passed, so the GPU never reads something already released.
    void holdResource(std::shared_ptr<void> resource);
    // Keeps a large object (a buffer of hundreds of megabytes) as holdResource does, and then lets
    // it go on a thread of its own: giving its memory back takes long (a software driver unmaps
    // it page by page), which would stall the frame that comes round to it. What else refers to
    // it (a set, a view) is held with holdResource, so that this is the last reference by then.
    void holdLargeResource(std::shared_ptr<void> resource);
    // Expires when the frame loop begins to go: what outlives a frame loop it drew with asks it
    // before handing it something to hold.
    std::weak_ptr<const void> getLifetime() const { return m_lifetime; }
    // A material made from pixels on the main thread, drawable from this point of the frame on.
    // Its upload goes into a command buffer submitted before the frame's own, so it may be made
    // inside the GUI pass.
    std::shared_ptr<Material> createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels);
    // Commands submitted just before the frame being recorded, for uploads that it draws from: a
    // texture or a model made while it records, which so needs no wait of its own. What they copy
    // from must be held (holdResource) until the slot comes round.
    Vk::CommandBuffer& frameUploadBuffer();

    GraphicsContext& context() const { return m_context; }
    Vk::Swapchain& swapchain() const { return *m_swapchain; }
    Vk::CommandBuffer& cmdbuf() const { return *m_cmdbuf; }
    // The pipeline of the interface's rectangles, which the GUI pass of each frame draws with.
    const std::shared_ptr<Vk::Pipeline>& getGuiPipeline() const { return m_guiPipeline; }
    Vk::Framebuffer& framebuffer() const { return *m_framebuffer; }
    int getThisFrameIndex() const { return m_thisFrameIndex; }
    // The swapchain image of the frame being recorded (or last recorded).
    uint32_t getImageIndex() const { return m_imageIndex; }
    // The swapchain-dependent objects were rebuilt this many times.
    int getSwapchainBuilds() const { return m_swapchainBuilds; }
    // GPU time per frame in milliseconds, sampled once a slot has written both timestamps.
    const AverageTimeTracker& getGpuTimeTracker() const { return m_gpuTimeTracker; }
    // Starts the GPU time, GUI time and idle averages afresh from the next frame.
    void restartGpuAverages()
    {
        m_gpuTimeTracker.clear();
        m_guiGpuTimeTracker.clear();
        m_gpuIdleTracker.clear();
    }
    // The GPU time of the GUI pass to the frame's end (its copy and layout change included).
    const AverageTimeTracker& getGuiGpuTimeTracker() const { return m_guiGpuTimeTracker; }
    // The device time from one frame's end to the next frame's start, in milliseconds: what the
    // rasteriser spends waiting for the next frame's commands.
    const AverageTimeTracker& getGpuIdleTracker() const { return m_gpuIdleTracker; }
    // Frames recorded so far (one per acquired image), by every frame loop of the process.
    static uint64_t getFrameCounter() { return m_frameCounter.load(); }
    // The average time of the last frames drawn, in milliseconds (0.01 before the first).
    static double getAverageFrameTime();

private:
    struct FrameInFlight {
        std::shared_ptr<Vk::CommandBuffer> commandBuffer;
        std::shared_ptr<Vk::Semaphore> imageAvailable;
        std::shared_ptr<Vk::Fence> inFlight;
        std::shared_ptr<Vk::Buffer> screenshotBuffer;
        uint32_t screenshotWidth = 0;
        uint32_t screenshotHeight = 0;
        bool screenshotSwapsRedAndBlue = false;
        // The frame's start, the GUI pass's start and the frame's end. The slot's next frame
        // copies them into host memory as it begins, where the device has long written them,
        // and they are read from there once that frame's fence has passed: the software driver
        // answers a query itself only after waiting for the whole device, the frame in flight in
        // the other slot included, and a copy that waits for queries just written holds its
        // queue until the rasteriser has drawn everything before them.
        std::unique_ptr<Vk::QueryPool> queryPool;
        std::shared_ptr<Vk::Buffer> timestamps;
        // Whether the slot's last frame wrote its queries (and its GUI pass's start).
        bool timestampsWritten = false;
        bool guiTimestampWritten = false;
        // Whether the slot's last frame copied the queries of the frame before it, which had
        // that number and whose GUI pass's start was written or not.
        bool timestampsCopied = false;
        uint64_t copiedFrameNumber = 0;
        bool copiedGuiTimestamp = false;
        uint64_t frameNumber = 0;
        uint32_t submitTicks = 0;
        // The present thread's ticket for the frame's presentation, which waits on the fence.
        uint64_t presentTicket = 0;
        std::vector<std::shared_ptr<void>> heldResources;
        std::vector<std::shared_ptr<void>> heldLargeResources;
        // Uploads made while the frame records, submitted just before it.
        std::shared_ptr<Vk::CommandBuffer> uploadBuffer;
        std::shared_ptr<Vk::Fence> uploadFence;
        bool uploadRecording = false;
    };

    void createFrames();
    // Takes the next swapchain image for the frame after this one, with the next slot's
    // semaphore, before this frame's presentation is handed over: the presentation holds the
    // swapchain until the device has drawn the frame, and the next frame is recorded meanwhile.
    void acquireAhead();
    // Drops an image acquired ahead, whose semaphore stays signalled and is replaced.
    void dropImageAcquiredAhead();
    // Turns the timestamps of the slot's last frame into samples.
    void sampleTimestamps(const FrameInFlight& frame);
    // Whether the presentations let the slot's next frame begin: the slot's last frame has been
    // presented and, one at a time, the last frame handed over too.
    bool presentationsAllowFrameIn(const FrameInFlight& frame) const;
    void recordScreenshotCopy(FrameInFlight& frame);
    // Copies the frame's image, scaled down, into the last picture (made for the swapchain's size
    // and format where it is not); nothing where the device cannot scale that format.
    void recordLastPictureCopy();
    static void saveScreenshot(FrameInFlight& frame);
    // For a slot whose frame has been drawn and presented: writes its screenshot and lets go of
    // what the frame held, the large objects through the thread that releases them.
    void releaseDrawnFrame(FrameInFlight& frame);

    static std::atomic<uint64_t> m_frameCounter;
    static AverageTimeTracker frameTimes;

    GraphicsContext& m_context;
    std::shared_ptr<const void> m_lifetime = std::make_shared<int>(0);
    std::shared_ptr<Vk::Swapchain> m_swapchain;
    std::shared_ptr<Vk::RenderPass> m_guiRenderPass;
    std::shared_ptr<Vk::RenderPass> m_clearRenderPass;
    std::shared_ptr<Vk::Pipeline> m_guiPipeline;
    std::vector<std::shared_ptr<Vk::Framebuffer>> m_framebuffers;
    // One per swapchain image, signalled by the frame that draws into that image and waited on by
    // its presentation. The image is acquired again only after that presentation has taken the
    // semaphore, so no signal ever lands on a semaphore a presentation still waits on (which one
    // per frame slot would allow: a slot's frames go to different images).
    std::vector<std::shared_ptr<Vk::Semaphore>> m_renderFinished;
    std::shared_ptr<Vk::CommandPool> m_commandPool;
    FrameInFlight m_frames[2];
    std::shared_ptr<Vk::CommandBuffer> m_cmdbuf;
    std::shared_ptr<Vk::Framebuffer> m_framebuffer;
    std::optional<GuiPainter> m_painter;
    int m_currentFrame = 0;
    int m_thisFrameIndex = 0;
    uint32_t m_imageIndex = 0;
    bool m_recording = false;
    bool m_swapchainDirty = false;
    // The context's count of window changes that the swapchain was last built for.
    uint64_t m_windowChanges = 0;
    bool m_screenshotRequested = false;
    // Set by endGui: the frame's drawing ended with the GUI pass.
    bool m_guiPassEnded = false;
    int m_swapchainBuilds = 0;
    // The copy of the last frame's picture (recordLastPictureCopy), kept between frames in the
    // shader-read layout, and the material that draws it.
    std::shared_ptr<Vk::Image> m_lastPictureImage;
    std::shared_ptr<Material> m_lastPicture;
    bool m_lastPictureDue = false;
    // The frame being recorded draws the last picture: it keeps no copy of its own.
    bool m_drawingLastPicture = false;
    std::chrono::steady_clock::time_point m_frameStart;
    // The image that the next frame draws into, acquired ahead with the semaphore of the slot
    // m_currentFrame.
    std::optional<uint32_t> m_imageAcquiredAhead;
    std::unique_ptr<PresentThread> m_presentThread;
    // Lets go of the large objects of slots that came round, one batch after another.
    class LargeReleases;
    std::unique_ptr<LargeReleases> m_largeReleases;
    FreezeLimit m_freezeLimit = FreezeLimit::Applies;
    PresentOrder m_presentOrder = PresentOrder::Overlapped;
    // The presentation of the last frame handed over.
    uint64_t m_lastPresentTicket = 0;
    AverageTimeTracker m_gpuTimeTracker;
    AverageTimeTracker m_guiGpuTimeTracker;
    AverageTimeTracker m_gpuIdleTracker;
    // The end timestamp of the last frame sampled, and that frame's number.
    uint64_t m_lastSampledEnd = 0;
    uint64_t m_lastSampledFrame = 0;
};

} // namespace quarrytide
