#include "audio/AudioManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "audio/AudioSource.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
bool audioEnabled = false;
} // namespace

void AudioManager::init()
{
    device = alcOpenDevice(nullptr);
    if (!device) {
        Log::error("alcOpenDevice failed: audio will be disabled");
        return;
    }
    context = alcCreateContext(device, nullptr);
    if (!context) {
        Log::error("alcCreateContext failed: audio will be disabled");
        return;
    }
    if (!alcMakeContextCurrent(context)) {
        Log::error("alcMakeContextCurrent failed: audio will be disabled");
        return;
    }
    Log::info("Audio manager initialized.");
    audioEnabled = true;
}

void AudioManager::update(int masterVolume)
{
    if (!audioEnabled)
        return;
    alListenerf(AL_GAIN, static_cast<float>(masterVolume) / 100.0f);
}

void AudioManager::updateListener(glm::vec3 position, glm::vec3 velocity, glm::vec3 forward, glm::vec3 up)
{
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    const ALfloat orientation[6] = { forward.x, forward.y, forward.z, up.x, up.y, up.z };
    alListenerfv(AL_ORIENTATION, orientation);
}

void AudioManager::shutdown()
{
    // The pooled voices belong to this context; they go before it does.
    AudioSource::pool.clear();
    audioEnabled = false;
    if (context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
    }
    if (device) {
        alcCloseDevice(device);
        device = nullptr;
    }
}

bool AudioManager::isAudioEnabled() { return audioEnabled; }

} // namespace quarrytide
