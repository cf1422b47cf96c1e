#pragma once
// The client's main loop on the main thread. Each pass updates audio, hands the window's events
// to the current display, gives it one fast update, runs the fixed 16 ms updates that are due and
// drives one frame, in which the current display draws, when the display wants one
// (ClientMainLoop::chooseFrame): a world at every frame the device takes, a menu only once its
// picture changed. A pass that draws nothing sleeps on the window's events until its next update.
// The loop keeps moving averages of its timings for the statistics overlay.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FixedUpdateSchedule.h"
#include "screens/Display.h"
#include "screens/PreloaderDisplay.h"
#include "view/WorldRenderSettings.h"

namespace quarrytide {

class ArtLoader;
class AsyncPool;
class BlockRegistry;
class FrameLoop;
class GraphicsContext;
class SinglePlayerWorld;

// One frame of the display current at its start: the frame begins, the display records into it,
// the frame ends. False when the frame loop drew no frame this time (the display is not asked).
// The first frame after the window changed shows the last picture stretched over it instead
// (FrameLoop::isLastPictureDue), and the display draws from the next one on.
bool drawFrame(FrameLoop& frames);

// One run of the main loop over a frame loop; the steps of a pass are public so that each can be
// driven on its own.
class ClientMainLoop {
public:
    // On a software device, while the loop lives, the process's async pool of automatic size
    // hands new work to workersBesideSoftwareRasteriser of its workers only.
    explicit ClientMainLoop(FrameLoop& frames);
    ~ClientMainLoop();
    ClientMainLoop(const ClientMainLoop&) = delete;
    ClientMainLoop& operator=(const ClientMainLoop&) = delete;

    // Runs passes while `running` is set; a pass that clears it still finishes, frame included.
    void run();
    // Audio, events, the fast update, the due fixed updates at SDL's current tick, and one frame
    // if chooseFrame says so. A pass that wanted a frame but could draw none (the device still
    // busy with the frames handed to it) then sleeps for idleWait instead of going round at once:
    // the device's threads want the processor that a spinning loop would take from them. The
    // sleep ends early when the next frame's slot comes free (FrameLoop::waitForNextSlot), so that
    // a device left idle gets its next frame at once. A pass that wanted no frame (a still screen,
    // a minimised window, a frame too soon after the last) does the frame loop's upkeep
    // (FrameLoop::settleWithoutFrame) and waits on SDL's queue for as long as chooseFrame allows,
    // but no longer than until the next fixed update falls due and at most stillWait: any event
    // (input, a window change, a quit) ends the wait, and what else changes a screen (the network,
    // a world, a loader) is seen by the updates that follow. While posted closures wait to run it
    // waits idleWait at most. A screen not drawn at every pass is not looked at while the next
    // slot is busy: the pass then does the upkeep and waits for the slot. True when it drew a
    // frame.
    bool runPass();
    static constexpr std::chrono::milliseconds idleWait { 1 };
    static constexpr std::chrono::milliseconds stillWait { 16 };
    // A still screen is drawn again after this long all the same: a window whose picture the
    // window system lost, or a picture that changed where its key cannot see (an image's pixels
    // replaced in place), is put right by then, at the cost of two frames a second.
    static constexpr std::chrono::milliseconds stillRedrawPeriod { 500 };
    // The next pass draws a frame even where the screen is still (at the refresh rate's pace
    // where presenting does not wait): for whoever needs the screen laid out and shown anew.
    void requestFrame() { frameOwed = true; }
    // Passes that drew no frame because the screen was still, and frames drawn of a still screen
    // (stillRedrawPeriod), since the loop began.
    uint64_t getStillPasses() const { return stillPasses; }
    uint64_t getStillFrames() const { return stillFrames; }

    // What a pass knows when it chooses whether to draw.
    struct FrameFacts {
        Redraw redraw = Redraw::EveryFrame;
        // An event was handed over, a frame was asked for (requestFrame), or the frame loop needs
        // one (FrameLoop::isFrameDue), since the last frame.
        bool owed = false;
        // For an OnChange screen: its picture key differs from the last frame's, or another screen
        // drew the last frame.
        bool pictureChanged = false;
        // FrameLoop::doesPresentingWait.
        bool presentingWaits = false;
        std::chrono::nanoseconds sinceLastFrame { 0 };
        std::chrono::nanoseconds refreshPeriod { 0 };
    };
    struct FrameChoice {
        bool draw = false;
        // When it draws nothing: how long the pass may wait on events before the next.
        std::chrono::nanoseconds wait { 0 };
    };
    // An EveryFrame screen draws at every pass. A still OnChange screen (nothing owed, its picture
    // unchanged) draws nothing and waits stillWait, until stillRedrawPeriod has passed since its
    // last frame. Otherwise a frame is drawn where presenting
    // waits for the refresh, and elsewhere once a refresh period has passed since the last frame,
    // the pass waiting out the rest of the period before that.
    static FrameChoice chooseFrame(const FrameFacts& facts);
    // The period of the window's display mode, of 60 Hz where it reports no rate.
    static std::chrono::nanoseconds refreshPeriodOf(int refreshRate);

    // Hands every pending SDL event to the display that is current at that moment; F10 asks for
    // a screenshot instead. A resized, minimised or restored window and F11 (which toggles full
    // screen) are applied to the graphics context first and then passed on like any other event.
    // True when there was an event.
    bool handleEvents();
    void runFastUpdate();
    // Runs the fixed updates due at `now` (FixedUpdateSchedule). A late pass catches up only while
    // its updates have taken less than updateBudget: the rest of the batch is dropped, as a
    // stall's are, so that slow updates (a world streaming in a large view box on a busy machine)
    // never hold the window without a frame for long. On a device that draws one frame at a time
    // (PresentOrder::OneAtATime), which sits idle while the updates run, it stops catching up once
    // a frame could begin and at most maxDeferredUpdates remain: those stay due and run in the
    // next passes, while the device draws that frame. A software device so starts each frame as
    // soon as it may, and the world falls no further behind than that. The first due update always
    // runs.
    void runFixedUpdates(uint64_t now);
    static constexpr std::chrono::milliseconds updateBudget { 100 };
    static constexpr uint64_t maxDeferredUpdates = 8;
    // After SIGINT or SIGTERM: a world shown or closing is saved and the loop ends once it is (its
    // purge is left to the process's end); any other screen quits as on a closed window, and the
    // loop ends once no world is shown or closing any more. A second signal ends the process at
    // once (installClientSignalHandlers).
    void handleQuitSignal();

private:
    // Draws the current screen if chooseFrame says so, and otherwise waits for the next pass.
    bool paceFrame();
    void waitWithoutFrame(std::chrono::nanoseconds wait);

    FrameLoop& frames;
    FixedUpdateSchedule schedule;
    std::chrono::nanoseconds refreshPeriod;
    bool frameOwed = true;
    // The screen the last frame drew, its picture key and when it began.
    std::weak_ptr<Display> lastDrawn;
    uint64_t lastPictureKey = 0;
    std::chrono::steady_clock::time_point lastFrameAt {};
    uint64_t framesDrawn = 0;
    uint64_t passes = 0;
    uint64_t stillPasses = 0;
    uint64_t stillFrames = 0;
    bool endingOnSignal = false;
    // The pool whose workers this loop limited, given back its whole size at the loop's end.
    AsyncPool* limitedPool = nullptr;
};

// Makes SIGINT and SIGTERM ask the client's loop to leave the world and end (replacing SDL's
// handlers, which treat them as a closed window); a second one ends the program at once. Called
// once SDL has started.
void installClientSignalHandlers();

// Appends the loading screen's whole task list in its order: the materials, the animations, the
// sixty named sounds, the cube maps, the fifteen built-in voxel models, the font, then the block
// registry's share (one task per block kind, the fluids, and last the voxel palette). The block art
// is loaded through artLoader, which must outlive the tasks. The block tasks are those of the
// given registry, the client's own unless a tool passes another.
void addClientLoadingTasks(GraphicsContext& context, ArtLoader& artLoader,
    std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks, BlockRegistry& registry);
void addClientLoadingTasks(
    GraphicsContext& context, ArtLoader& artLoader, std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks);

// Installs once at client start how the screens below the application show a world: a local
// world opened from the selection or the creation screen, and a world just logged in to, each in
// a world display with the application's settings and key bindings, its player given the view
// distance of the settings; and the settings editor's hooks (the pause menu's settings pages, the
// reactor panel's temperature scale).
void installClientScreenHooks();
// Shows an open local world as the client does: its player placed and given the settings' view
// distance, in a world display over the top screen or in its place.
void showLocalWorld(std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent);

// Pushes the loading screen with the client's whole task list. When loading is complete the main
// menu takes its place and then the running client session is told (a world named on the command
// line opens over the menu). The returned share of the loading must be kept until the graphics
// context is gone, after waiting for its thread once the screens are gone.
std::shared_ptr<PreloaderDisplay::Loading> pushClientPreloader(GraphicsContext& context, ArtLoader& artLoader);

// The client's window from its opening to its end: the graphics context, the art loader, the
// screens' hooks, the preloader and the cursor hidden, and the frame loop. The program ends through
// endProgram; the destructor's orderly end, for a run that does not end the program, hides the
// window first and then lets what is left end behind it: the frames on the device, the screens,
// the loading task in progress, and with the context the builds and the shaders' warm-up.
class ClientWindowRun {
public:
    // Null, after logging why, when no window can be made.
    static std::unique_ptr<ClientWindowRun> open();
    ~ClientWindowRun();
    // Ends the program once its loop has ended, when every world it showed is saved (a quit waits
    // for that, and for nothing else): the window goes at once, the screens are told the program
    // ends (a world's copy stops and removes what it wrote), the background threads that end on
    // their own are joined (the settings file's last write among them, and the copy), the log is
    // written out, and the process ends with the code (QuarrytideClient::endProcess). It takes
    // with it whatever still runs: a warm-up or a build of render objects inside the driver, a
    // loading task, a world's open or its spawn search, chunk work on the workers, the frames on
    // the device. None of them holds a file half written.
    [[noreturn]] void endProgram(int code);
    ClientWindowRun(const ClientWindowRun&) = delete;
    ClientWindowRun& operator=(const ClientWindowRun&) = delete;

    FrameLoop& getFrames() const { return *frames; }

private:
    ClientWindowRun() = default;

    // Declared first so that it goes last: the context's own end runs uploads still posted, which
    // count into it.
    std::shared_ptr<PreloaderDisplay::Loading> loading;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<ArtLoader> artLoader;
    std::unique_ptr<FrameLoop> frames;
};

// The client's main loop over its window (ClientWindowRun): runs passes while `running` is set.
// False, after logging why, when no window can be made.
bool runClientMainLoop();

// Looks at the client's command line once preloading has finished: "--singleplayer" and a world
// file open that world; "--connect <user>@<address>" logs in to that server from the server list
// with the session saved for the user (the password form when none is); anything else is logged.
void handleClientCommandLine(const std::vector<std::string>& args);

// The world renderer's settings, read from the application's settings at each call.
WorldRenderSettings worldRenderSettings();

// Averages in milliseconds of the last frames, fixed updates and fast updates (0.01 before the
// first sample).
double getAverageFrameTime();
double getAverageUpdateTime();
double getAverageFastUpdateTime();

} // namespace quarrytide
