/*
 * Passes clipboard calls on to SDL and turns its C strings into std::string.
 */
#include "foundation/Clipboard.h"

#include "foundation/SdlFunctions.h"

namespace quarrytide {

namespace Clipboard {

void put(std::string text) { sdl::SDL_SetClipboardText(text.c_str()); }

bool hasText() { return sdl::SDL_HasClipboardText() == SDL_TRUE; }

std::string get()
{
    char* const text = sdl::SDL_GetClipboardText();
    if (text == nullptr)
        return {};
    // Copied first, because the buffer is gone after SDL_free.
    std::string copy(text);
    sdl::SDL_free(text);
    return copy;
}

} // namespace Clipboard

} // namespace quarrytide
