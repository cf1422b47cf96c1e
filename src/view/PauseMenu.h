#pragma once
// The menu that Escape opens over a world: "Continue", the settings with the "Achievements" and
// "Stats" pages, and "Save and quit". The settings panel belongs to the client's screens, which
// install a factory for it once; it receives the two extra pages and returns the panel holding
// them. Until one is installed the menu shows the two pages alone in a tab list. Main thread only.

#include <functional>
#include <vector>

#include "ui/TabList.h"

namespace quarrytide {

class Widget;
class WorldDisplay;

// Takes ownership of the pages.
using PauseSettingsFactory = std::function<Widget*(std::vector<TabList::Page*> extraPages)>;
// An empty factory removes the settings entry again.
void setPauseSettingsFactory(PauseSettingsFactory factory);
// The installed factory; empty when none is.
const PauseSettingsFactory& getPauseSettingsFactory();

// The menu for the display, owned by the caller.
Widget* makePauseMenu(WorldDisplay& display);

} // namespace quarrytide
