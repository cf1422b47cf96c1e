#pragma once
// The editor of the client's settings: a tab list of pages whose rows each bind one control to one
// field of the global `settings` and save the settings file after every change, so a change
// holds from then on. The file is written by the settings' background writer, which folds the
// changes of a slider's drag into few writes of the latest values; the window's thread never
// waits for it. There is no apply or cancel step.
//
// The pages are, in tab order, the caller's extra pages, "Graphics", "Audio", "Miscellaneous" and
// "Key bindings"; the first of them is shown when the panel opens. The key-binding page lists the
// debugging actions only when developer mode is on at the time the panel is built. Under the pages
// stands what became of a settings file that could not be read at the start, while there is such
// a notice (Settings::getFileNotice). The panel keeps no state of its own: the controls read
// `settings` on every draw, so values changed elsewhere show at once. Main thread only.

#include <string>
#include <type_traits>
#include <vector>

#include "ui/Containers.h"
#include "ui/TabList.h"

namespace quarrytide {

// One key-binding row: "<label>:", the key picker of the action, and a button that binds the
// action to its default key again and saves.
Widget* makeKeyBindingSetting(const std::string& action, const char* label);

// The tab list of the extra pages (taken) followed by the four settings pages.
TabList* makeSettingsTabList(const std::vector<TabList::Page*>& extraPages);

// The tab list over the settings file's notice, which wraps at the list's width.
Widget* withSettingsFileNotice(TabList* tabs);

template <typename... Pages> class SettingsPanel : public CompoundWidget {
    static_assert((std::is_same_v<Pages, TabList::Page*> && ...), "the extra pages are TabList::Page*");

public:
    // Takes the extra pages, which come first in the tab order.
    explicit SettingsPanel(Pages... extraPages)
        : CompoundWidget(withSettingsFileNotice(makeSettingsTabList(std::vector<TabList::Page*> { extraPages... })))
    {
    }
    ~SettingsPanel() override = default;
};

} // namespace quarrytide
