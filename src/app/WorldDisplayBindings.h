#pragma once
// What the world display reads of the application: the key bindings, devMode and the camera
// sensitivity of the settings, and the main loop's update timings, each read when asked.

#include "view/WorldDisplayHooks.h"

namespace quarrytide {

WorldDisplayHooks worldDisplayHooks();

// Whether the worlds shown from now on are opened and entered behind the loading screen
// (WorldOpening, WorldDisplayHooks::loadingScreen). The client's main loop sets it for its run;
// code that draws a world frame by frame without the main loop's updates leaves it off.
extern bool& enterWorldsBehindLoadingScreen;

} // namespace quarrytide
