#pragma once
// The client's one graphics context: the window and its Vulkan objects, the swapchain with its
// framebuffers, and the frame loop with two frames in flight. A frame runs the work that loader
// threads posted, lets the current display record its drawing (which ends with the GUI pass),
// submits and presents. The client's main loop creates it before its first pass and destroys it
// when the loop ends. Vulkan types stay behind forward declarations so that callers outside
// src/render never see Vulkan headers.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/AverageTimeTracker.h"
#include "foundation/CommandQueue.h"
#include "render/TransferManager.h"
#include "render/ValidationLayers.h"

struct SDL_Window;

namespace quarrytide {

class Font;
class Material;

namespace Vk {
class Buffer;
class CommandBuffer;
class CommandPool;
class DescriptorSetLayout;
class Device;
class Fence;
class Framebuffer;
class Instance;
class Pipeline;
class QueryPool;
class RenderPass;
class Semaphore;
class Surface;
class Swapchain;
}

// The dynamic viewport and scissor, in window pixels, that a GUI viewport applies.
struct AppliedViewport {
    float x = 0, y = 0, width = 1, height = 1;
    int32_t scissorX = 3, scissorY = 3;
    uint32_t scissorWidth = 1, scissorHeight = 1;
    bool operator==(const AppliedViewport&) const = default;
};

// What a frame does with its slot, from the slot fence's state and the SDL ticks.
enum class FrameSlotState { Ready, Busy, Frozen };
// What a frame does after asking for a swapchain image.
enum class AcquireOutcome { Draw, Skip, Rebuild };

class GraphicsContext {
public:
    // Opens the window and builds the Vulkan context; null, after logging why, when no window can
    // be made (no display, or a video driver that cannot give one). The window icon
    // "<assets>/logo.png" must exist and be 64 x 64. The validation choice is passed to the
    // Vulkan instance and device, which then check every Vulkan call for valid use.
    static std::unique_ptr<GraphicsContext> create(ValidationLayers validation = ValidationLayers::Off);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The live context, or null while there is none.
    static GraphicsContext* instance;

    // A slot whose fence has not passed within this many milliseconds of its submission means
    // the GPU has stopped.
    static constexpr uint32_t freezeLimitMs = 10000;
    static FrameSlotState slotState(bool fenceSignalled, uint32_t nowTicks, uint32_t submitTicks);
    // The result code of vkAcquireNextImageKHR, as a plain integer.
    static AcquireOutcome acquireOutcome(int32_t result);

    // One frame of the current display; true when a frame was submitted and presented.
    bool drawFrame();
    // Rebuilds the swapchain and what depends on it; a minimised window keeps the old objects
    // and leaves the swapchain marked dirty.
    void recreateSwapchain();
    // Queues work for the main thread, which runs it at the start of a coming frame, a few
    // closures per frame in the order they were posted. Callable from any thread, also while no
    // context exists: the closures then wait until one draws frames.
    static void onNextFrame(std::function<void(GraphicsContext&)> closure);
    // Closures posted and not yet run.
    static int32_t getPendingSubmissions() { return m_numPendingSubmissions.load(); }
    // Frames recorded so far (one per acquired image).
    static uint64_t getFrameCounter() { return m_frameCounter.load(); }
    // The average time of the last frames drawn, in milliseconds (0.01 before the first).
    static double getAverageFrameTime();
    // Only sets the request, which the frame drawing serves.
    void requestScreenshot();
    bool isScreenshotRequested() const { return m_screenshotRequested; }
    // Reads the window size from SDL after the window was resized.
    void onResized();
    // Switches between SDL's desktop full screen and a 1000 x 800 window.
    void toggleFullscreen();
    void centerMouse();
    // Keeps the object alive until the slot being recorded has been used again and its fence
    // has passed, so the GPU never reads something already released.
    void holdResource(std::shared_ptr<void> resource);
    // A fresh primary command buffer with a pool of its own, not begun; callable from any thread.
    std::shared_ptr<Vk::CommandBuffer> createAsyncCommandBuffer() const;

    const std::shared_ptr<Vk::Device>& getDevice() const { return m_device; }
    Vk::Swapchain& swapchain() const { return *m_swapchain; }
    Vk::CommandBuffer& cmdbuf() const { return *m_cmdbuf; }
    Vk::Framebuffer& framebuffer() const { return *m_framebuffer; }
    int getThisFrameIndex() const { return m_thisFrameIndex; }
    // The swapchain image of the frame being recorded (or last recorded).
    uint32_t getImageIndex() const { return m_imageIndex; }
    // The swapchain-dependent objects were rebuilt this many times.
    int getSwapchainBuilds() const { return m_swapchainBuilds; }
    uint64_t getTotalVramUsage() const;
    TransferManager& transfers() { return m_transferManager; }
    // GPU time per frame in milliseconds, sampled once a slot has written both timestamps.
    const AverageTimeTracker& getGpuTimeTracker() const { return m_gpuTimeTracker; }

    // The 2D pass. clearGui clears the acquired image; beginGui ... endGui draws onto it and
    // leaves it ready for the copy and the presentation.
    void clearGui(glm::vec4 color);
    void beginGui();
    void endGui();

    // A GUI drawing area in virtual pixels (4 x 4 window pixels), window-wide coordinates, with the
    // scissor rectangle that clips it.
    struct VirtualViewport {
        glm::ivec2 pos { 0 };
        glm::ivec2 size { 0 };
        glm::ivec2 clipPos { 0 };
        glm::ivec2 clipSize { 0 };
        // Narrows this viewport to the rectangle at position (relative to it) of the given size.
        void clip(glm::ivec2 position, glm::ivec2 newSize);
        // The viewport and scissor to set; an empty area gets two that do not overlap. The scissor
        // never starts left of or above the window, which Vulkan forbids.
        AppliedViewport applied() const;
    };

    // The tint of every GUI drawing operation; text colour escapes change it, nothing restores it.
    static glm::vec4 color;

    int getVirtualWidth() const { return m_windowWidth / 4; }
    int getVirtualHeight() const { return m_windowHeight / 4; }
    void pushViewport();
    void popViewport();
    void clipViewport(glm::ivec2 position, glm::ivec2 size);
    glm::ivec2 getAbsPos(glm::ivec2 position) const;
    const VirtualViewport& currentViewport() const { return m_viewports.back(); }
    // The rectangle's matrix from the unit square to clip space in the current viewport.
    glm::mat4 makeRectMatrix(int x, int y, int width, int height) const;
    // The source rectangle in texels, the destination in virtual pixels; the material's sampler
    // repeats, so a source larger than the material tiles it.
    void drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x,
        int y, int width, int height);
    void drawMaterial(const Material& material, int x, int y);
    void drawMaterial(const Material& material, int x, int y, int width, int height);
    void drawRect(int x, int y, int width, int height);
    // Text from its top-left corner, one draw per glyph, tinted by color, which its escapes change.
    void drawText(const Font& font, int x, int y, const std::string& text, bool masked);
    static glm::ivec2 measureText(const Font& font, const std::string& text, bool masked);
    // The escape that switches text to this colour's red, green and blue.
    static std::string colorstr(glm::vec4 colour);
    // A material made from pixels on the main thread, drawable from this point of the frame on.
    // Its upload goes into a command buffer submitted before the frame's own, so it may be made
    // inside the GUI pass.
    std::shared_ptr<Material> createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels);

    SDL_Window* getWindow() const { return m_window; }
    int getWindowWidth() const { return m_windowWidth; }
    int getWindowHeight() const { return m_windowHeight; }
    bool isFullscreen() const { return m_fullscreen; }
    ValidationLayers getValidationLayers() const { return m_validationLayers; }

    // The layout of every material's descriptor set: bindings 0 to 4 textures, 5 the metadata.
    static std::shared_ptr<Vk::DescriptorSetLayout> materialLayout;
    static std::shared_ptr<Vk::DescriptorSetLayout> voxelPaletteDescriptorSetLayout;
    static std::shared_ptr<Vk::DescriptorSetLayout> arrayDescriptorSetLayout;
    static std::shared_ptr<Vk::Pipeline> svoUpdatePipeline;

private:
    struct FrameInFlight {
        std::shared_ptr<Vk::CommandBuffer> commandBuffer;
        std::shared_ptr<Vk::Semaphore> imageAvailable;
        std::shared_ptr<Vk::Fence> inFlight;
        std::shared_ptr<Vk::Buffer> screenshotBuffer;
        uint32_t screenshotWidth = 0;
        uint32_t screenshotHeight = 0;
        bool screenshotSwapsRedAndBlue = false;
        std::unique_ptr<Vk::QueryPool> queryPool;
        bool timestampsWritten = false;
        uint32_t submitTicks = 0;
        std::vector<std::shared_ptr<void>> heldResources;
        // Uploads made while the frame records, submitted just before it.
        std::shared_ptr<Vk::CommandBuffer> uploadBuffer;
        std::shared_ptr<Vk::Fence> uploadFence;
        bool uploadRecording = false;
    };

    GraphicsContext(SDL_Window* window, ValidationLayers validation, std::vector<uint8_t> iconPixels);

    void createStaticLayouts();
    void createFrames();
    void uploadBuiltInMaterials(const std::vector<uint8_t>& iconPixels);
    // Runs up to 1, 2, 4 or 8 posted closures, more when more are waiting.
    void runPostedClosures();
    void applyViewport();
    Vk::CommandBuffer& frameUploadBuffer();
    void recordScreenshotCopy(FrameInFlight& frame, uint32_t imageIndex);
    static void saveScreenshot(FrameInFlight& frame);

    static CommandQueue<GraphicsContext> m_asyncCommandQueue;
    static std::atomic<int32_t> m_numPendingSubmissions;
    static std::atomic<uint64_t> m_frameCounter;
    static AverageTimeTracker frameTimes;

    SDL_Window* m_window = nullptr;
    std::shared_ptr<Vk::Instance> m_vkInstance;
    std::shared_ptr<Vk::Surface> m_surface;
    std::shared_ptr<Vk::Device> m_device;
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
    int m_currentFrame = 0;
    int m_thisFrameIndex = 0;
    uint32_t m_imageIndex = 0;
    static constexpr int initialWindowWidth = 1600;
    static constexpr int initialWindowHeight = 800;
    int m_windowWidth = initialWindowWidth;
    int m_windowHeight = initialWindowHeight;
    bool m_fullscreen = false;
    ValidationLayers m_validationLayers = ValidationLayers::Off;
    bool m_swapchainDirty = false;
    bool m_screenshotRequested = false;
    std::deque<VirtualViewport> m_viewports { VirtualViewport {} };
    // Set by endGui: the display ended its drawing with the GUI pass.
    bool m_guiPassEnded = false;
    int m_swapchainBuilds = 0;
    TransferManager m_transferManager;
    AverageTimeTracker m_gpuTimeTracker;
};

}  // namespace quarrytide
