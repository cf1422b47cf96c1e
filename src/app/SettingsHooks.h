#pragma once
// Hands the client's settings to the parts below the application that change them: the pause
// menu over a world gets the settings panel behind its own pages, and a temperature scale picked
// in a reactor panel is stored in the settings and saved. Called once at the client's start, on
// the main thread, before any world is shown.

namespace quarrytide {

void installSettingsHooks();

} // namespace quarrytide
