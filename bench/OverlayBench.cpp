// The world display's 2D pass on the software driver (run the program under xvfb-run): the CPU
// time of drawOverlays at 1280 x 720 with the HUD (ten hotbar cells, four equipment layers), 15
// chat lines and the debug text, recorded into a real GUI pass; and the same with the debug
// overlay off, where its strings are not built at all.

#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>

#include "BenchGuiWindow.h"
#include "BenchWorldSetup.h"
#include "QuietStdout.h"
#include "app/ClientMainLoop.h"
#include "foundation/Bitmap.h"
#include "foundation/ThreadClock.h"
#include "foundation/Utilities.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialLoading.h"
#include "render/VkCore.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

// Argument 1: the debug overlay on; 0: off.
static void BM_WorldOverlayPass(benchmark::State& state)
{
    benchGui::Window* graphics = benchGui::window();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    benchWorld::prepareProcess();
    std::string directory;
    const std::string path = benchWorld::createEmptyWorldFile(directory);
    auto clock = std::make_shared<std::atomic<uint32_t>>(0);
    {
        auto world = std::make_shared<benchWorld::BenchWorld>(path, clock);
        const std::shared_ptr<Player> player = world->addPlayer();
        player->position = { 0.5, 0.5, 1.0 };
        for (int line = 0; line < 15; ++line)
            player->writeChat(
                "<someone> a chat line of ordinary length, number " + std::to_string(line), glm::vec3(1.0f));
        auto display = std::make_shared<WorldDisplay>(world, player);
        display->debugOverlayShown = state.range(0) != 0;

        ThreadClock cpu;
        double seconds = 0;
        Display::navPush<benchGui::ScriptedDisplay>();
        auto& script = static_cast<benchGui::ScriptedDisplay&>(*Display::getCurrent());
        script.script = [&](FrameLoop& frame) {
            IGuiPainter& painter = frame.beginGui();
            cpu.reset();
            display->drawOverlays(painter);
            seconds = static_cast<double>(cpu.getDuration()) / 1e9;
            frame.endGui();
        };
        for (auto _ : state) {
            while (!drawFrame(*graphics->frames)) { }
            state.SetIterationTime(seconds);
        }
        graphics->context->getDevice()->waitIdle();
        Display::navStack.pop();
        display->onQuit();
    }
    benchWorld::waitForPool();
    std::filesystem::remove_all(directory);
    state.SetLabel(state.range(0) ? "CPU time, HUD + 15 chat lines + debug text" : "CPU time, HUD + 15 chat lines");
}
BENCHMARK(BM_WorldOverlayPass)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
