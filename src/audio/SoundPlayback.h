#pragma once
// The client's side of the named sounds: their WAV files loaded into OpenAL buffers, and playing
// them through the pooled sources of the audio manager.

#include <cstdint>
#include <istream>

#include <glm/vec3.hpp>

#include "foundation/Sound.h"

namespace quarrytide {

// Reads a WAV header from the start of `file`. True with the stream at the first sample byte;
// false after logging why.
bool loadWavHeader(
    std::istream& file, uint16_t& channels, int32_t& sampleRate, uint16_t& bitsPerSample, int32_t& dataSize);

// Loads "<assets>/sounds/<name>.wav" into a new buffer and enters the sound into the table. Any
// failure stops the program. Without a current OpenAL context the file is still read and checked,
// but the buffer stays 0.
void loadSound(Sound& sound);

// Plays the sound once at the listener, at full gain and pitch 1.
void playSound(Sound& sound);
// Plays the sound once at a world position.
void playSound(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain);

} // namespace quarrytide
