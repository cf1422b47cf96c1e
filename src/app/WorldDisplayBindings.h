#pragma once
// What the world display reads of the application: the key bindings, devMode and the camera
// sensitivity of the settings, and the main loop's update timings, each read when asked.

#include "view/WorldDisplayHooks.h"

namespace quarrytide {

WorldDisplayHooks worldDisplayHooks();

} // namespace quarrytide
