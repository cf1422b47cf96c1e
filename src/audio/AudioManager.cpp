/*
 * Owns the process-wide OpenAL device and context and writes the listener's state through them.
 * The file-level variables are shared by the methods, and audioEnabled turns true only after each
 * step of init has succeeded. Shutdown undoes the steps in reverse order.
 */
#include "audio/AudioManager.h"

#include "audio/AudioSource.h"
#include "audio/OpenAlFunctions.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
bool audioEnabled = false;
} // namespace

void AudioManager::init()
{
    device = openal::alcOpenDevice(nullptr);
    if (!device) {
        Log::error("alcOpenDevice failed: audio will be disabled");
        return;
    }
    context = openal::alcCreateContext(device, nullptr);
    // A failure from here on leaves the device open; shutdown still closes it, because it tests
    // the context and the device separately.
    if (!context) {
        Log::error("alcCreateContext failed: audio will be disabled");
        return;
    }
    if (!openal::alcMakeContextCurrent(context)) {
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
    // Percent becomes a linear gain, so 80 gives 0.8; the cast comes first because integer
    // division would turn 80 / 100 into 0.
    openal::alListenerf(AL_GAIN, static_cast<float>(masterVolume) / 100.0f);
}

void AudioManager::updateListener(glm::vec3 position, glm::vec3 velocity, glm::vec3 forward, glm::vec3 up)
{
    openal::alListener3f(AL_POSITION, position.x, position.y, position.z);
    openal::alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    // OpenAL takes the orientation as six floats, forward first and then up.
    const ALfloat orientation[6] = { forward.x, forward.y, forward.z, up.x, up.y, up.z };
    openal::alListenerfv(AL_ORIENTATION, orientation);
}

void AudioManager::shutdown()
{
    // The pooled voices belong to this context; they go before it does.
    AudioSource::pool.clear();
    audioEnabled = false;
    if (context) {
        // A context must not be current while it is destroyed.
        openal::alcMakeContextCurrent(nullptr);
        openal::alcDestroyContext(context);
        context = nullptr;
    }
    if (device) {
        openal::alcCloseDevice(device);
        device = nullptr;
    }
}

bool AudioManager::isAudioEnabled() { return audioEnabled; }

} // namespace quarrytide
