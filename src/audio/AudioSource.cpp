/*
 * Wraps one OpenAL source per object and lends idle ones from a static pool. The setters write
 * straight to the source, but setSound looks at the positioned flag when it starts playback, so a
 * position has to be set before the sound. A nonzero source name marks ownership: a move hands it
 * over and the destructor deletes it.
 */
#include "audio/AudioSource.h"

#include "audio/OpenAlFunctions.h"
#include "foundation/Sound.h"

namespace quarrytide {

std::vector<AudioSource> AudioSource::pool;

AudioSource::AudioSource(bool looping)
    : sound(&Sound::NONE)
    , looping(looping)
{
    // Starts at 0 because alGenSources writes nothing when it fails, and 0 marks an object with
    // nothing to delete.
    ALuint name = 0;
    openal::alGenSources(1, &name);
    source = name;
    openal::alSourcef(source, AL_PITCH, 1.0f);
    openal::alSourcef(source, AL_GAIN, 1.0f);
    openal::alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    openal::alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    openal::alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

AudioSource::AudioSource(AudioSource&& other) noexcept
    : source(other.source)
    , sound(other.sound)
    , looping(other.looping)
{
    // When the pool grows it moves its elements and destroys the old ones; without this 0 the old
    // destructor would delete the source the new element uses.
    other.source = 0;
    other.sound = &Sound::NONE;
}

AudioSource::~AudioSource()
{
    if (source == 0)
        return;
    const ALuint name = source;
    openal::alDeleteSources(1, &name);
}

void AudioSource::setSound(Sound& newSound)
{
    if (looping && &newSound == sound)
        return;
    sound = &newSound;
    // OpenAL refuses a new buffer on a playing source, so the voice is stopped first.
    openal::alSourceStop(source);
    if (newSound.buffer == 0)
        return;
    // Without a position the source sits at the listener and does not fade with distance; with one
    // it fades at half OpenAL's default rolloff of 1.
    openal::alSourcef(source, AL_ROLLOFF_FACTOR, positioned ? 0.5f : 0.0f);
    openal::alSourcei(source, AL_SOURCE_RELATIVE, positioned ? AL_FALSE : AL_TRUE);
    openal::alSourcei(source, AL_BUFFER, static_cast<ALint>(newSound.buffer));
    openal::alSourcePlay(source);
}

void AudioSource::setPosition(glm::vec3 position)
{
    positioned = true;
    openal::alSource3f(source, AL_POSITION, position.x, position.y, position.z);
}

void AudioSource::setVelocity(glm::vec3 velocity)
{
    openal::alSource3f(source, AL_VELOCITY, velocity.x, velocity.y, velocity.z);
}

void AudioSource::setPitch(float pitch) { openal::alSourcef(source, AL_PITCH, pitch); }

void AudioSource::setGain(float gain) { openal::alSourcef(source, AL_GAIN, gain); }

bool AudioSource::isPlaying() const
{
    ALint state = AL_STOPPED;
    openal::alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

AudioSource* AudioSource::borrowFromPool()
{
    for (AudioSource& pooled : pool) {
        if (pooled.isPlaying())
            continue;
        // Clears what the last borrower set; rolloff and the relative flag are left to setSound.
        openal::alSource3f(pooled.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        openal::alSource3f(pooled.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        openal::alSourcef(pooled.source, AL_PITCH, 1.0f);
        openal::alSourcef(pooled.source, AL_GAIN, 1.0f);
        pooled.positioned = false;
        return &pooled;
    }
    pool.emplace_back(false);
    return &pool.back();
}

} // namespace quarrytide
