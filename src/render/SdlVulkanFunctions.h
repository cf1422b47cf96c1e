#pragma once
// SDL2's Vulkan functions, opened with the rest of SDL2 on first use (foundation/SdlFunctions.h).

#include <SDL2/SDL_vulkan.h>

#include "foundation/SdlFunctions.h"

namespace quarrytide::sdl {
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_Vulkan_CreateSurface)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_Vulkan_GetDrawableSize)
QUARRYTIDE_LAZY_FUNCTION(sdlLibrary, SDL_Vulkan_GetInstanceExtensions)
} // namespace quarrytide::sdl
