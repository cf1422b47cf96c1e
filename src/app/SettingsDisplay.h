#pragma once
// The settings screen of the main menu: the settings panel under the title "Settings", with a
// "Back" button centred below that returns to the screen underneath. Closing the window ends the
// program as on any screen.

#include "screens/WidgetDisplay.h"

namespace quarrytide {

class SettingsDisplay : public WidgetDisplay {
public:
    SettingsDisplay();
};

} // namespace quarrytide
