#pragma once
// The OpenAL functions the engine calls, opened from libopenal when the first of them is called
// (foundation/LazyLibrary.h): a session that plays no sound never loads OpenAL. Call them as
// openal::alSourcePlay(source); the engine does not link OpenAL, so a direct call fails to link.

#include <AL/al.h>
#include <AL/alc.h>

#include "foundation/LazyLibrary.h"

namespace quarrytide {

extern LazyLibrary openAlLibrary;

namespace openal {
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alBufferData)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alcCloseDevice)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alcCreateContext)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alcDestroyContext)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alcMakeContextCurrent)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alcOpenDevice)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alDeleteSources)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alGenBuffers)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alGenSources)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alGetSourcei)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alListener3f)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alListenerf)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alListenerfv)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alSource3f)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alSourcef)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alSourcei)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alSourcePlay)
QUARRYTIDE_LAZY_FUNCTION(openAlLibrary, alSourceStop)
} // namespace openal

} // namespace quarrytide
