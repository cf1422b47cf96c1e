#include "foundation/Clipboard.h"

#include <SDL2/SDL.h>

namespace quarrytide {

namespace Clipboard {

void put(std::string text) { SDL_SetClipboardText(text.c_str()); }

bool hasText() { return SDL_HasClipboardText() == SDL_TRUE; }

std::string get()
{
    char* const text = SDL_GetClipboardText();
    if (text == nullptr)
        return {};
    std::string copy(text);
    SDL_free(text);
    return copy;
}

} // namespace Clipboard

} // namespace quarrytide
