/*
 * Defines the one library handle the openal:: wrappers share.
 */
#include "audio/OpenAlFunctions.h"

namespace quarrytide {

constinit LazyLibrary openAlLibrary("libopenal.so.1", "OpenAL");

} // namespace quarrytide
