#pragma once
// One OpenAL voice that plays one Sound at a time, either at a world position or at the listener.
// Objects that need a lasting voice own a source; one-shot sounds borrow one from the shared pool.

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "world/ISoundSource.h"

namespace quarrytide {

class Sound;

class AudioSource final : public ISoundSource {
public:
    // The OpenAL source; 0 once moved away (or when no audio context was current).
    uint32_t source = 0;
    // The sound last set (not owning).
    Sound* sound;
    bool looping;
    // Set by setPosition; a pooled source is unpositioned again when it is lent out.
    bool positioned = false;

    explicit AudioSource(bool looping);
    // Takes the source, the sound and the looping flag; the new object is not positioned and the
    // old one keeps nothing to delete.
    AudioSource(AudioSource&& other) noexcept;
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;
    AudioSource& operator=(AudioSource&&) = delete;
    ~AudioSource() override;

    // Stops the voice and starts the new sound, unless the voice loops and already has it (a
    // looping voice is not restarted). A silent sound leaves the voice stopped.
    void setSound(Sound& sound) override;
    void setPosition(glm::vec3 position) override;
    void setVelocity(glm::vec3 velocity);
    void setPitch(float pitch);
    void setGain(float gain);
    bool isPlaying() const;

    // The first pooled source that is not playing, reset to the listener at gain and pitch 1, or
    // a new one when every pooled source plays. The pointer is valid only until the pool grows,
    // so it is used at once and not kept.
    static AudioSource* borrowFromPool();

    // The one-shot sources; it grows to as many as ever played at once and never shrinks.
    static std::vector<AudioSource> pool;
};

} // namespace quarrytide
