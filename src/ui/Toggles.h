#pragma once
// Widgets that set a variable owned by someone else and then tell the owner. An IconToggle is one
// icon of a radio group: a click stores its own option into the group's shared variable, with
// the select sound, and runs onSelect, also when the variable already held that option; it shows
// itself selected whenever the variable equals its option, whoever set it. A Switch flips a bool:
// a click flips it with a sound, Space or Return while it is focused flips it silently, and Tab
// reaches it.

#include <functional>
#include <string>
#include <utility>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "render/IGuiPainter.h"
#include "ui/Widget.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

template <typename T> class IconToggle : public Widget {
public:
    IconToggle(T& target, T option, const Material& icon)
        : target(target)
        , option(std::move(option))
        , icon(icon)
    {
    }

    // Run after a click stored the option; does nothing unless the maker sets it.
    std::function<void()> onSelect = [] {};
    // Shown while the mouse is over the toggle; empty means none.
    std::string toolTip;

    // The icon + 2 pixels on each side.
    glm::ivec2 getMinSize() override { return { icon.width() + 4, icon.height() + 4 }; }

    void draw(IGuiPainter& painter) override
    {
        const int w = size.x;
        const int h = size.y;
        painter.drawRect(0, 0, w, h, target == option ? Color::selection : Color::widgetBackground);
        painter.drawMaterial(icon, 2, 2);
        if (!isMouseInside())
            return;
        painter.drawRect(0, 0, 1, h, Color::focused);
        painter.drawRect(w - 1, 0, 1, h, Color::focused);
        painter.drawRect(1, 0, w - 2, 1, Color::focused);
        painter.drawRect(1, h - 1, w - 2, 1, Color::focused);
        if (!toolTip.empty())
            painter.createToolTip().addLine(IGuiPainter::opaqueWhite, toolTip);
    }

    void onMouseUp(uint8_t button) override
    {
        Widget::onMouseUp(button);
        if (button != leftButton || !isMouseInside())
            return;
        IWidgetPlatform::current().playSound(Sound::select);
        target = option;
        onSelect();
    }

private:
    T& target;
    T option;
    const Material& icon;
};

class Switch : public Widget {
public:
    using OnChange = std::function<void(bool)>;

    explicit Switch(
        bool& value, OnChange onChange = [](bool) {})
        : value(value)
        , onChange(std::move(onChange))
    {
    }

    glm::ivec2 getMinSize() override { return { 27, 8 }; }
    // One of the four 27 x 8 frames of the switch image: the focused column at x 27, the on row
    // at y 8.
    void draw(IGuiPainter& painter) override;
    void onMouseUp(uint8_t button) override;
    // Space (32) and Return (13) flip the switch without a sound.
    void onKeyDown(int key) override;
    void getInternalTabOrder(std::vector<Widget*>& order) override { order.push_back(this); }

private:
    void flip();

    bool& value;
    OnChange onChange;
};

} // namespace quarrytide
