#pragma once
// The SDL2 functions the engine calls, opened from libSDL2 when the first of them is called
// (LazyLibrary.h): a session that opens no window and reads no timer never loads SDL2. Call them
// as sdl::SDL_GetTicks(); the engine does not link SDL2, so a direct call fails to link.

#include <SDL2/SDL.h>

#include "foundation/LazyLibrary.h"

namespace quarrytide {

extern LazyLibrary sdlLibrary;

namespace sdl {
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_CreateRGBSurfaceFrom)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_CreateWindow)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_DestroyWindow)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_FlushEvent)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_free)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_FreeSurface)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetClipboardText)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetDisplayUsableBounds)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetError)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetKeyboardState)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetKeyFromScancode)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetKeyName)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetMouseState)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetScancodeFromKey)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetTicks)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetTicks64)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetWindowDisplayMode)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_GetWindowSize)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_HasClipboardText)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_HideWindow)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_Init)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_InitSubSystem)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_PollEvent)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_Quit)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_SetClipboardText)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_SetRelativeMouseMode)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_SetWindowFullscreen)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_SetWindowIcon)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_SetWindowMinimumSize)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_SetWindowSize)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_ShowCursor)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_StartTextInput)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_StopTextInput)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_WaitEventTimeout)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_WarpMouseInWindow)
} // namespace sdl

} // namespace quarrytide
