#pragma once
// A client screen, and the process-wide stack of screens whose top is the one the player sees.
// The main loop hands the top screen its events and updates and asks it to draw each frame, each
// time on a fresh copy of its shared pointer, so a screen may replace or pop itself
// from inside any of its own calls and still finish that call.

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <memory>
#include <stack>
#include <utility>

union SDL_Event;

namespace quarrytide {

class FrameLoop;

// When the main loop draws a screen that no input reached and no one asked a frame of.
enum class Redraw {
    // At every frame the device can take: a world, which moves by itself.
    EveryFrame,
    // Changes by itself but needs no more frames than the display shows: a loading screen's
    // progress. Where presenting does not wait for the refresh, at most at the refresh rate.
    AtRefresh,
    // Only once its picture has changed (pictureKey), and then as AtRefresh: a screen whose
    // picture is its interface alone, which stays still while no one uses it.
    OnChange,
};

class Display {
public:
    virtual ~Display() = default;
    // Records the screen into the frame being drawn: its GUI goes through the painter that the
    // frame's beginGui hands out.
    virtual void draw(FrameLoop& frame) = 0;
    // EveryFrame unless a screen says otherwise.
    virtual Redraw redraw() const { return Redraw::EveryFrame; }
    // For an OnChange screen: a digest of what it would draw now, the same for the same picture.
    // Called once a pass of the main loop; it may lay the screen out but draws nothing.
    virtual uint64_t pictureKey() { return 0; }
    // One fixed 16 ms step.
    virtual void update() = 0;
    // Once per pass of the main loop.
    virtual void fastUpdate() { }
    // By default closing the window and Escape quit. A resized window and F11 (full screen) reach
    // the screen too, but the main loop has already applied them to the window.
    virtual void onEvent(SDL_Event& event);
    // Ends the program by default.
    virtual void onQuit();
    // Called when the screen above this one has popped itself.
    virtual void onExposed() { }
    // The program ends without tearing the screens down (its process's end takes what they
    // hold): work of the screen's own that writes files stops, so that every file is left whole.
    // Base: nothing.
    virtual void onProgramEnd() { }

    static bool isKeyDown(SDL_Scancode scancode);

    static std::shared_ptr<Display> getCurrent();

    // The new screen is built before it is pushed, so while its constructor runs the old top is
    // still current. The screen below stays alive and is told nothing.
    template <typename T, typename... Args> static void navPush(Args&&... args)
    {
        auto display = std::make_shared<T>(std::forward<Args>(args)...);
        navStack.push(std::move(display));
    }

    // Builds the new screen, then overwrites the top with it; the old top dies here unless a
    // caller still holds a copy.
    template <typename T, typename... Args> static void setCurrent(Args&&... args)
    {
        auto display = std::make_shared<T>(std::forward<Args>(args)...);
        replaceTop(std::move(display));
    }

    // Removes the top, then tells the screen below that it is exposed again.
    static void navPop();

    static std::stack<std::shared_ptr<Display>> navStack;
    // Tells every screen on the stack, the top first, that the program ends (onProgramEnd).
    static void tellProgramEnds();

private:
    static void replaceTop(std::shared_ptr<Display> display);
};

} // namespace quarrytide
