/*
 * Defines the library handle that the sdl:: wrappers share, ready before any dynamic
 * initialisation.
 */
#include "foundation/SdlFunctions.h"

namespace quarrytide {

constinit LazyLibrary sdlLibrary("libSDL2-2.0.so.0", "SDL2");

} // namespace quarrytide
