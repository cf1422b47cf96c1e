#include "render/GraphicsContext.h"

#include <SDL2/SDL.h>

#include <chrono>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Version.h"
#include "screens/Display.h"

namespace quarrytide {

GraphicsContext* GraphicsContext::instance = nullptr;
CommandQueue<GraphicsContext> GraphicsContext::m_asyncCommandQueue;
std::atomic<int32_t> GraphicsContext::m_numPendingSubmissions { 0 };
AverageTimeTracker GraphicsContext::frameTimes;

double GraphicsContext::getAverageFrameTime() { return frameTimes.getAverage(); }

std::unique_ptr<GraphicsContext> GraphicsContext::create(ValidationLayers validation)
{
    const std::string title = formatString("Quarrytide $+", Version::ofThisBuild);
    SDL_Window* const window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        initialWindowWidth, initialWindowHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
    if (!window) {
        // Running without a display is a fact of the machine, not a fault of the program.
        Log::error(formatString("Failed to create the window: $+", SDL_GetError()));
        return nullptr;
    }
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(window, validation));
}

GraphicsContext::GraphicsContext(SDL_Window* window, ValidationLayers validation)
    : m_window(window)
    , m_validationLayers(validation)
{
    instance = this;
}

GraphicsContext::~GraphicsContext()
{
    SDL_DestroyWindow(m_window);
    if (instance == this)
        instance = nullptr;
}

bool GraphicsContext::drawFrame()
{
    m_swapchainDirty = false;
    const auto start = std::chrono::steady_clock::now();
    runPostedClosures();
    {
        const std::shared_ptr<Display> display = Display::getCurrent();
        display->draw(*this);
    }
    const std::chrono::duration<double, std::milli> frameTime = std::chrono::steady_clock::now() - start;
    frameTimes.submitSample(frameTime.count());
    return true;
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
