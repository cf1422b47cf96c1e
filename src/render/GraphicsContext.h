#pragma once
// The client's one graphics context: the window, and the frame drawing that shows the current
// display. The client's main loop creates it before its first pass and destroys it when the loop
// ends. Vulkan rendering is not set up yet: a frame runs the work that loader threads posted,
// asks the current display to draw and reports its time, and a requested screenshot stays
// pending until frames are rendered.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/AverageTimeTracker.h"
#include "foundation/CommandQueue.h"
#include "render/ValidationLayers.h"

struct SDL_Window;

namespace quarrytide {

class GraphicsContext {
public:
    // Opens the window; null, after logging why, when no window can be made (no display, or a
    // video driver that cannot give one). The validation choice is kept for the Vulkan
    // instance and device, which check every Vulkan call for valid use when it is on.
    static std::unique_ptr<GraphicsContext> create(ValidationLayers validation = ValidationLayers::Off);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The live context, or null while there is none.
    static GraphicsContext* instance;

    // One frame of the current display; reports the frame's time to the client. True when a
    // frame was drawn.
    bool drawFrame();
    // Queues work for the main thread, which runs it at the start of a coming frame, a few
    // closures per frame in the order they were posted. Callable from any thread, also while no
    // context exists: the closures then wait until one draws frames.
    static void onNextFrame(std::function<void(GraphicsContext&)> closure);
    // Closures posted and not yet run.
    static int32_t getPendingSubmissions() { return m_numPendingSubmissions.load(); }
    // The average time of the last frames drawn, in milliseconds (0.01 before the first).
    static double getAverageFrameTime();
    // Only sets the request, which the frame drawing serves.
    void requestScreenshot();
    bool isScreenshotRequested() const { return m_screenshotRequested; }
    // Reads the window size from SDL after the window was resized.
    void onResized();
    // Switches between SDL's desktop full screen and a 1000 x 800 window.
    void toggleFullscreen();

    SDL_Window* getWindow() const { return m_window; }
    int getWindowWidth() const { return m_windowWidth; }
    int getWindowHeight() const { return m_windowHeight; }
    bool isFullscreen() const { return m_fullscreen; }
    ValidationLayers getValidationLayers() const { return m_validationLayers; }

private:
    GraphicsContext(SDL_Window* window, ValidationLayers validation);

    // Runs up to 1, 2, 4 or 8 posted closures, more when more are waiting.
    void runPostedClosures();

    static CommandQueue<GraphicsContext> m_asyncCommandQueue;
    static std::atomic<int32_t> m_numPendingSubmissions;
    static AverageTimeTracker frameTimes;

    SDL_Window* m_window = nullptr;
    static constexpr int initialWindowWidth = 1600;
    static constexpr int initialWindowHeight = 800;
    int m_windowWidth = initialWindowWidth;
    int m_windowHeight = initialWindowHeight;
    bool m_fullscreen = false;
    ValidationLayers m_validationLayers = ValidationLayers::Off;
    // Set when the window size changed; the swapchain is rebuilt from it once rendering exists.
    bool m_swapchainDirty = false;
    bool m_screenshotRequested = false;
};

}  // namespace quarrytide
