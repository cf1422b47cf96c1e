// The temperature scale selector and the key pickers over the application's settings: each
// change lands in the settings file.
#include "app/SettingWidgetBindings.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/UiFixtures.h"
#include "ui/Layout.h"

namespace quarrytide {

namespace {
// Key codes map to scan codes through SDL's keyboard, which the dummy video driver sets up.
class SettingWidgetBindings : public SdlVideoWidgetTest {
protected:
    TempDir dir;
    ScopedWorkingDirectory inDir { dir.path() };

    // The file once the saves handed to the background writer are written.
    std::string savedFile(const Settings& values) const
    {
        Settings::waitForSaves();
        return readWholeFile(dir / values.getFileName());
    }
};
} // namespace

TEST_F(SettingWidgetBindings, ScaleClicksAndKeyBindingsAreSavedAtOnce)
{
    Settings values;
    values.sessionType = "client";
    std::unique_ptr<TemperatureScaleSelector> selector(makeTemperatureScaleSelector(values));
    selector->onResize(selector->getMinSize());
    const auto& row = static_cast<Layout&>(*selector->getChildren()[0].widget);
    selector->onMouseMoved(row.getChildren()[1].offset + glm::ivec2(1, 1));
    selector->onMouseDown(leftButton);
    selector->onMouseUp(leftButton);
    EXPECT_EQ(values.preferredTemperatureScale, TemperatureScale::Fahrenheit);
    EXPECT_EQ(getPreferredTemperatureScale(), TemperatureScale::Fahrenheit);
    EXPECT_NE(savedFile(values).find(
                  "preferredTemperatureScale=" + getTemperatureScaleEnumName(TemperatureScale::Fahrenheit)),
        std::string::npos);
    setPreferredTemperatureScale(TemperatureScale::Celsius);

    SettingsKeyBindings bindings(values);
    ScancodePicker picker(InputAction::forward, bindings);
    picker.focus();
    picker.onKeyUp(SDLK_b);
    EXPECT_EQ(bindings.getScancodeForAction(InputAction::forward), SDL_SCANCODE_B);
    EXPECT_NE(savedFile(values).find(std::string(InputAction::forward) + ":" + std::to_string(SDL_SCANCODE_B) + ";"),
        std::string::npos);
}

} // namespace quarrytide
