/*
 * Builds the pause menu's widget tree, taking the settings entry from an installed factory or else
 * from a plain tab list. The factory is read each time a menu is made, so replacing it affects
 * only later menus.
 */
#include "view/PauseMenu.h"

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "ui/AchievementsTab.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/WorldStatsTab.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
PauseSettingsFactory& settingsFactory()
{
    // Constructed on first use, so a factory can be installed even during static initialisation.
    static PauseSettingsFactory factory;
    return factory;
}

// The display must have a world, since its pointer is dereferenced here.
Widget* makeSettingsEntry(WorldDisplay& display)
{
    std::vector<TabList::Page*> pages {
        new TabList::Page(Material::achievementsTab, "Achievements", new AchievementsTab(display.getPlayer())),
        new TabList::Page(Material::statsIcon, "Stats", new WorldStatsTab(*display.getWorld())),
    };
    // The move hands the pages over, so this branch has to return before the code below uses them.
    if (settingsFactory())
        return settingsFactory()(std::move(pages));
    // The constructor takes the first page, so the loop adds from index 1.
    auto* const tabs = new TabList(pages.front());
    for (size_t i = 1; i < pages.size(); ++i)
        tabs->addPages(pages[i]);
    return tabs;
}
} // namespace

void setPauseSettingsFactory(PauseSettingsFactory factory) { settingsFactory() = std::move(factory); }

const PauseSettingsFactory& getPauseSettingsFactory() { return settingsFactory(); }

Widget* makePauseMenu(WorldDisplay& display)
{
    // "Continue" closes the menu at the next fast update, not inside its own click.
    return new Center(new Column(new Button("Continue", [&display] { display.closeOverlayRequested = true; }),
        new HorizontalSeparator(), makeSettingsEntry(display), new HorizontalSeparator(),
        (new Button("Save and quit", [&display] { display.onQuit(); }))
            ->withIcon(Material::exitIcon)
            ->withFaceColor(Color::back)));
}

} // namespace quarrytide
