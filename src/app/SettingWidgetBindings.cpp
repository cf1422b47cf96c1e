/*
 * Connects the toolkit's settings widgets to the application's settings, converting between SDL
 * scancodes and the plain ints the key pickers use.
 */
#include "app/SettingWidgetBindings.h"

namespace quarrytide {

std::optional<int> SettingsKeyBindings::getScancodeForAction(const std::string& action)
{
    const std::optional<SDL_Scancode> scancode = values.keyBindings.getScancodeForAction(action);
    if (!scancode)
        return std::nullopt;
    return static_cast<int>(*scancode);
}

void SettingsKeyBindings::setActionScancode(const std::string& action, int scancode)
{
    values.keyBindings.setActionScancode(action, static_cast<SDL_Scancode>(scancode));
}

TemperatureScaleSelector* makeTemperatureScaleSelector(Settings& values)
{
    // The lambda holds the settings by reference, so they must outlive the selector.
    return new TemperatureScaleSelector(values.preferredTemperatureScale, [&values] {
        setPreferredTemperatureScale(values.preferredTemperatureScale);
        values.saveInBackground();
    });
}

} // namespace quarrytide
