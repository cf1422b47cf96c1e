/*
 * Holds the shared stack of screens behind the static functions and gives screens their default
 * response to input: closing the window and Escape both go through the virtual onQuit, so
 * overriding that alone changes both.
 */
#include "screens/Display.h"

#include "foundation/Log.h"
#include "foundation/Running.h"
#include "foundation/SdlFunctions.h"

namespace quarrytide {

std::stack<std::shared_ptr<Display>> Display::navStack;

void Display::onEvent(SDL_Event& event)
{
    if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
        onQuit();
}

void Display::onQuit() { endGame(); }

bool Display::isKeyDown(SDL_Scancode scancode)
{
    int count = 0;
    const Uint8* const state = sdl::SDL_GetKeyboardState(&count);
    // SDL sets count to the array's length, so a scancode outside 0 to count - 1 reads as not
    // pressed instead of reading past the end.
    return scancode >= 0 && scancode < count && state[scancode] != 0;
}

std::shared_ptr<Display> Display::getCurrent()
{
    if (navStack.empty())
        crash("Sanity check failed: the display stack is empty");
    return navStack.top();
}

void Display::replaceTop(std::shared_ptr<Display> display)
{
    if (navStack.empty())
        crash("Sanity check failed: setCurrent on an empty display stack");
    navStack.top() = std::move(display);
}

namespace {
// The stack's screens from the top down; a stack hands out only its top.
struct StackContents : std::stack<std::shared_ptr<Display>> {
    static const container_type& of(const std::stack<std::shared_ptr<Display>>& stack)
    {
        // The stack's container c is protected. Naming it through the derived class is allowed and
        // yields a member pointer of the base type, which works on a plain stack without a cast.
        return stack.*&StackContents::c;
    }
};
} // namespace

void Display::tellProgramEnds()
{
    // A copy: a screen told may change the stack.
    const auto screens = StackContents::of(navStack);
    // The container's back is the stack's top, hence the reverse walk.
    for (auto screen = screens.rbegin(); screen != screens.rend(); ++screen)
        (*screen)->onProgramEnd();
}

void Display::navPop()
{
    // With two screens one remains after the pop; with one, none would be left for getCurrent
    // below.
    if (navStack.size() < 2)
        crash("Sanity check failed: navPop would leave the display stack empty");
    navStack.pop();
    getCurrent()->onExposed();
}

} // namespace quarrytide
