/*
 * Checks the screen stack without a window: screens are pushed, replaced and popped, and SDL
 * events built by hand are passed to the top one. Recording screens write what happens to them
 * into one shared journal, and most tests compare it with the exact expected order. The stack, the
 * journal and the running flag outlive a test, so the fixture resets them.
 */
#include "screens/Display.h"

#include <SDL2/SDL_events.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Running.h"

namespace quarrytide {

namespace {
// What the screens of a test saw, in order.
std::vector<std::string> journal;

// Journals its construction, destruction, updates, quits and exposures under its name. The
// constructor also notes which recording screen was on top at that moment, which shows whether a
// screen is built before the stack changes.
class RecordingDisplay : public Display {
public:
    explicit RecordingDisplay(std::string name)
        : name(std::move(name))
    {
        const std::shared_ptr<Display> current = navStack.empty() ? nullptr : getCurrent();
        const auto* previous = dynamic_cast<RecordingDisplay*>(current.get());
        journal.push_back(this->name + " built over " + (previous ? previous->name : "nothing"));
    }
    ~RecordingDisplay() override { journal.push_back(name + " destroyed"); }

    void draw(FrameLoop&) override { }
    void update() override { journal.push_back(name + " update"); }
    void onQuit() override { journal.push_back(name + " quit"); }
    void onExposed() override { journal.push_back(name + " exposed"); }

    const std::string name;
};

// A screen that hands its place to another from inside its own update.
class ReplacingDisplay : public RecordingDisplay {
public:
    using RecordingDisplay::RecordingDisplay;
    // Touches its own name after it has left the stack, so the caller must hold a shared pointer
    // to it during the call.
    void update() override
    {
        setCurrent<RecordingDisplay>("replacement");
        journal.push_back(name + " update finished");
    }
};

class PoppingDisplay : public RecordingDisplay {
public:
    using RecordingDisplay::RecordingDisplay;
    void update() override
    {
        // The screen below is exposed inside this call, so its journal line comes before the one
        // written next.
        navPop();
        journal.push_back(name + " update finished");
    }
};

// A screen that keeps the default quit handling.
class PlainDisplay : public Display {
public:
    void draw(FrameLoop&) override { }
    void update() override { }
};

class DisplayStack : public ::testing::Test {
protected:
    // Screens popped by the previous test's TearDown still wrote their destruction here.
    void SetUp() override { journal.clear(); }
    void TearDown() override
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        // The default quit handling sets this global to false, which would otherwise carry over
        // into later tests.
        running = true;
    }
};

// Key code and scancode are set apart so that a test can make them disagree, as on a remapped
// keyboard.
SDL_Event keyDown(SDL_Keycode key, SDL_Scancode scancode)
{
    SDL_Event event {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    return event;
}

SDL_Event windowEvent(Uint8 kind)
{
    SDL_Event event {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    return event;
}
} // namespace

TEST_F(DisplayStack, PushBuildsBeforeThePushAndKeepsTheScreenBelow)
{
    Display::navPush<RecordingDisplay>("first");
    Display::navPush<RecordingDisplay>("second");
    EXPECT_EQ(Display::navStack.size(), 2u);
    EXPECT_EQ(dynamic_cast<RecordingDisplay&>(*Display::getCurrent()).name, "second");
    EXPECT_EQ(journal, (std::vector<std::string> { "first built over nothing", "second built over first" }));
}

TEST_F(DisplayStack, SetCurrentReplacesTheTopAndDestroysItWhenUnheld)
{
    Display::navPush<RecordingDisplay>("bottom");
    Display::navPush<RecordingDisplay>("old");
    Display::setCurrent<RecordingDisplay>("new");
    EXPECT_EQ(Display::navStack.size(), 2u);
    // "new built over old" comes before "old destroyed": the replacement is built while the old
    // screen is still on top.
    EXPECT_EQ(journal,
        (std::vector<std::string> {
            "bottom built over nothing", "old built over bottom", "new built over old", "old destroyed" }));
}

TEST_F(DisplayStack, ScreenReplacingItselfInUpdateFinishesTheCallAndDiesWhenTheCallerLetsGo)
{
    Display::navPush<ReplacingDisplay>("menu");
    journal.clear();
    {
        // This pointer keeps the menu alive once the stack has dropped it; "menu destroyed" is
        // journaled only when the block ends.
        const std::shared_ptr<Display> held = Display::getCurrent();
        held->update();
        EXPECT_EQ(journal.back(), "menu update finished");
    }
    // The next call of the same pass reaches the new top.
    Display::getCurrent()->update();
    EXPECT_EQ(journal,
        (std::vector<std::string> {
            "replacement built over menu", "menu update finished", "menu destroyed", "replacement update" }));
}

TEST_F(DisplayStack, PopExposesTheScreenBelowBeforeTheCallReturns)
{
    Display::navPush<RecordingDisplay>("below");
    Display::navPush<PoppingDisplay>("message");
    journal.clear();
    // The temporary pointer returned by getCurrent lasts until the end of this statement, so the
    // message screen finishes its update before it is destroyed.
    Display::getCurrent()->update();
    EXPECT_EQ(journal, (std::vector<std::string> { "below exposed", "message update finished", "message destroyed" }));
    EXPECT_EQ(Display::navStack.size(), 1u);
}

TEST_F(DisplayStack, QuitAndEscapeCallOnQuitWhileOtherEventsAreIgnored)
{
    Display::navPush<RecordingDisplay>("screen");
    journal.clear();
    const std::shared_ptr<Display> screen = Display::getCurrent();

    SDL_Event quit {};
    quit.type = SDL_QUIT;
    screen->onEvent(quit);
    SDL_Event escape = keyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    screen->onEvent(escape);
    // The key code decides, not the scancode.
    SDL_Event remappedEscape = keyDown(SDLK_ESCAPE, SDL_SCANCODE_A);
    screen->onEvent(remappedEscape);
    SDL_Event letter = keyDown(SDLK_a, SDL_SCANCODE_ESCAPE);
    screen->onEvent(letter);
    SDL_Event moved = windowEvent(SDL_WINDOWEVENT_MOVED);
    screen->onEvent(moved);
    SDL_Event keyUp = keyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    keyUp.type = SDL_KEYUP;
    screen->onEvent(keyUp);

    // One quit comes from SDL_QUIT and two from the Escape key codes; the letter, the window move
    // and the key release add none.
    EXPECT_EQ(journal, (std::vector<std::string> { "screen quit", "screen quit", "screen quit" }));
}

TEST_F(DisplayStack, DefaultQuitEndsTheGame)
{
    Display::navPush<PlainDisplay>();
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    Display::getCurrent()->onEvent(quit);
    EXPECT_FALSE(running);
}

TEST_F(DisplayStack, FullscreenAndResizeAreLeftToTheMainLoop)
{
    Display::navPush<PlainDisplay>();
    SDL_Event f11 = keyDown(SDLK_F11, SDL_SCANCODE_F11);
    SDL_Event resized = windowEvent(SDL_WINDOWEVENT_RESIZED);
    Display::getCurrent()->onEvent(f11);
    Display::getCurrent()->onEvent(resized);
    // A quit would have cleared the flag, so neither event was taken for one.
    EXPECT_TRUE(running);
}

} // namespace quarrytide
