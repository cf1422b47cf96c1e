/*
 * Draws clickable widgets and turns mouse events into a stored callback. For Button, a left press
 * inside sets a held flag that the next left release clears, and drawing reads that flag together
 * with the hover and the enabled test. Because the test and the face colour are functions called
 * when needed, a button follows outside state without being told. MenuButton keeps no held state
 * and acts on the release alone.
 */
#include "ui/Button.h"

#include "foundation/Color.h"
#include "foundation/Sound.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "ui/Label.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

namespace {
constexpr int iconWidth = 10;

// An empty label counts as 0 wide, so an icon-only button is exactly 0 + 10 + 6 = 16 pixels wide.
int labelWidth(const std::string& label)
{
    return label.empty() ? 0 : IGuiPainter::measureText(Font::generic, label, false).x;
}
} // namespace

Button::Button(std::string label, Action action)
    : label(std::move(label))
    , action(std::move(action))
    , faceColor([] { return Color::action; })
    , isEnabled([] { return true; })
{
}

Button* Button::withToolTip(std::string text)
{
    toolTip = std::move(text);
    return this;
}

Button* Button::withFaceColor(glm::vec4 color)
{
    faceColor = [color] { return color; };
    return this;
}

Button* Button::withFaceColor(std::function<glm::vec4()> color)
{
    faceColor = std::move(color);
    return this;
}

Button* Button::enabledIf(std::function<bool()> enabled)
{
    isEnabled = std::move(enabled);
    return this;
}

Button* Button::withIcon(const Material& image)
{
    // Only the address is kept, so the material must outlive the button.
    icon = &image;
    return this;
}

glm::ivec2 Button::getMinSize() { return { labelWidth(label) + (icon ? iconWidth : 0) + 6, 14 }; }

void Button::onMouseDown(uint8_t button)
{
    Widget::onMouseDown(button);
    // Set even while the button is disabled; draw tests the enabled state as well, so a disabled
    // face stays still.
    if (button == leftButton && isMouseInside())
        pressed = true;
}

void Button::onMouseUp(uint8_t button)
{
    Widget::onMouseUp(button);
    if (button != leftButton)
        return;
    // Cleared before the tests below, so a release outside or on a disabled button also ends the
    // hold, and nothing touches the member after the action.
    pressed = false;
    if (!isEnabled() || !isMouseInside())
        return;
    IWidgetPlatform::current().playSound(Sound::buttonClick);
    // The action may delete this button (a screen that replaces itself): it comes last.
    action();
}

void Button::draw(IGuiPainter& painter)
{
    const int width = size.x;
    const int height = size.y;
    const bool enabled = isEnabled();
    const bool hovered = isMouseInside();
    // The hold lasts until the left release, so dragging the pointer off raises the face and
    // dragging it back lowers it again.
    const int drop = enabled && hovered && pressed ? 2 : 0;
    painter.drawRect(0, drop, width, height - drop, Color::shadow);
    if (enabled && hovered)
        painter.drawRect(0, drop, width, height - 2, Color::focused);
    // At 14 high, the raised face covers rows 1 to 10, leaving a 1-pixel border and 2 rows of
    // shadow below; pressed, it covers rows 3 to 12 and the border hides that shadow.
    painter.drawRect(1, drop + 1, width - 2, height - 4, enabled ? faceColor() : Color::disabled);
    const glm::ivec2 measured = IGuiPainter::measureText(Font::generic, label, false);
    const int contentWidth = labelWidth(label) + (icon ? iconWidth : 0);
    int x = (width - contentWidth) / 2;
    const int y = (height - measured.y) / 2;
    if (icon) {
        painter.drawMaterial(*icon, x + 1, y + drop - 2, IGuiPainter::opaqueWhite);
        x += iconWidth;
    }
    glm::vec4 labelColor = Color::faded;
    if (enabled) {
        // The shadow copy lies one pixel below the white text; a disabled label has none.
        painter.drawText(Font::generic, x, y + drop, label, false, Color::shadow);
        labelColor = IGuiPainter::opaqueWhite;
    }
    painter.drawText(Font::generic, x, y + drop - 1, label, false, labelColor);
    if (hovered && toolTip)
        painter.createToolTip().addLine(IGuiPainter::opaqueWhite, *toolTip);
}

MenuButton::MenuButton(Widget* content, std::function<void()> action)
    : Layout(content)
    , action(std::move(action))
{
}

MenuButton::MenuButton(const std::string& label, std::function<void()> action)
    : MenuButton(new Label(label, IGuiPainter::opaqueWhite), std::move(action))
{
}

void MenuButton::layout()
{
    Child& child = onlyChild();
    child.offset = { 1, 1 };
    child.widget->onResize(size - glm::ivec2(2, 2));
}

glm::ivec2 MenuButton::getMinSize() { return onlyChild().widget->getMinSize() + glm::ivec2(2, 2); }

void MenuButton::draw(IGuiPainter& painter)
{
    // The highlight goes first so that the content is drawn over it.
    if (isMouseInside())
        painter.drawRect(0, 0, size.x, size.y, Color::selection);
    Layout::draw(painter);
}

void MenuButton::onMouseUp(uint8_t button)
{
    if (button != leftButton || !isMouseInside())
        return;
    IWidgetPlatform::current().playSound(Sound::select);
    action();
    // Only queues the popup, so a menu button inside it outlives its own handler.
    closePopup();
}

} // namespace quarrytide
