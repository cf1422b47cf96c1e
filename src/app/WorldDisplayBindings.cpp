/*
 * Builds the hooks the world display calls back through; the settings are read inside lambdas at
 * each call, so a changed setting shows without making new hooks.
 */
#include "app/WorldDisplayBindings.h"

#include "app/ClientMainLoop.h"
#include "app/Settings.h"
#include "screens/WorldOpening.h"

namespace quarrytide {

// A reference, so writing it changes WorldOpening's own flag.
bool& enterWorldsBehindLoadingScreen = WorldOpening::behindLoadingScreen;

WorldDisplayHooks worldDisplayHooks()
{
    WorldDisplayHooks hooks;
    hooks.actionForScancode = [](SDL_Scancode scancode) { return settings.keyBindings.getActionForScancode(scancode); };
    hooks.devMode = [] { return settings.devMode; };
    hooks.cameraSensitivity = [] { return settings.cameraSensitivity; };
    hooks.averageUpdateTime = &getAverageUpdateTime;
    hooks.averageFastUpdateTime = &getAverageFastUpdateTime;
    // Read once here, unlike the callbacks above.
    hooks.loadingScreen = enterWorldsBehindLoadingScreen;
    return hooks;
}

} // namespace quarrytide
