#include "app/ClientMainLoop.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <memory>

#include "app/QuarrytideSession.h"
#include "blocks/BlockRegistry.h"
#include "app/Settings.h"
#include "audio/AudioManager.h"
#include "foundation/Running.h"
#include "foundation/AverageTimeTracker.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/Display.h"
#include "render/ArtLoader.h"
#include "render/AssetTasks.h"
#include "screens/PreloaderDisplay.h"
#include "sprites/Model.h"

namespace quarrytide {

namespace {
AverageTimeTracker updateTracker;
AverageTimeTracker fastUpdateTracker;

// Runs the call on the current display and adds the time it took to the tracker. The display is
// held for the length of the call, so it may replace or pop itself meanwhile.
template <typename Call> void timeOnCurrentDisplay(AverageTimeTracker& tracker, Call call)
{
    const std::shared_ptr<Display> display = Display::getCurrent();
    const auto start = std::chrono::steady_clock::now();
    call(*display);
    const auto nanoseconds
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    tracker.submitSample(static_cast<double>(nanoseconds) / 1000000.0);
}
} // namespace

bool drawFrame(FrameLoop& frames)
{
    if (!frames.beginFrame())
        return false;
    // Held for the length of its drawing, so the display may replace or pop itself meanwhile.
    const std::shared_ptr<Display> display = Display::getCurrent();
    display->draw(frames);
    frames.endFrame();
    return true;
}

ClientMainLoop::ClientMainLoop(FrameLoop& frames)
    : frames(frames)
{
}

void ClientMainLoop::run()
{
    while (running)
        runPass();
}

void ClientMainLoop::runPass()
{
    AudioManager::update(settings.masterVolume);
    handleEvents();
    runFastUpdate();
    runFixedUpdates(SDL_GetTicks64());
    drawFrame(frames);
}

void ClientMainLoop::handleEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_F10) {
            frames.requestScreenshot();
            continue;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_RESIZED)
            frames.context().onResized();
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F11)
            frames.context().toggleFullscreen();
        const std::shared_ptr<Display> display = Display::getCurrent();
        display->onEvent(event);
    }
}

void ClientMainLoop::runFastUpdate()
{
    timeOnCurrentDisplay(fastUpdateTracker, [](Display& display) { display.fastUpdate(); });
}

void ClientMainLoop::runFixedUpdates(uint64_t now)
{
    const uint64_t count = schedule.takeDueUpdates(now);
    for (uint64_t i = 0; i < count; ++i)
        timeOnCurrentDisplay(updateTracker, [](Display& display) { display.update(); });
}

void addClientLoadingTasks(GraphicsContext& context, ArtLoader& artLoader, std::vector<PreloaderDisplay::Task>& tasks)
{
    addPictureTasks(context, tasks);
    addModelTasks(tasks);
    addFontTask(context, tasks);
    blockRegistry.addLoadingTasks(tasks, artLoader);
}

bool runClientMainLoop()
{
    const ValidationLayers validation = settings.validationLayers ? ValidationLayers::On : ValidationLayers::Off;
    const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(validation);
    if (!context)
        return false;
    // The block tasks use the loader on the loading screen's thread, which ends with the screen.
    ArtLoader artLoader(*context);
    std::vector<PreloaderDisplay::Task> tasks;
    addClientLoadingTasks(*context, artLoader, tasks);
    Display::navPush<PreloaderDisplay>(
        [] {
            if (auto* client = dynamic_cast<QuarrytideClient*>(quarrytide.get()))
                client->onPreloadingFinished();
        },
        std::move(tasks));
    SDL_ShowCursor(0);
    auto frames = std::make_unique<FrameLoop>(*context);
    ClientMainLoop(*frames).run();
    // The screens go before the context: the loading screen's thread records with its device.
    while (!Display::navStack.empty())
        Display::navStack.pop();
    frames.reset();
    return true;
}

double getAverageFrameTime() { return FrameLoop::getAverageFrameTime(); }
double getAverageUpdateTime() { return updateTracker.getAverage(); }
double getAverageFastUpdateTime() { return fastUpdateTracker.getAverage(); }

}  // namespace quarrytide
