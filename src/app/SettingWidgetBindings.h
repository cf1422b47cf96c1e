#pragma once
// The settings widgets of the toolkit over the application's settings: the key pickers edit the
// key bindings through SettingsKeyBindings, and the temperature scale selector stores the scale
// in the settings, makes it the one text is formatted in, and saves the file after every click.
// The saves are written in the background (Settings::saveInBackground): these widgets live on the
// window's thread.

#include "app/Settings.h"
#include "ui/SettingWidgets.h"

namespace quarrytide {

class SettingsKeyBindings : public KeyBindingEditor {
public:
    // values must outlive this.
    explicit SettingsKeyBindings(Settings& values)
        : values(values)
    {
    }
    std::optional<int> getScancodeForAction(const std::string& action) override;
    void setActionScancode(const std::string& action, int scancode) override;
    void save() override { values.saveInBackground(); }

private:
    Settings& values;
};

TemperatureScaleSelector* makeTemperatureScaleSelector(Settings& values);

} // namespace quarrytide
