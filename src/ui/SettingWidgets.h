#pragma once
// Small widgets of the creation screens and the settings editor. WorldSeedField is a text field
// with a button that writes a fresh random seed into it; WorldAvatarPicker is a row of icon
// toggles over a world's avatar; TemperatureScaleSelector chooses the temperature scale and saves
// it at once; ScancodePicker shows the key of one input action and binds the action to the next
// key released while it is focused (Escape keeps the binding). The settings these change belong
// to the application, which hands them down: the scale as a variable and a save function, the
// key bindings through KeyBindingEditor. WorldTypeCreationForm is the base of the world types'
// creation forms.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Utilities.h"
#include "ui/Containers.h"
#include "world/WorldIndex.h"

namespace quarrytide {

class WorldTypeSettings;

class WorldSeedField : public CompoundWidget {
public:
    // seed must outlive the field.
    WorldSeedField(std::string& seed, std::function<void()> onEnter);
    // The decimal digits of the first output of a 64-bit Mersenne Twister seeded from the
    // system's random device: 1 to 20 digits.
    static std::string makeRandomSeedText();
};

class WorldAvatarPicker : public CompoundWidget {
public:
    explicit WorldAvatarPicker(WorldAvatar& avatar);
    // One toggle per avatar, in list order.
    static std::vector<Widget*> makeToggles(WorldAvatar& avatar);
};

class TemperatureScaleSelector : public CompoundWidget {
public:
    // Celsius, Fahrenheit and kelvin, in this order; every click, also on the chosen scale, stores
    // it and runs save.
    TemperatureScaleSelector(TemperatureScale& scale, std::function<void()> save);
};

// The key bindings as the application keeps them.
class KeyBindingEditor {
public:
    virtual ~KeyBindingEditor() = default;
    virtual std::optional<int> getScancodeForAction(const std::string& action) = 0;
    // The action's old key and any action that had the new key lose their binding.
    virtual void setActionScancode(const std::string& action, int scancode) = 0;
    // Writes the settings file.
    virtual void save() = 0;
};

class ScancodePicker : public Widget {
public:
    // bindings must outlive the picker.
    ScancodePicker(std::string action, KeyBindingEditor& bindings);

    glm::ivec2 getMinSize() override { return { 64, 10 }; }
    // The frame at row 20 when focused, 10 when hovered, else 0, and the bound key's name, cut
    // at its end to the cap's width (whole in the tool tip).
    void draw(IGuiPainter& painter) override;
    void onKeyUp(int key) override;

private:
    std::string action;
    KeyBindingEditor& bindings;
};

class WorldTypeCreationForm : public CompoundWidget {
public:
    explicit WorldTypeCreationForm(Widget* content)
        : CompoundWidget(content)
    {
    }
    // The settings from the form's current values; empty when they cannot be used.
    virtual std::shared_ptr<WorldTypeSettings> makeSettings() = 0;
    virtual bool isAcceptable() = 0;
    // Why the form is not acceptable, as its page says it; empty while it is.
    virtual std::string getRefusal() { return ""; }

protected:
    // For a form whose widgets edit its members: it adds them with addChildren in its
    // constructor's body, once the members are made.
    WorldTypeCreationForm() = default;
};

} // namespace quarrytide
