#include "audio/AudioSource.h"

#include <AL/al.h>

#include "foundation/Sound.h"

namespace quarrytide {

std::vector<AudioSource> AudioSource::pool;

AudioSource::AudioSource(bool looping)
    : sound(&Sound::NONE)
    , looping(looping)
{
    ALuint name = 0;
    alGenSources(1, &name);
    source = name;
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

AudioSource::AudioSource(AudioSource&& other) noexcept
    : source(other.source)
    , sound(other.sound)
    , looping(other.looping)
{
    other.source = 0;
    other.sound = &Sound::NONE;
}

AudioSource::~AudioSource()
{
    if (source == 0)
        return;
    const ALuint name = source;
    alDeleteSources(1, &name);
}

void AudioSource::setSound(Sound& newSound)
{
    if (looping && &newSound == sound)
        return;
    sound = &newSound;
    alSourceStop(source);
    if (newSound.buffer == 0)
        return;
    alSourcef(source, AL_ROLLOFF_FACTOR, positioned ? 0.5f : 0.0f);
    alSourcei(source, AL_SOURCE_RELATIVE, positioned ? AL_FALSE : AL_TRUE);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(newSound.buffer));
    alSourcePlay(source);
}

void AudioSource::setPosition(glm::vec3 position)
{
    positioned = true;
    alSource3f(source, AL_POSITION, position.x, position.y, position.z);
}

void AudioSource::setVelocity(glm::vec3 velocity)
{
    alSource3f(source, AL_VELOCITY, velocity.x, velocity.y, velocity.z);
}

void AudioSource::setPitch(float pitch) { alSourcef(source, AL_PITCH, pitch); }

void AudioSource::setGain(float gain) { alSourcef(source, AL_GAIN, gain); }

bool AudioSource::isPlaying() const
{
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

AudioSource* AudioSource::borrowFromPool()
{
    for (AudioSource& pooled : pool) {
        if (pooled.isPlaying())
            continue;
        alSource3f(pooled.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(pooled.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(pooled.source, AL_PITCH, 1.0f);
        alSourcef(pooled.source, AL_GAIN, 1.0f);
        pooled.positioned = false;
        return &pooled;
    }
    pool.emplace_back(false);
    return &pool.back();
}

} // namespace quarrytide
