#include "app/ClientMainLoop.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <memory>

#include "app/MainMenuDisplay.h"
#include "app/QuarrytideSession.h"
#include "app/Settings.h"
#include "app/SettingsHooks.h"
#include "app/WorldDisplayBindings.h"
#include "audio/AudioManager.h"
#include "audio/SoundPlayback.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Async.h"
#include "foundation/AverageTimeTracker.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/OwnedThreads.h"
#include "foundation/ProcessEnd.h"
#include "foundation/Running.h"
#include "foundation/SdlFunctions.h"
#include "foundation/Sound.h"
#include "render/ArtLoader.h"
#include "render/AssetTasks.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCore.h"
#include "screens/ConnectingDisplay.h"
#include "screens/Display.h"
#include "screens/LocalWorlds.h"
#include "screens/PreloaderDisplay.h"
#include "screens/ShutdownDisplay.h"
#include "sprites/Model.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"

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
    // Right after the window changed, the last picture covers it at once, whatever the screen's
    // next frame costs.
    if (frames.isLastPictureDue()) {
        frames.drawLastPicture();
        frames.endFrame();
        return true;
    }
    // Held for the length of its drawing, so the display may replace or pop itself meanwhile.
    const std::shared_ptr<Display> display = Display::getCurrent();
    display->draw(frames);
    frames.endFrame();
    return true;
}

ClientMainLoop::ClientMainLoop(FrameLoop& frames)
    : frames(frames)
    , refreshPeriod(refreshPeriodOf(0))
{
    SDL_DisplayMode mode {};
    if (sdl::SDL_GetWindowDisplayMode(frames.context().getWindow(), &mode) == 0)
        refreshPeriod = refreshPeriodOf(mode.refresh_rate);
    // A rasteriser on the host's processor draws with threads on every core: with the pool's
    // automatic size, its workers keep to half of the cores while this loop runs, so that frames
    // go on while chunks are made (the user's own setting stands as it is).
    AsyncPool* const pool = findProcessPool();
    if (pool && frames.context().getDevice()->isSoftware() && !settings.numAsyncThreads) {
        limitedPool = pool;
        pool->limitWorkers(workersBesideSoftwareRasteriser(availableHardwareThreads()));
        Log::info(formatString("Drawing on the processor: $+ of $+ async threads take new work.",
            pool->getWorkerLimit(), pool->getNumWorkers()));
    }
    // The world's pipelines compile while the loading screen and the menus show, so that entering
    // the first world takes the objects made meanwhile.
    if (enterWorldsBehindLoadingScreen)
        WorldDisplay::prepareGraphics(frames, worldRenderSettings());
}

ClientMainLoop::~ClientMainLoop()
{
    if (passes > 0)
        Log::info(formatString(
            "The main loop drew $+ frames in $+ passes; $+ passes found the screen still, and drew $+ frames of it.",
            framesDrawn, passes, stillPasses, stillFrames));
    if (limitedPool)
        limitedPool->limitWorkers(limitedPool->getNumWorkers());
}

void ClientMainLoop::run()
{
    while (running)
        runPass();
}

namespace {
// Set by the signal handler, taken by the loop.
std::atomic<bool> quitSignalled { false };
// SIGINT and SIGTERM so far.
std::atomic<unsigned> quitSignals { 0 };

// The first signal asks for an orderly end. A second ends the program at once, as the signal's
// default action would: the orderly end may wait for something that does not end soon, such as a
// loading task.
void onClientSignal(int signal)
{
    if (quitSignals.fetch_add(1) == 0) {
        quitSignalled = true;
        return;
    }
    constexpr char message[] = "Quitting at once on a second signal.\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Whether the screen shows a world or waits for one to close.
bool holdsWorld(Display& display)
{
    return dynamic_cast<WorldDisplay*>(&display) != nullptr || dynamic_cast<ShutdownDisplay*>(&display) != nullptr;
}
} // namespace

void installClientSignalHandlers()
{
    struct sigaction action { };
    action.sa_handler = onClientSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ClientMainLoop::handleQuitSignal()
{
    if (quitSignalled.exchange(false) && !endingOnSignal) {
        endingOnSignal = true;
        Log::info("Quitting on a signal.");
        // A world shown or closing is saved first, and the program then ends without purging it;
        // a failing save is not given up (a second signal ends the program at once instead).
        const std::shared_ptr<Display> current = Display::getCurrent();
        if (auto* const world = dynamic_cast<WorldDisplay*>(current.get()))
            world->endProgramOnceSaved();
        else if (auto* const shutdown = dynamic_cast<ShutdownDisplay*>(current.get()))
            shutdown->endProgramOnceSaved();
        else
            current->onQuit();
    }
    if (endingOnSignal && running && !holdsWorld(*Display::getCurrent()))
        endGame();
}

bool ClientMainLoop::runPass()
{
    AudioManager::update(settings.masterVolume);
    handleQuitSignal();
    if (handleEvents())
        frameOwed = true;
    runFastUpdate();
    runFixedUpdates(sdl::SDL_GetTicks64());
    ++passes;
    return paceFrame();
}

ClientMainLoop::FrameChoice ClientMainLoop::chooseFrame(const FrameFacts& facts)
{
    if (facts.redraw == Redraw::EveryFrame)
        return { true, {} };
    if (facts.redraw == Redraw::OnChange && !facts.owed && !facts.pictureChanged) {
        if (facts.sinceLastFrame >= stillRedrawPeriod)
            return { true, {} };
        return { false, std::min<std::chrono::nanoseconds>(stillWait, stillRedrawPeriod - facts.sinceLastFrame) };
    }
    if (facts.presentingWaits || facts.sinceLastFrame >= facts.refreshPeriod)
        return { true, {} };
    return { false, facts.refreshPeriod - facts.sinceLastFrame };
}

std::chrono::nanoseconds ClientMainLoop::refreshPeriodOf(int refreshRate)
{
    const int rate = refreshRate > 0 ? refreshRate : 60;
    return std::chrono::nanoseconds(std::chrono::seconds(1)) / rate;
}

bool ClientMainLoop::paceFrame()
{
    const std::shared_ptr<Display> display = Display::getCurrent();
    const auto now = std::chrono::steady_clock::now();
    FrameFacts facts;
    facts.redraw = display->redraw();
    // While the device still holds the next slot no frame can begin, and a screen that is not drawn
    // at every pass is not even looked at.
    if (facts.redraw != Redraw::EveryFrame && !frames.isNextSlotFree() && !frames.context().isMinimised()) {
        frames.settleWithoutFrame();
        frames.waitForNextSlot(idleWait);
        return false;
    }
    facts.owed = frameOwed || frames.isFrameDue();
    uint64_t pictureKey = 0;
    if (facts.redraw == Redraw::OnChange) {
        pictureKey = display->pictureKey();
        facts.pictureChanged = pictureKey != lastPictureKey || lastDrawn.lock() != display;
    }
    facts.presentingWaits = frames.doesPresentingWait();
    facts.sinceLastFrame = now - lastFrameAt;
    facts.refreshPeriod = refreshPeriod;
    // A minimised window shows nothing: it waits for the event that brings it back.
    const FrameChoice choice = frames.context().isMinimised() ? FrameChoice { false, stillWait } : chooseFrame(facts);
    const bool still = facts.redraw == Redraw::OnChange && !facts.owed && !facts.pictureChanged;
    if (!choice.draw) {
        if (still)
            ++stillPasses;
        frames.settleWithoutFrame();
        waitWithoutFrame(choice.wait);
        return false;
    }
    // A frame that shows the last picture over a changed window leaves the screen's own to the next.
    const bool showsLastPicture = frames.isLastPictureDue();
    if (!drawFrame(frames)) {
        frames.waitForNextSlot(idleWait);
        return false;
    }
    ++framesDrawn;
    if (still)
        ++stillFrames;
    frameOwed = showsLastPicture;
    lastFrameAt = now;
    lastDrawn = display;
    lastPictureKey = pictureKey;
    return true;
}

void ClientMainLoop::waitWithoutFrame(std::chrono::nanoseconds wait)
{
    const uint64_t ticks = sdl::SDL_GetTicks64();
    const uint64_t nextUpdate = schedule.getNextUpdateTick();
    const auto untilUpdate = std::chrono::milliseconds(nextUpdate > ticks ? nextUpdate - ticks : 0);
    // Closures still posted are run by the passes that follow, as a frame each would.
    const std::chrono::nanoseconds longest
        = GraphicsContext::getPendingSubmissions() > 0 ? std::chrono::nanoseconds(idleWait) : stillWait;
    const auto bound = std::min({ std::chrono::duration_cast<std::chrono::nanoseconds>(untilUpdate), wait, longest });
    // SDL counts whole milliseconds: a part of one is waited as a whole one.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(bound).count();
    if (milliseconds <= 0)
        return;
    sdl::SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
    // The wait read the window system's events into the queue behind the mark at which a poll
    // stops: left there, the next pass's poll would stop at it and hand over nothing, and the
    // events (those pushed since too) would wait for the pass after.
    sdl::SDL_FlushEvent(SDL_POLLSENTINEL);
}

bool ClientMainLoop::handleEvents()
{
    bool handled = false;
    SDL_Event event;
    while (sdl::SDL_PollEvent(&event)) {
        handled = true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_F10) {
            frames.requestScreenshot();
            continue;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_RESIZED)
            frames.context().onResized();
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_MINIMIZED)
            frames.context().onMinimised(true);
        if (event.type == SDL_WINDOWEVENT
            && (event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_MAXIMIZED))
            frames.context().onMinimised(false);
        // The window system shows nothing of a window exposed again until a frame is presented.
        if (event.type == SDL_WINDOWEVENT
            && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN))
            frames.showLastPictureAgain();
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F11)
            frames.context().toggleFullscreen();
        const std::shared_ptr<Display> display = Display::getCurrent();
        display->onEvent(event);
    }
    return handled;
}

void ClientMainLoop::runFastUpdate()
{
    timeOnCurrentDisplay(fastUpdateTracker, [](Display& display) { display.fastUpdate(); });
}

void ClientMainLoop::runFixedUpdates(uint64_t now)
{
    const uint64_t count = schedule.takeDueUpdates(now);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0 && std::chrono::steady_clock::now() - start >= updateBudget)
            return;
        if (i > 0 && frames.getPresentOrder() == PresentOrder::OneAtATime && count - i <= maxDeferredUpdates
            && frames.isNextSlotFree()) {
            schedule.deferUpdates(count - i);
            return;
        }
        timeOnCurrentDisplay(updateTracker, [](Display& display) { display.update(); });
    }
}

void addClientLoadingTasks(
    GraphicsContext& context, ArtLoader& artLoader, std::vector<PreloaderDisplay::Task>& tasks, BlockRegistry& registry)
{
    addMaterialAndAnimationTasks(context, tasks);
    // The sounds are read and handed to the audio device on the loader thread, which counts them.
    for (Sound* sound : Sound::namedSounds)
        tasks.push_back([sound](std::atomic<uint32_t>& counter) {
            loadSound(*sound);
            ++counter;
        });
    addCubemapTasks(context, tasks);
    addModelTasks(tasks);
    addFontTask(context, tasks);
    registry.addLoadingTasks(tasks, artLoader);
}

void addClientLoadingTasks(GraphicsContext& context, ArtLoader& artLoader, std::vector<PreloaderDisplay::Task>& tasks)
{
    addClientLoadingTasks(context, artLoader, tasks, blockRegistry);
}

void showLocalWorld(std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent)
{
    world->placeNewPlayer();
    std::shared_ptr<Player> player = world->getThePlayer();
    player->setViewDistance(settings.horizontalViewDistance, settings.verticalViewDistance);
    if (replaceCurrent)
        Display::setCurrent<WorldDisplay>(
            std::move(world), std::move(player), worldRenderSettings, worldDisplayHooks());
    else
        Display::navPush<WorldDisplay>(std::move(world), std::move(player), worldRenderSettings, worldDisplayHooks());
}

void installClientScreenHooks()
{
    LocalWorldView::show = &showLocalWorld;
    ConnectingDisplay::showWorld = [](std::shared_ptr<World> world, std::shared_ptr<Player> player) {
        player->setViewDistance(settings.horizontalViewDistance, settings.verticalViewDistance);
        Display::setCurrent<WorldDisplay>(
            std::move(world), std::move(player), worldRenderSettings, worldDisplayHooks());
    };
    installSettingsHooks();
}

std::shared_ptr<PreloaderDisplay::Loading> pushClientPreloader(GraphicsContext& context, ArtLoader& artLoader)
{
    std::vector<PreloaderDisplay::Task> tasks;
    addClientLoadingTasks(context, artLoader, tasks);
    const auto loadStart = quarrytide ? quarrytide->startTime : std::chrono::steady_clock::now();
    Display::navPush<PreloaderDisplay>(
        [] {
            // The menu first, so that a world the session opens now lies on top of it.
            Display::setCurrent<MainMenuDisplay>();
            if (auto* client = dynamic_cast<QuarrytideClient*>(quarrytide.get()))
                client->onPreloadingFinished();
        },
        std::move(tasks), loadStart);
    return std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent())->getLoading();
}

std::unique_ptr<ClientWindowRun> ClientWindowRun::open()
{
    std::unique_ptr<ClientWindowRun> run(new ClientWindowRun);
    const ValidationLayers validation = settings.validationLayers ? ValidationLayers::On : ValidationLayers::Off;
    run->context = GraphicsContext::create(validation);
    if (!run->context)
        return nullptr;
    run->artLoader = std::make_unique<ArtLoader>(*run->context);
    installClientScreenHooks();
    enterWorldsBehindLoadingScreen = true;
    run->loading = pushClientPreloader(*run->context, *run->artLoader);
    sdl::SDL_ShowCursor(0);
    run->frames = std::make_unique<FrameLoop>(*run->context);
    return run;
}

ClientWindowRun::~ClientWindowRun()
{
    if (!frames)
        return;
    // The player is done: the window goes at once, and what is left to end (the frames on the
    // device, a loading task, builds and the shaders' warm-up, each told to stop at its next step)
    // ends behind it.
    sdl::SDL_HideWindow(context->getWindow());
    // The last frames may still be on the device and read what the screens own (a model, a
    // material): they finish before anything goes.
    context->waitForDevice();
    // The screens go before the context. A quit while loading leaves the loader thread in its
    // current task, which uses the device and the art loader: it starts no further task, and the
    // context waits for it.
    while (!Display::navStack.empty())
        Display::navStack.pop();
    loading->waitForThread();
    frames.reset();
    enterWorldsBehindLoadingScreen = false;
}

void ClientWindowRun::endProgram(int code)
{
    const auto started = std::chrono::steady_clock::now();
    sdl::SDL_HideWindow(context->getWindow());
    loading->abandoned = true;
    Display::tellProgramEnds();
    backgroundThreads().stopAll();
    Log::info(formatString("The program ends ($+ s after its loop).",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    Log::flush();
    std::fflush(nullptr);
    if (auto* const client = dynamic_cast<QuarrytideClient*>(quarrytide.get()))
        client->endProcess(code);
    endProcessNow(code);
}

bool runClientMainLoop()
{
    const std::unique_ptr<ClientWindowRun> run = ClientWindowRun::open();
    if (!run)
        return false;
    ClientMainLoop(run->getFrames()).run();
    run->endProgram(0);
}

double getAverageFrameTime() { return FrameLoop::getAverageFrameTime(); }
double getAverageUpdateTime() { return updateTracker.getAverage(); }
double getAverageFastUpdateTime() { return fastUpdateTracker.getAverage(); }

} // namespace quarrytide
