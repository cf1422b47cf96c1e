#pragma once
// The drop-down chooser: a one-line box showing the label of the caller's current value, which
// any mouse button on it, or Space or Return while it is focused, opens into a popup list of one
// menu button per option. Choosing an option stores its value, also an unchanged one, and runs
// onChange. The selector keeps its own copies of the option labels, so callers may pass labels
// built on the fly. Of two options with one value the later label is shown; a value that no
// option has shows an empty label.

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

template <typename T> class EnumSelector : public Widget {
public:
    struct Option {
        T value;
        std::string label;
    };

    // An empty option list stops the program.
    EnumSelector(
        T& value, const std::vector<Option>& options, std::function<void()> onChange = [] {})
        : value(value)
        , options(options)
        , onChange(std::move(onChange))
    {
        if (options.empty())
            crash("EnumSelector constructed without options.");
        for (const Option& option : options)
            labels.insert_or_assign(option.value, option.label);
    }

    // Opens the popup of options flush below the selector, after closing any open popup.
    void activate()
    {
        std::vector<Widget*> buttons;
        buttons.push_back(makeSpacer({ size.x - 2, 0 }));
        for (const Option& option : options)
            buttons.push_back(new MenuButton(option.label, [this, &option] {
                value = option.value;
                onChange();
            }));
        IWidgetPlatform::current().playSound(Sound::select);
        openPopup({ 0, size.y }, new Column(buttons));
    }

    glm::ivec2 getMinSize() override { return { 70, 13 }; }

    void draw(IGuiPainter& painter) override
    {
        painter.drawRect(
            0, 0, size.x, size.y, isMouseInside() || isFocused() ? Color::selection : IGuiPainter::opaqueBlack);
        const auto label = labels.find(value);
        if (label != labels.end())
            painter.drawText(Font::generic, 2, (size.y - 7) / 2, label->second, false, IGuiPainter::opaqueWhite);
        painter.drawMaterial(Material::dropdown, size.x - 13, 0);
    }

    // Any button opens the popup; the press does not focus the selector.
    void onMouseDown(uint8_t) override
    {
        if (isMouseInside())
            activate();
    }
    void onKeyDown(int key) override
    {
        if (key == 32 || key == 13)
            activate();
    }
    void getInternalTabOrder(std::vector<Widget*>& order) override { order.push_back(this); }

private:
    T& value;
    std::unordered_map<T, std::string> labels;
    std::vector<Option> options;
    std::function<void()> onChange;
};

} // namespace quarrytide
