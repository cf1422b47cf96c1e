#pragma once
// The hub the client shows once loading is complete: the animated logo, the build's version and
// four ways on (single-player worlds, multi-player servers, the settings, quit). It stays on the
// stack under every screen it opens, so their back buttons return to it.

#include "screens/WidgetDisplay.h"

namespace quarrytide {

class Center;
struct Version;

class MainMenuDisplay : public WidgetDisplay {
public:
    MainMenuDisplay();

    void onSinglePlayer();
    void onMultiPlayer();
    void onSettings();
    // Logs the choice and ends the program: the "Quit" button, and closing the window while the
    // menu is on top.
    void onQuit() override;

    // The version line: the version's numbers in the faded colour, or for version 0.0.0 a warning
    // that this is a development build between two alert icons.
    static Center* makeVersionViewer(const Version& version);
    static Center* makeVersionViewer();
};

} // namespace quarrytide
