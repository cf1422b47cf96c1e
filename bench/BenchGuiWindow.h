// A 1280 x 720 window on the software driver for benchmarks that draw GUI passes (run the program
// under xvfb-run -a), and a screen whose drawing a benchmark scripts.
#pragma once

#include <SDL2/SDL.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "QuietStdout.h"
#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialLoading.h"
#include "screens/Display.h"

namespace quarrytide::benchGui {

struct Window {
    std::filesystem::path assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

inline void writeWhite(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    std::filesystem::create_directories(path.parent_path());
    Bitmap image({ width, height }, nullptr);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.setColor({ x, y }, 255, 255, 255, 255);
    image.writeToPNG(path.string());
}

// The window, made once per process, with a font of every printable ASCII character and the
// crosshair; none without a display or a Vulkan device.
inline Window* window()
{
    static Window graphics = [] {
        Window made;
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return made;
        made.assets = std::filesystem::temp_directory_path() / ("quarrytide-gui-bench-" + std::to_string(getpid()));
        writeWhite(made.assets / "logo.png", 64, 64);
        writeWhite(made.assets / "images" / "crosshair.png", 5, 5);
        writeWhite(made.assets / "fonts" / "generic.png", 512, 8);
        std::ofstream(made.assets / "fonts" / "generic.def") << "glyphHeight 7\nrange 20..7E at 0,0 width=5\n";
        envVars.assetsDir = made.assets.string();
        {
            const QuietStdout quiet;
            made.context = GraphicsContext::create();
        }
        if (!made.context)
            return made;
        SDL_SetWindowSize(made.context->getWindow(), 1280, 720);
        made.context->onResized();
        made.frames = std::make_unique<FrameLoop>(*made.context);
        static std::atomic<uint32_t> progress { 0 };
        loadMaterial(*made.context, Material::crosshair, progress);
        Font::generic.load(*made.context, "generic", progress);
        made.context->runAllPostedClosures();
        return made;
    }();
    return graphics.frames ? &graphics : nullptr;
}

// A screen that draws what the benchmark sets.
class ScriptedDisplay : public Display {
public:
    std::function<void(FrameLoop&)> script;
    void draw(FrameLoop& frame) override { script(frame); }
    void update() override { }
};

} // namespace quarrytide::benchGui
