/*
 * Places the content inside a one-pixel border, paints the box behind it and decides which mouse
 * releases reach it. Layout sets the content's offset and size, which drawing then reads.
 */
#include "ui/PopupContainer.h"

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

PopupContainer::PopupContainer(glm::ivec2 wanted, Widget* content)
    : Layout(content)
    , wanted(wanted)
    , position(wanted)
{
}

PopupContainer::~PopupContainer()
{
    // Another container may already be the open popup; its pointer must survive this one's
    // destruction.
    if (popup == this)
        popup = nullptr;
}

glm::ivec2 PopupContainer::getMinSize() { return onlyChild().widget->getMinSize() + glm::ivec2(2, 2); }

void PopupContainer::layout()
{
    Child& content = onlyChild();
    // Starts from the wanted position, not the last one, so the box moves back when the screen
    // grows again.
    position = keepInside(wanted, getMinSize(), size);
    content.offset = position + glm::ivec2(1, 1);
    content.widget->onResize(content.widget->getMinSize());
}

void PopupContainer::draw(IGuiPainter& painter)
{
    if (isMouseInside())
        setCursor(Material::cursor, { 0, 0 });
    const Child& content = onlyChild();
    const glm::ivec2 contentSize = content.widget->getCurrentSize();
    // The background rectangle then covers all of this but the border.
    painter.drawRect(
        content.offset.x - 1, content.offset.y - 1, contentSize.x + 2, contentSize.y + 2, IGuiPainter::opaqueWhite);
    painter.drawRect(content.offset.x, content.offset.y, contentSize.x, contentSize.y, Color::popupBackground);
    Layout::draw(painter);
}

void PopupContainer::onMouseUp(uint8_t button)
{
    if (button != leftButton || onlyChild().widget->isMouseInside()) {
        Layout::onMouseUp(button);
        return;
    }
    closePopup();
}

} // namespace quarrytide
