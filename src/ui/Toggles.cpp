/*
 * Draws a switch and flips its bool; mouse and keys share flip, which stores the value before
 * onChange runs.
 */
#include "ui/Toggles.h"

namespace quarrytide {

void Switch::draw(IGuiPainter& painter)
{
    painter.drawMaterial(
        Material::switchUI, isFocused() ? 27 : 0, value ? 8 : 0, 27, 8, 0, 0, 27, 8, IGuiPainter::opaqueWhite);
}

void Switch::flip()
{
    value = !value;
    onChange(value);
}

void Switch::onMouseUp(uint8_t button)
{
    Widget::onMouseUp(button);
    // Releasing outside the switch leaves it unchanged.
    if (button != leftButton || !isMouseInside())
        return;
    IWidgetPlatform::current().playSound(Sound::switchFlip);
    flip();
}

void Switch::onKeyDown(int key)
{
    if (key == 32 || key == 13)
        flip();
}

} // namespace quarrytide
