#pragma once
// The loading screen shown while a local world opens on a thread of its own: the world's store is
// read, a new player's spawn column searched (its chunks generate on workers) and the block leaf
// table made there, while the window keeps presenting frames with the loading screen's progress
// bar. The frame that finds the world open hands it to the function the screen was made with, on
// the main thread, which puts the world's view (or its error) in the screen's place. While another
// program holds the world open (one that is saving it as it ends, say) the opening waits for it,
// and the screen says so above the bar: "Waiting for the world: another program has it open.".
// Escape does nothing meanwhile; closing the window ends the program at once (the process's end
// takes an opening in progress: nothing of the world is written until it is shown).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "foundation/TestHold.h"
#include "screens/Display.h"

namespace quarrytide {

class SinglePlayerWorld;

class WorldOpening : public Display {
public:
    // Gets the opened world (whose fatal error, if any, the function checks) and whether to put
    // what it shows in place of the top screen or over it.
    using Opened = std::function<void(std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent)>;
    enum class Place { OverCurrent, InsteadOfCurrent };

    // Whether local worlds open behind this screen. The client's main loop sets it for its run;
    // code that draws frames without the main loop leaves it off, and worlds open at once.
    static bool behindLoadingScreen;
    // The opening steps the progress bar counts: the store read, the player placed, the leaf table.
    static constexpr uint32_t stepCount = 3;

    // Opens the world at path: behind this screen, put where `place` says, or at once on the
    // calling thread while behindLoadingScreen is off. `opened` then replaces this screen, or is
    // told to put its screen where `place` says.
    static void open(const std::string& path, Place place, Opened opened);

    WorldOpening(const std::string& path, Opened opened);
    // Waits for the opening thread, after telling a wait for another program to end.
    ~WorldOpening() override;

    void draw(FrameLoop& frame) override;
    // Its progress moves by itself, at the opening's pace.
    Redraw redraw() const override { return Redraw::AtRefresh; }
    void update() override { }
    void onEvent(SDL_Event& event) override;

    uint32_t getStepsDone() const { return progress->stepsDone.load(); }
    // Whether the opening waits for another program to let go of the world.
    bool isWaitingForOtherProgram() const { return progress->waitingForOtherProgram.load(); }
    static constexpr const char* waitingLine = "Waiting for the world: another program has it open.";
    // How often the opening looks again whether the other program has let go of the world.
    static constexpr std::chrono::milliseconds otherProgramPoll { 100 };
    // While it says so, the opening waits before it reads the world's store, whatever it is told:
    // it stands for an open that takes long. A test looks at the program meanwhile. No setting
    // reaches it.
    static TestHold openHold;

private:
    // Shared with the opening thread, which may still count a step when the screen goes.
    struct Progress {
        std::atomic<uint32_t> stepsDone { 0 };
        std::atomic<bool> waitingForOtherProgram { false };
        // Set when the screen goes: a wait for another program ends.
        std::atomic<bool> stop { false };
    };

    std::shared_ptr<Progress> progress;
    std::future<std::shared_ptr<SinglePlayerWorld>> world;
    Opened opened;
    bool handedOver = false;
};

} // namespace quarrytide
