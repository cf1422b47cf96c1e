#pragma once
// The world types' creation forms, which the world creation screen shows for the chosen type:
// the survival form's seed field and the flat form's theme drop-down. The world types live below
// the widgets, so their forms are made here and found by the type's id.

#include <functional>
#include <memory>
#include <string>

#include "ui/Form.h"
#include "ui/SettingWidgets.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide {

// "World seed:" over a seed field that starts with a random number; acceptable while the text
// reads as a seed, and otherwise says why under the field ("The seed must be a number."). A seed
// read from a text with more after its number says so there, in the warning colour.
class SurvivalWorldType::CreationForm : public WorldTypeCreationForm {
public:
    explicit CreationForm(std::function<void()> onChange);

    std::shared_ptr<WorldTypeSettings> makeSettings() override;
    bool isAcceptable() override;
    std::string getRefusal() override;
    // The line under the seed field: empty while the text is a number and nothing else.
    FieldMessage getSeedMessage() const;
    std::string& getSeedText() { return seedText; }

private:
    // The text the seed field edits; made before the field, which the constructor's body builds.
    std::string seedText;
};

// "Theme:" over a drop-down of Grasslands, Desert and Rock solid, starting at Grasslands; always
// acceptable.
class FlatWorldType::CreationForm : public WorldTypeCreationForm {
public:
    using Theme = FlatWorldType::Theme;

    // The form has nothing to report, so onChange is not used.
    explicit CreationForm(std::function<void()> onChange);

    std::shared_ptr<WorldTypeSettings> makeSettings() override;
    bool isAcceptable() override { return true; }
    Theme getSelectedTheme() const { return selectedTheme; }

private:
    Theme selectedTheme = Theme::Grasslands;
};

// The form of the world type with this id ("main:survival", "main:flat"), owned by the caller;
// null for an id without a form. onChange runs when the form's input changes.
WorldTypeCreationForm* makeCreationForm(const std::string& typeId, std::function<void()> onChange);

} // namespace quarrytide
