#pragma once
// The window a whole-client benchmark draws in: SDL's video, a Vulkan device on a 1280 x 720
// window and the frame loop on it. The frame loop goes before the context it draws with.

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"

namespace quarrytide::benchClient {

struct Window {
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    // Why there is no window; empty when there is one.
    std::string error;
};

inline Window openWindow()
{
    Window window;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        window.error = "SDL has no video";
        return window;
    }
    window.context = GraphicsContext::create(ValidationLayers::Off);
    if (!window.context) {
        window.error = "no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)";
        SDL_Quit();
        return window;
    }
    SDL_SetWindowSize(window.context->getWindow(), 1280, 720);
    window.context->onResized();
    window.frames = std::make_unique<FrameLoop>(*window.context);
    return window;
}

} // namespace quarrytide::benchClient
