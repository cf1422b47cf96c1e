#include "render/GraphicsContext.h"

#include <SDL2/SDL.h>

#include <chrono>

#include "app/ClientMainLoop.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Version.h"
#include "screens/Display.h"

GraphicsContext* GraphicsContext::instance = nullptr;

GraphicsContext::GraphicsContext()
{
    instance = this;
    const std::string title = formatString("Quarrytide $+", Version::ofThisBuild);
    m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m_windowWidth,
        m_windowHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
    if (!m_window) {
        Log::error(formatString("SDL_CreateWindow: $+", SDL_GetError()));
        crash("Failed to create window!");
    }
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
    {
        const std::shared_ptr<Display> display = Display::getCurrent();
        display->draw(*this);
    }
    const std::chrono::duration<double, std::milli> frameTime = std::chrono::steady_clock::now() - start;
    notifyFrameTime(frameTime.count());
    return true;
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
