/*
 * Registers two callbacks that connect the pause menu and the reactor panels to the global
 * settings.
 */
#include "app/SettingsHooks.h"

#include "app/Settings.h"
#include "app/SettingsPanel.h"
#include "controllers/ReactorPanels.h"
#include "view/PauseMenu.h"

namespace quarrytide {

void installSettingsHooks()
{
    setPauseSettingsFactory([](std::vector<TabList::Page*> extraPages) -> Widget* {
        // SettingsPanel fixes its page count at compile time; other counts go through the same
        // calls its constructor makes.
        if (extraPages.size() == 2)
            return new SettingsPanel<TabList::Page*, TabList::Page*>(extraPages[0], extraPages[1]);
        return new CompoundWidget(withSettingsFileNotice(makeSettingsTabList(extraPages)));
    });
    onPanelTemperatureScaleChosen = [](TemperatureScale scale) {
        settings.preferredTemperatureScale = scale;
        settings.saveInBackground();
    };
}

} // namespace quarrytide
