#include "ui/SettingWidgets.h"

#include <random>

#include "foundation/Material.h"
#include "foundation/SdlFunctions.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "ui/TextField.h"
#include "ui/Toggles.h"

namespace quarrytide {

std::string WorldSeedField::makeRandomSeedText()
{
    std::random_device device("default");
    std::mt19937_64 generator(device());
    return std::to_string(generator());
}

WorldSeedField::WorldSeedField(std::string& seed, std::function<void()> onEnter)
    : CompoundWidget(new Row(Layout::WithProportion<1> {}, new TextField(seed, std::move(onEnter)),
        (new Button("", [&seed] { seed = makeRandomSeedText(); }))->withIcon(Material::random)->withToolTip("Random")))
{
}

WorldAvatarPicker::WorldAvatarPicker(WorldAvatar& avatar)
    : CompoundWidget(new Row(makeToggles(avatar)))
{
}

std::vector<Widget*> WorldAvatarPicker::makeToggles(WorldAvatar& avatar)
{
    std::vector<Widget*> toggles;
    for (const WorldAvatar option : worldAvatarList)
        toggles.push_back(new IconToggle<WorldAvatar>(avatar, option, getWorldAvatarMaterial(option)));
    return toggles;
}

namespace {
Widget* makeScaleToggle(
    TemperatureScale& scale, TemperatureScale option, const Material& icon, std::function<void()> save)
{
    auto* const toggle = new IconToggle<TemperatureScale>(scale, option, icon);
    toggle->onSelect = std::move(save);
    return toggle;
}
} // namespace

TemperatureScaleSelector::TemperatureScaleSelector(TemperatureScale& scale, std::function<void()> save)
    : CompoundWidget(new Row(makeScaleToggle(scale, TemperatureScale::Celsius, Material::tempCelsius, save),
        makeScaleToggle(scale, TemperatureScale::Fahrenheit, Material::tempFahrenheit, save),
        makeScaleToggle(scale, TemperatureScale::Kelvin, Material::tempKelvin, save)))
{
}

ScancodePicker::ScancodePicker(std::string action, KeyBindingEditor& bindings)
    : action(std::move(action))
    , bindings(bindings)
{
}

void ScancodePicker::draw(IGuiPainter& painter)
{
    const int row = isFocused() ? 20 : (isMouseInside() ? 10 : 0);
    painter.drawMaterial(Material::scancodePicker, 0, row, 64, 10, 0, 0, 64, 10, IGuiPainter::opaqueWhite);
    std::string name;
    if (const std::optional<int> scancode = bindings.getScancodeForAction(action))
        name = sdl::SDL_GetKeyName(sdl::SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(*scancode)));
    // A name wider than the cap's face keeps its start and ends in "...", never cut at both
    // ends by the centring; the pointer over it shows it whole.
    const std::string label = cutText(Font::generic, name, size.x - 2);
    const int width = IGuiPainter::measureText(Font::generic, label, false).x;
    // Capitals stand on the face's last row and descenders reach the shadow row under it, as the
    // cap is drawn for; a row lower puts the capitals on the shadow and cuts the descenders.
    painter.drawText(Font::generic, (size.x - width) / 2, 1, label, false, IGuiPainter::opaqueWhite);
    if (label != name && isMouseInside())
        painter.createToolTip().addLine(IGuiPainter::opaqueWhite, name);
}

void ScancodePicker::onKeyUp(int key)
{
    if (key != 27) {
        bindings.setActionScancode(action, sdl::SDL_GetScancodeFromKey(key));
        bindings.save();
    }
    if (focused == this)
        focused = nullptr;
}

} // namespace quarrytide
