#pragma once
// The client's audio output through OpenAL: the device and context opened when the client starts,
// the listener (the player's ears, and the master volume) set as the game runs, and the device
// closed at the end. When no device can be opened audio stays off and every sound is silent.

#include <glm/vec3.hpp>

namespace quarrytide {

class AudioManager {
public:
    // Opens the default device and makes a context on it current; a failure is logged once and
    // leaves audio off for the whole run.
    static void init();
    // Once per frame: applies the master volume, in percent, to the listener.
    static void update(int masterVolume);
    // Places the listener at the player's eyes; forward and up give its orientation.
    static void updateListener(glm::vec3 position, glm::vec3 velocity, glm::vec3 forward, glm::vec3 up);
    // Releases the pooled sources, then the context and the device.
    static void shutdown();

    static bool isAudioEnabled();
};

} // namespace quarrytide
