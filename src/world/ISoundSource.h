#pragma once
// A lasting voice that plays one sound at a time at a world position: what the simulation keeps
// of a sound that goes on for as long as something lasts (a player's digging). The world's
// observer makes it (IWorldObserver::createLoopingSource) and the client's audio implements it,
// so a world without an observer (a server) or without audio holds none.

#include <glm/vec3.hpp>

namespace quarrytide {

class Sound;

class ISoundSource {
public:
    virtual ~ISoundSource() = default;

    // Switches the voice to the sound and plays it; a looping voice that already has the sound goes
    // on without a restart, and Sound::NONE stops it.
    virtual void setSound(Sound& sound) = 0;
    // Places the voice in the world, where it fades with the listener's distance.
    virtual void setPosition(glm::vec3 position) = 0;
};

} // namespace quarrytide
