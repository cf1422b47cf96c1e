#pragma once
// What a listener hears of a lasting voice, read back from OpenAL: whether it plays and loops,
// the buffer in it, where it stands in the world and how it fades there, and how far into the
// sound it is. A voice that is no audio source (or none at all) is heard as silence.

#include <AL/al.h>

#include <cstdint>

#include <glm/vec3.hpp>

#include "audio/AudioSource.h"
#include "foundation/Sound.h"
#include "world/ISoundSource.h"

namespace quarrytide {

struct HeardSource {
    bool exists = false;
    bool playing = false;
    bool looping = false;
    // The OpenAL buffer it plays; compare with Sound::buffer.
    uint32_t buffer = 0;
    glm::vec3 position { 0.0f };
    float rolloff = 0.0f;
    bool relativeToListener = true;
    int sampleOffset = 0;

    bool plays(const Sound& sound) const { return playing && sound.buffer != 0 && buffer == sound.buffer; }
};

inline HeardSource hear(const ISoundSource* voice)
{
    HeardSource heard;
    const auto* const source = dynamic_cast<const AudioSource*>(voice);
    if (!source)
        return heard;
    heard.exists = true;
    heard.playing = source->isPlaying();
    ALint value = 0;
    alGetSourcei(source->source, AL_LOOPING, &value);
    heard.looping = value == AL_TRUE;
    alGetSourcei(source->source, AL_BUFFER, &value);
    heard.buffer = static_cast<uint32_t>(value);
    alGetSource3f(source->source, AL_POSITION, &heard.position.x, &heard.position.y, &heard.position.z);
    alGetSourcef(source->source, AL_ROLLOFF_FACTOR, &heard.rolloff);
    alGetSourcei(source->source, AL_SOURCE_RELATIVE, &value);
    heard.relativeToListener = value == AL_TRUE;
    alGetSourcei(source->source, AL_SAMPLE_OFFSET, &value);
    heard.sampleOffset = value;
    return heard;
}

// Moves a playing voice to the middle of its sound, so that a restart shows as an offset gone
// back towards 0; the sample it was moved to.
inline int moveToMiddle(const ISoundSource* voice)
{
    const auto* const source = dynamic_cast<const AudioSource*>(voice);
    if (!source)
        return 0;
    ALint buffer = 0, size = 0, bits = 0, channels = 0;
    alGetSourcei(source->source, AL_BUFFER, &buffer);
    alGetBufferi(static_cast<ALuint>(buffer), AL_SIZE, &size);
    alGetBufferi(static_cast<ALuint>(buffer), AL_BITS, &bits);
    alGetBufferi(static_cast<ALuint>(buffer), AL_CHANNELS, &channels);
    const int middle = bits > 0 && channels > 0 ? size / (bits / 8 * channels) / 2 : 0;
    alSourcei(source->source, AL_SAMPLE_OFFSET, middle);
    return middle;
}

} // namespace quarrytide
