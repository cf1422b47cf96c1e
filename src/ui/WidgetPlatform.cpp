/*
 * Forwards the widgets' platform calls to SDL and the sound playback through one static object,
 * which stays the target until another is installed.
 */
#include "ui/WidgetPlatform.h"

#include "audio/SoundPlayback.h"
#include "foundation/SdlFunctions.h"

namespace quarrytide {

namespace {
class SdlWidgetPlatform : public IWidgetPlatform {
public:
    glm::ivec2 getMouseWindowPosition() override
    {
        int x = 0;
        int y = 0;
        sdl::SDL_GetMouseState(&x, &y);
        return { x, y };
    }
    bool isKeyDown(int scancode) override
    {
        int count = 0;
        const Uint8* const state = sdl::SDL_GetKeyboardState(&count);
        // The range check comes first, so a scan code outside SDL's array reads as not held
        // instead of indexing past its end.
        return scancode >= 0 && scancode < count && state[scancode] != 0;
    }
    void setTextInput(bool active) override
    {
        if (active)
            sdl::SDL_StartTextInput();
        else
            sdl::SDL_StopTextInput();
    }
    // The qualified name reaches the namespace's free function; unqualified, the call would find
    // this method and recurse.
    void playSound(Sound& sound) override { quarrytide::playSound(sound); }
};

SdlWidgetPlatform sdlPlatform;
IWidgetPlatform* installed = &sdlPlatform;
} // namespace

uint32_t IWidgetPlatform::getTicks() { return sdl::SDL_GetTicks(); }

IWidgetPlatform& IWidgetPlatform::current() { return *installed; }

void IWidgetPlatform::install(IWidgetPlatform* platform) { installed = platform ? platform : &sdlPlatform; }

} // namespace quarrytide
