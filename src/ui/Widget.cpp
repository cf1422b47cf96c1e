#include "ui/Widget.h"

#include <utility>

#include "foundation/Material.h"
#include "ui/PopupContainer.h"

namespace quarrytide {

Widget* Widget::focused = nullptr;
Widget* Widget::dragged = nullptr;
PopupContainer* Widget::popup = nullptr;
Widget* Widget::popupHost = nullptr;
std::vector<PopupContainer*> Widget::cleanupQueue;
bool Widget::isRequestingMousePosUpdate = false;
uint16_t Widget::modifiers = 0;
const Material* Widget::currentCursor = nullptr;
glm::ivec2 Widget::currentHotPoint { 0, 0 };

Widget::~Widget()
{
    if (focused == this)
        focused = nullptr;
    if (popupHost == this)
        closePopup();
    if (dragged == this)
        dragged = nullptr;
}

bool Widget::isMouseInside() const
{
    return mousePos.x >= 0 && mousePos.y >= 0 && mousePos.x < size.x && mousePos.y < size.y;
}

void Widget::onMouseUp(uint8_t)
{
    if (dragged == this)
        dragged = nullptr;
}

void Widget::onMouseDown(uint8_t button)
{
    if (!isMouseInside())
        return;
    focused = this;
    if (button == leftButton)
        dragged = this;
}

void Widget::openPopup(glm::ivec2 offset, Widget* content)
{
    closePopup();
    popupHost = this;
    popup = new PopupContainer(absPos + offset, content);
    // A popup opened from the keyboard has seen no motion: without the position, a click that
    // does not move the mouse first would miss the entry under it.
    isRequestingMousePosUpdate = true;
}

void Widget::closePopup()
{
    if (popup)
        cleanupQueue.push_back(popup);
    popup = nullptr;
    if (Widget* const host = std::exchange(popupHost, nullptr))
        host->onPopupClosed();
}

void Widget::doPostUpdateCleanup()
{
    // Deleting a container deletes its content, whose destructors may close a popup that a
    // widget inside it opened meanwhile and so append to the queue: each round takes the queue
    // as it stands and leaves an empty one for such appends, which the next round deletes.
    while (!cleanupQueue.empty()) {
        const std::vector<PopupContainer*> batch = std::exchange(cleanupQueue, {});
        for (PopupContainer* const container : batch)
            delete container;
    }
}

void Widget::setCursor(const Material& image, glm::ivec2 hotPoint)
{
    currentCursor = &image;
    currentHotPoint = hotPoint;
}

bool ShownRectangle::overlaps(const ShownRectangle& other) const
{
    return pos.x < other.pos.x + other.size.x && other.pos.x < pos.x + size.x && pos.y < other.pos.y + other.size.y
        && other.pos.y < pos.y + size.y;
}

void appendShownLeaves(Widget& widget, std::vector<ShownRectangle>& leaves)
{
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    const glm::ivec2 size = widget.getCurrentSize();
    if (children.empty() && size.x > 0 && size.y > 0 && !widget.drawsNothing())
        leaves.push_back({ widget.getAbsPos(), size });
    for (Widget* const child : children)
        appendShownLeaves(*child, leaves);
}

} // namespace quarrytide
