/*
 * Builds the settings editor as a tree of widgets bound directly to the global settings. Small row
 * helpers pair a label with a control, the page functions gather rows into scrolling pages, and
 * makeSettingsTabList puts those pages behind the caller's own. Sliders and switches get a
 * reference to their field and a callback that saves; key rows go through one shared editor.
 * withSettingsFileNotice then sets the file notice beneath the tabs.
 */
#include "app/SettingsPanel.h"

#include <functional>

#include "app/SettingWidgetBindings.h"
#include "app/Settings.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"

namespace quarrytide {

namespace settingsPanelParts {
constexpr int settingsPageMinHeight = 100;

// The key pickers of every panel edit the global settings through this one editor.
SettingsKeyBindings& globalKeyBindings()
{
    // Built on the first call and kept until the program ends, so a picker can hold the reference
    // for as long as it lives.
    static SettingsKeyBindings bindings(settings);
    return bindings;
}

// The window's thread never waits for the disk: the file is written in the background.
void saveSettings() { settings.saveInBackground(); }

// The label at the left; the spacer takes the spare width and pushes the control to the right.
Widget* settingRow(const char* label, Widget* control)
{
    return new Row(new Center(new Label(label, IGuiPainter::opaqueWhite)), Layout::WithProportion<1> {},
        makeSpacer({ 4, 0 }), control);
}

// The slider keeps working on the field after this call, so the field must outlive the widget, as
// the members of the global settings do. In valueText the number replaces "$+": a distance of 16
// with "$+ chunks" reads "16 chunks".
Widget* sliderRow(const char* label, int32_t& field, int32_t min, int32_t max, const char* valueText)
{
    return settingRow(label, new Slider<int32_t>(field, min, max, valueText, saveSettings));
}

Widget* switchRow(const char* label, bool& field)
{
    // The callback ignores the new value because the switch is bound to the field itself, and a
    // save writes the whole file anyway.
    return settingRow(label, new Switch(field, [](bool) { saveSettings(); }));
}

TabList::Page* settingsPage(const Material& icon, const char* title, const std::vector<Widget*>& rows)
{
    return new TabList::Page(icon, title, new ScrollPanel(settingsPageMinHeight, new ListView(rows)));
}

TabList::Page* makeGraphicsPage()
{
    // These ranges limit only the sliders. A view distance may be 1 to 126 in the settings, so a
    // value set elsewhere, such as 64, can lie beyond the slider's end at 32.
    return settingsPage(Material::graphicsSettings, "Graphics",
        {
            sliderRow("Horizontal viewing distance:", settings.horizontalViewDistance, 4, 32, "$+ chunks"),
            sliderRow("Vertical viewing distance:", settings.verticalViewDistance, 4, 32, "$+ chunks"),
            sliderRow("Field of view:", settings.fov, 30, 120, "$+"),
            sliderRow("Camera sensitivity:", settings.cameraSensitivity, 1, 30, "$+"),
            sliderRow("God ray samples:", settings.godRaySamples, 0, 100, "$+"),
            sliderRow("Game resolution:", settings.framebufferResolution, 1, 100, "$+%"),
            switchRow("Particle effects:", settings.particleEffects),
            switchRow("Anti-aliasing (FXAA):", settings.fxaa),
            switchRow("Ambient occlusion:", settings.ambientOcclusion),
            switchRow("Shadows:", settings.shadows),
        });
}

TabList::Page* makeAudioPage()
{
    return settingsPage(
        Material::audioSettings, "Audio", { sliderRow("Master volume:", settings.masterVolume, 0, 100, "$+%") });
}

TabList::Page* makeMiscellaneousPage()
{
    return settingsPage(Material::screwdriver, "Miscellaneous",
        { settingRow("Temperature scale:", makeTemperatureScaleSelector(settings)) });
}

// The label has no colon, since makeKeyBindingSetting appends it.
struct KeyBindingRow {
    const char* action;
    const char* label;
};

constexpr KeyBindingRow playerKeyRows[] = {
    { InputAction::forward, "Walk forward" },
    { InputAction::backwards, "Walk backwards" },
    { InputAction::left, "Walk left" },
    { InputAction::right, "Walk right" },
    { InputAction::jump, "Jump" },
    { InputAction::crouch, "Crouch" },
    { InputAction::sprint, "Sprint" },
    { InputAction::inventory, "Inventory" },
    { InputAction::dropItem, "Drop item" },
    { InputAction::thirdPerson, "Third person view" },
    { InputAction::playerList, "Show player list" },
    { InputAction::chat, "Open chat" },
    { InputAction::map, "Map" },
};

constexpr KeyBindingRow developerKeyRows[] = {
    { InputAction::debugOverlay, "Toggle the debug overlay" },
    { InputAction::gpuDebugMode, "Switch GPU debug mode" },
};

// Gives 13 rows normally and 15 in developer mode.
TabList::Page* makeKeyBindingsPage()
{
    std::vector<Widget*> rows;
    for (const KeyBindingRow& row : playerKeyRows)
        rows.push_back(makeKeyBindingSetting(row.action, row.label));
    // Read once: the rows are left out, not hidden, without developer mode.
    if (settings.devMode)
        for (const KeyBindingRow& row : developerKeyRows)
            rows.push_back(makeKeyBindingSetting(row.action, row.label));
    return settingsPage(Material::keyBindings, "Key bindings", rows);
}
} // namespace settingsPanelParts

Widget* makeKeyBindingSetting(const std::string& action, const char* label)
{
    // The lambda copies the action: the parameter may refer to a temporary string made from a
    // table's text, which is gone once this call returns. The reset comes before the save because
    // saving hands over the file's text as it is at that moment.
    Button* const reset = (new Button("",
                               [action] {
                                   settings.keyBindings.resetActionMapping(action);
                                   settingsPanelParts::saveSettings();
                               }))
                              ->withIcon(Material::reset)
                              ->withFaceColor(Color::reset)
                              ->withToolTip("Reset to default");
    return new Row(new Center(new Label(formatString("$+:", label), IGuiPainter::opaqueWhite)),
        Layout::WithProportion<1> {}, makeSpacer(),
        new Center(new ScancodePicker(action, settingsPanelParts::globalKeyBindings())), makeSpacer({ 2, 0 }), reset);
}

TabList* makeSettingsTabList(const std::vector<TabList::Page*>& extraPages)
{
    // The four settings pages are always added, so the list is never empty and front() is valid
    // even without extra pages.
    std::vector<TabList::Page*> pages = extraPages;
    pages.push_back(settingsPanelParts::makeGraphicsPage());
    pages.push_back(settingsPanelParts::makeAudioPage());
    pages.push_back(settingsPanelParts::makeMiscellaneousPage());
    pages.push_back(settingsPanelParts::makeKeyBindingsPage());
    auto* const tabs = new TabList(pages.front());
    // Starts at 1 because the constructor already took the first page. With two extra pages there
    // are six in all, and the loop adds indices 1 to 5.
    for (size_t i = 1; i < pages.size(); ++i)
        tabs->addPages(pages[i]);
    return tabs;
}

Widget* withSettingsFileNotice(TabList* tabs)
{
    // The notice is fetched through a function, not passed as text, because it becomes empty once
    // a changed setting has been saved; the label then gives way to a spacer.
    return new Column(tabs,
        new Builder<std::string>([] { return settings.getFileNotice(); },
            [](const std::string& notice) -> Widget* {
                if (notice.empty())
                    return makeSpacer();
                // A width of 0 keeps a long notice from widening the column, so the text wraps at
                // the width of the tab list.
                return (new Label(notice, Color::warning, Label::Wrap::AtSpaces))->withWidth(0);
            }));
}

} // namespace quarrytide
