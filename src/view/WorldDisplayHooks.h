#pragma once
// What the in-game view reads of the application while a world is shown: the key bindings, the
// developer switch, the camera sensitivity and the main loop's timing averages. The application
// layer owns the settings and the main loop, so it hands them down as functions; each is asked at
// the moment its value is needed, so a setting changed in a menu acts on the next event. A hook
// left empty reads as nothing bound, devMode off, sensitivity 10 and timings of 0.

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarrytide {

struct WorldDisplayHooks {
    // The action name bound to a physical key.
    std::function<std::optional<std::string>(SDL_Scancode)> actionForScancode;
    std::function<bool()> devMode;
    std::function<int32_t()> cameraSensitivity;
    // Averages in milliseconds of the fixed updates and fast updates.
    std::function<double()> averageUpdateTime;
    std::function<double()> averageFastUpdateTime;
    // Whether the display enters its world behind a loading screen: the render objects are built
    // on a thread of their own and the frames show the loading screen's progress until they, the
    // octree's first upload and the chunks right around the player are ready. Without it the
    // first frame builds them and draws the world at once.
    bool loadingScreen = false;
};

} // namespace quarrytide
