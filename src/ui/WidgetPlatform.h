#pragma once
// What widgets and the widget display ask of the platform: SDL's mouse position and keyboard
// state, SDL's text input, and playing an interface sound once. The client uses SDL and OpenAL;
// tests install their own to move the mouse, hold keys and hear which sounds played without a
// window or an audio device. Main thread only.

#include <cstdint>

#include <glm/vec2.hpp>

namespace quarrytide {

class Sound;

class IWidgetPlatform {
public:
    virtual ~IWidgetPlatform() = default;
    // The mouse position in window pixels.
    virtual glm::ivec2 getMouseWindowPosition() = 0;
    // Whether the key of an SDL scan code is held.
    virtual bool isKeyDown(int scancode) = 0;
    // Starts or stops SDL's text input.
    virtual void setTextInput(bool active) = 0;
    // Plays the sound once, unpositioned.
    virtual void playSound(Sound& sound) = 0;
    // SDL's milliseconds since its start, for double presses.
    virtual uint32_t getTicks();

    // The installed platform, SDL's and OpenAL's unless a test installed another.
    static IWidgetPlatform& current();
    // Installs a platform, kept by the caller until it installs null, which restores the default.
    static void install(IWidgetPlatform* platform);
};

} // namespace quarrytide
