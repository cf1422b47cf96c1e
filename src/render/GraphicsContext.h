#pragma once
// The client's graphics device: the window and the Vulkan objects that live as long as it
// (instance, surface, device, the shared layouts, compute pipeline, samplers and shader modules,
// the unit cube, the built-in materials), the transfer queue, and the closures that loader threads
// post for the main thread. It owns those objects as members, made with it and released before
// its VkDevice, and there is no global way to it: whoever draws or uploads reaches them through
// the context it was handed (the frame loop, the loading tasks, the posted closures). The frames
// drawn on it are the FrameLoop's; what draws the GUI is the GuiPainter that the frame loop hands
// out. The client's main loop creates it before its first pass and destroys it when the loop
// ends. Vulkan types stay behind forward declarations so that callers outside src/render never
// see Vulkan headers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/CommandQueue.h"
#include "render/TransferManager.h"
#include "render/ValidationLayers.h"

struct SDL_Window;

namespace quarrytide {

namespace Vk {
class CommandBuffer;
class CommandPool;
class DescriptorSetLayout;
class Device;
class Instance;
class Pipeline;
class SharedSamplers;
struct ShaderModules;
class Surface;
}

class IndexedUnitCube;

class GraphicsContext {
public:
    // Opens the window and builds the Vulkan context; null, after logging why, when no window can
    // be made (no display, or a video driver that cannot give one). The window icon
    // "<assets>/logo.png" must exist and be 64 x 64. The validation choice is passed to the
    // Vulkan instance and device, which then check every Vulkan call for valid use.
    static std::unique_ptr<GraphicsContext> create(ValidationLayers validation = ValidationLayers::Off);
    // A context without a window on an instance and device of its own, chosen as the window's
    // would be: its shared objects (modules, layouts, samplers) for drawing into images of its
    // own. It has no built-in materials and never runs the posted closures, which are the
    // window's context's.
    static std::unique_ptr<GraphicsContext> createHeadless();
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // Queues work for the main thread, which runs it at the start of a coming frame, a few
    // closures per frame in the order they were posted. Callable from any thread, also while no
    // context exists: the closures then wait until one draws frames.
    static void onNextFrame(std::function<void(GraphicsContext&)> closure);
    // Closures posted and not yet run.
    static int32_t getPendingSubmissions() { return m_numPendingSubmissions.load(); }
    // Runs up to 1, 2, 4 or 8 posted closures, more when more are waiting; the frame loop calls it
    // at the start of each frame.
    void runPostedClosures();
    // Runs posted closures until none is left, the uploads' finishing steps included (it spins
    // while the GPU runs them): for set-ups that load outside the frame loop and need the result.
    void runAllPostedClosures();
    // How long the last runPostedClosures took on the main thread, in milliseconds: the share of
    // a frame that posted work (uploads, loading steps) takes.
    double getLastPostedClosuresMs() const { return m_lastPostedClosuresMs; }
    // Reads the window size from SDL after the window was resized.
    void onResized();
    // Switches between SDL's desktop full screen and a window of the size it had before.
    void toggleFullscreen();
    // The window was minimised or brought back (its window events): while it is minimised no frame
    // is drawn, as for a window of no size, and the frames go on at its restore.
    void onMinimised(bool minimised);
    bool isMinimised() const { return m_minimised; }
    void centerMouse();
    // Grows each time the window's size may have changed; the frame loop rebuilds its swapchain
    // when it sees a new value.
    uint64_t getWindowChanges() const { return m_windowChanges; }
    // Returns once the device has run everything submitted to it.
    void waitForDevice() const;
    // A fresh primary command buffer with a pool of its own, not begun; callable from any thread.
    std::shared_ptr<Vk::CommandBuffer> createAsyncCommandBuffer() const;

    const std::shared_ptr<Vk::Device>& getDevice() const { return m_device; }
    const std::shared_ptr<Vk::Surface>& getSurface() const { return m_surface; }
    uint64_t getTotalVramUsage() const;
    TransferManager& transfers() { return m_transferManager; }

    // The window's first size, where the display's usable area holds it.
    static constexpr int initialWindowWidth = 1600;
    static constexpr int initialWindowHeight = 800;
    // The smallest window in which every screen and panel fits with one window pixel per GUI
    // pixel, so none of their parts is out of reach.
    static constexpr int minimumWindowWidth = 480;
    static constexpr int minimumWindowHeight = 320;
    // The first window size: the initial one, capped to the display's usable area (when SDL
    // knows it, that is when both sides are positive).
    static glm::ivec2 firstWindowSize(glm::ivec2 usableArea);

    SDL_Window* getWindow() const { return m_window; }
    int getWindowWidth() const { return m_windowWidth; }
    int getWindowHeight() const { return m_windowHeight; }
    // The GUI size in virtual pixels (4 x 4 window pixels).
    int getVirtualWidth() const { return m_windowWidth / 4; }
    int getVirtualHeight() const { return m_windowHeight / 4; }
    bool isFullscreen() const { return m_fullscreen; }
    ValidationLayers getValidationLayers() const { return m_validationLayers; }

    // The layout of every material's descriptor set: bindings 0 to 4 textures, 5 the metadata.
    const std::shared_ptr<Vk::DescriptorSetLayout>& materialLayout() const { return m_materialLayout; }
    // Binding 0: the voxel palette's words as a uniform texel buffer, read by the world passes.
    const std::shared_ptr<Vk::DescriptorSetLayout>& voxelPaletteDescriptorSetLayout() const
    {
        return m_voxelPaletteDescriptorSetLayout;
    }
    // One uniform texel buffer of 32-bit words: the octree's nodes as the world passes read them.
    const std::shared_ptr<Vk::DescriptorSetLayout>& voxelTreeDescriptorSetLayout() const
    {
        return m_voxelTreeDescriptorSetLayout;
    }
    // Binding 0: one storage buffer for the vertex, fragment and compute stages.
    const std::shared_ptr<Vk::DescriptorSetLayout>& arrayDescriptorSetLayout() const
    {
        return m_arrayDescriptorSetLayout;
    }
    // The octree update: two sets in the array layout and 8 bytes of push constants.
    const std::shared_ptr<Vk::Pipeline>& svoUpdatePipeline() const { return m_svoUpdatePipeline; }
    const Vk::SharedSamplers& samplers() const { return *m_samplers; }
    const Vk::ShaderModules& shaderModules() const { return *m_shaderModules; }
    const IndexedUnitCube& unitCube() const { return *m_unitCube; }

private:
    GraphicsContext(SDL_Window* window, ValidationLayers validation, std::vector<uint8_t> iconPixels);

    void createSharedLayouts();
    void uploadBuiltInMaterials(const std::vector<uint8_t>& iconPixels);

    static CommandQueue<GraphicsContext> m_asyncCommandQueue;
    double m_lastPostedClosuresMs = 0;
    static std::atomic<int32_t> m_numPendingSubmissions;

    SDL_Window* m_window = nullptr;
    std::shared_ptr<Vk::Instance> m_vkInstance;
    std::shared_ptr<Vk::Surface> m_surface;
    std::shared_ptr<Vk::Device> m_device;
    std::unique_ptr<Vk::ShaderModules> m_shaderModules;
    std::shared_ptr<Vk::DescriptorSetLayout> m_materialLayout;
    std::shared_ptr<Vk::DescriptorSetLayout> m_voxelPaletteDescriptorSetLayout;
    std::shared_ptr<Vk::DescriptorSetLayout> m_arrayDescriptorSetLayout;
    std::shared_ptr<Vk::DescriptorSetLayout> m_voxelTreeDescriptorSetLayout;
    std::shared_ptr<Vk::Pipeline> m_svoUpdatePipeline;
    std::shared_ptr<Vk::CommandPool> m_commandPool;
    std::unique_ptr<Vk::SharedSamplers> m_samplers;
    std::unique_ptr<IndexedUnitCube> m_unitCube;
    int m_windowedWidth = initialWindowWidth;
    int m_windowedHeight = initialWindowHeight;
    int m_windowWidth = initialWindowWidth;
    int m_windowHeight = initialWindowHeight;
    bool m_fullscreen = false;
    bool m_minimised = false;
    uint64_t m_windowChanges = 0;
    ValidationLayers m_validationLayers = ValidationLayers::Off;
    TransferManager m_transferManager;
};

} // namespace quarrytide
