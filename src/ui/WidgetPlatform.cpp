#include "ui/WidgetPlatform.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_timer.h>

#include "audio/SoundPlayback.h"

namespace quarrytide {

namespace {
class SdlWidgetPlatform : public IWidgetPlatform {
public:
    glm::ivec2 getMouseWindowPosition() override
    {
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        return { x, y };
    }
    bool isKeyDown(int scancode) override
    {
        int count = 0;
        const Uint8* const state = SDL_GetKeyboardState(&count);
        return scancode >= 0 && scancode < count && state[scancode] != 0;
    }
    void setTextInput(bool active) override
    {
        if (active)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    void playSound(Sound& sound) override { quarrytide::playSound(sound); }
};

SdlWidgetPlatform sdlPlatform;
IWidgetPlatform* installed = &sdlPlatform;
} // namespace

uint32_t IWidgetPlatform::getTicks() { return SDL_GetTicks(); }

IWidgetPlatform& IWidgetPlatform::current() { return *installed; }

void IWidgetPlatform::install(IWidgetPlatform* platform) { installed = platform ? platform : &sdlPlatform; }

} // namespace quarrytide
