/*
 * Looks a world type's id up in a table of form makers and implements the two forms the table
 * knows. makeCreationForm hands onChange to the form it makes. The survival form stores only the
 * typed text and parses it afresh for each question, so message, refusal, acceptance and settings
 * follow the same text. The flat form stores a theme that its selector edits and turns it into
 * settings on request.
 */
#include "screens/WorldTypeForms.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/EnumSelector.h"
#include "ui/Form.h"
#include "ui/Layout.h"

namespace quarrytide {

namespace {
using FormMaker = WorldTypeCreationForm* (*)(std::function<void()>);

template <typename Form> WorldTypeCreationForm* makeForm(std::function<void()> onChange)
{
    return new Form(std::move(onChange));
}

const std::unordered_map<std::string, FormMaker>& formMakers()
{
    // Filled on the first call and kept for the rest of the program. An id without an entry here
    // gets no form.
    static const std::unordered_map<std::string, FormMaker> makers {
        { "main:survival", &makeForm<SurvivalWorldType::CreationForm> },
        { "main:flat", &makeForm<FlatWorldType::CreationForm> },
    };
    return makers;
}

std::vector<EnumSelector<FlatWorldType::Theme>::Option> themeOptions()
{
    std::vector<EnumSelector<FlatWorldType::Theme>::Option> options;
    // The options appear in the order of this list, and a theme left out of it is not offered.
    for (const FlatWorldType::Theme theme :
        { FlatWorldType::Theme::Grasslands, FlatWorldType::Theme::Desert, FlatWorldType::Theme::RockSolid })
        options.push_back({ theme, FlatWorldType::themeLabel(theme) });
    return options;
}
} // namespace

SurvivalWorldType::CreationForm::CreationForm(std::function<void()> onChange)
{
    // Two lines hold either refusal on a page 150 wide, so a seed's message moves nothing.
    constexpr int seedMessageLines = 2;
    // The field works on seedText itself and the message callback captures this, so the form must
    // stay at one address while its widgets live.
    addChildren(new Column(new FormField(
        "World seed:", seedText, new WorldSeedField(seedText, std::move(onChange)), [this] { return getSeedMessage(); },
        seedMessageLines)));
    seedText = WorldSeedField::makeRandomSeedText();
}

FieldMessage SurvivalWorldType::CreationForm::getSeedMessage() const
{
    // The refusal comes first, so the note is looked up only for text without an error.
    if (std::string refusal = getSeedTextError(seedText); !refusal.empty())
        return refusal;
    return { getSeedTextNote(seedText), Color::warning };
}

std::string SurvivalWorldType::CreationForm::getRefusal() { return getSeedTextError(seedText); }

bool SurvivalWorldType::CreationForm::isAcceptable() { return readSeedText(seedText).has_value(); }

std::shared_ptr<WorldTypeSettings> SurvivalWorldType::CreationForm::makeSettings()
{
    // Parsed again instead of relying on an earlier isAcceptable(): text that is no seed gives
    // null, which the caller has to expect.
    const std::optional<uint64_t> seed = readSeedText(seedText);
    if (!seed)
        return nullptr;
    return std::make_shared<SurvivalWorldType::Settings>(*seed);
}

FlatWorldType::CreationForm::CreationForm(std::function<void()>)
    : WorldTypeCreationForm(
        new Column(new FormField("Theme:", selectedTheme, new EnumSelector<Theme>(selectedTheme, themeOptions()))))
{
}

std::shared_ptr<WorldTypeSettings> FlatWorldType::CreationForm::makeSettings()
{
    return FlatWorldType::settingsForTheme(selectedTheme);
}

WorldTypeCreationForm* makeCreationForm(const std::string& typeId, std::function<void()> onChange)
{
    const auto found = formMakers().find(typeId);
    return found == formMakers().end() ? nullptr : found->second(std::move(onChange));
}

} // namespace quarrytide
