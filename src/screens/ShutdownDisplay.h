#pragma once
// The screen shown while a world that the in-game view has just closed finishes its work. Each
// fixed step purges the world's chunks; once the purge queue is empty and the world is ready, it
// waits for every async worker to drain its queue, checks that no chunk is left loaded and pops
// itself. While purging drags on it dumps the purge queue to the debug log about every ten
// seconds. While the world's final save fails (a full disk) the world tries it again every few
// seconds, and the screen shows why under "Closing world..." with a "Quit" button: quitting then
// (or closing the window) gives the save up and puts the message "The world could not be saved:
// <reason>" in the screen's place. Otherwise closing the window (or a signal) ends the program
// once the world is saved, in place of showing the screen below: the program may end only then,
// and it ends without purging the world chunk by chunk.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "screens/WidgetDisplay.h"

namespace quarrytide {

class World;

class ShutdownDisplay : public WidgetDisplay {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The purge time is read from clock, the steady clock unless a test steps its own.
    explicit ShutdownDisplay(std::shared_ptr<World> world, Clock clock = std::chrono::steady_clock::now);
    ~ShutdownDisplay() override;

    void update() override;
    // Gives up a save that failed; otherwise the program ends once the world is saved.
    void onQuit() override;
    // The program ends once the world is saved, whether or not its save fails meanwhile: a signal
    // gives no save up.
    void endProgramOnceSaved();

    // Just over ten seconds: the least time between two dumps of the purge queue.
    static constexpr std::chrono::nanoseconds purgeDumpInterval { 10'000'000'001 };

    bool isBarrierRequested() const { return barrierRequested; }
    bool isQuitRequested() const { return quitRequested; }

private:
    // The root widget: "Closing world...", and the reason with "Quit" while the save fails.
    void showSaveError(const std::string& error);

    std::shared_ptr<World> world;
    // The failed save's reason that the screen shows, empty while it shows none.
    std::string shownSaveError;
    bool barrierRequested = false;
    // The window was closed (or a signal came) while the world was closing: the program ends once
    // it is saved.
    bool quitRequested = false;
    // The world is closed and checked.
    bool closed = false;
    // Set by the worker that completes the barrier. Shared with the barrier's callback, so a
    // callback that runs late never touches a screen that is gone.
    std::shared_ptr<std::atomic<bool>> barrierPassed = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point lastPurgeDump;
    Clock clock;
};

} // namespace quarrytide
