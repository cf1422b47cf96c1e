/*
 * Places single children inside their parents and implements vertical scrolling. The padding
 * containers add to the minimum size exactly what their layout later takes away, so a widget given
 * its minimum gives its child its minimum too; change both together. ScrollPanel keeps one offset
 * that drawing subtracts from the child's position and mouse handling adds to the pointer's, so
 * picture and hit tests agree.
 */
#include "ui/Containers.h"

#include <algorithm>

#include "foundation/Material.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

glm::ivec2 Center::getMinSize() { return onlyChild().widget->getMinSize(); }

void Center::layout()
{
    Child& child = onlyChild();
    const glm::ivec2 childMin = child.widget->getMinSize();
    // A 60 x 20 child in a 100 x 40 area lands at (20, 10).
    child.offset = (size - childMin) / 2;
    child.widget->onResize(childMin);
}

glm::ivec2 CompoundWidget::getMinSize() { return onlyChild().widget->getMinSize(); }

void CompoundWidget::layout()
{
    Child& child = onlyChild();
    child.offset = { 0, 0 };
    child.widget->onResize(size);
}

glm::ivec2 Frame::getMinSize() { return onlyChild().widget->getMinSize() + glm::ivec2(2 * margin); }

void Frame::layout()
{
    Child& child = onlyChild();
    // With the default margin of 4, a 50 x 30 frame gives its child 42 x 22.
    child.offset = glm::ivec2(margin);
    child.widget->onResize(size - glm::ivec2(2 * margin));
}

void Frame::draw(IGuiPainter& painter)
{
    painter.drawRect(0, 0, size.x, size.y, color);
    Layout::draw(painter);
}

void Panel::draw(IGuiPainter& painter) { painter.drawMaterial(Material::white, 0, 0, size.x, size.y, color); }

// The bar's width is always reserved, so the child keeps its minimum width when the bar appears.
// The height is the panel's own, not the content's.
glm::ivec2 ScrollPanel::getMinSize() { return { onlyChild().widget->getMinSize().x + barWidth, minHeight }; }

void ScrollPanel::layout()
{
    Child& child = onlyChild();
    child.offset = { 0, 0 };
    const int content = contentHeight();
    // With 300 pixels of content, a 100 x 120 panel sizes the child to 96 x 300; with 80, the
    // child gets the full 100 x 120.
    child.widget->onResize(size.y < content ? glm::ivec2(size.x - barWidth, content) : size);
}

// The inner max keeps the upper bound from going below 0, which std::clamp requires. Content of
// 300 in a height of 120 allows 0 to 180.
int ScrollPanel::clampOffset(int offset) { return std::clamp(offset, 0, std::max(0, contentHeight() - size.y)); }

void ScrollPanel::draw(IGuiPainter& painter)
{
    painter.drawRect(0, 0, size.x, size.y, backgroundColor);
    const Child& child = onlyChild();
    const glm::ivec2 childSize = child.widget->getCurrentSize();
    if (childSize.x > 0 && childSize.y > 0) {
        const IGuiPainter::Saved saved = painter.save();
        painter.clip({ child.offset.x, child.offset.y - scrollOffset }, childSize + glm::ivec2(0, scrollOffset));
        child.widget->setAbsPos(painter.getAbsPos({ 0, 0 }));
        child.widget->draw(painter);
    }
    const int content = contentHeight();
    // Past this return the content is higher than the panel, so the divisions below never divide
    // by zero.
    if (size.y >= content)
        return;
    const int thumbTop = size.y * scrollOffset / content;
    // Rounded up, and at least 1 so that a thumb remains. For height 120 and content 300 it is 48;
    // at the largest offset, 180, the top is 72, so the thumb ends at 120.
    const int thumbHeight = std::max(1, (content + size.y * size.y - 1) / content);
    painter.drawRect(size.x - 3, 0, 2, size.y, IGuiPainter::opaqueBlack);
    painter.drawRect(size.x - barWidth, thumbTop, barWidth, thumbHeight, Color::action);
}

namespace scrollPanelDrag {
// Whether target is widget or lies in the layouts under it.
bool holds(Widget& widget, const Widget* target)
{
    if (&widget == target)
        return true;
    if (auto* const layout = dynamic_cast<Layout*>(&widget))
        for (const Layout::Child& child : layout->getChildren())
            if (holds(*child.widget, target))
                return true;
    return false;
}
} // namespace scrollPanelDrag

// Passes the pointer on in content coordinates: at y 50 with an offset of 36, the child sees 86.
// While the bar is held, pointer travel is scaled by content over height, so 10 pixels in a
// 120-high panel with 300 of content scroll by 25.
void ScrollPanel::onMouseMoved(glm::ivec2 position)
{
    Widget::onMouseMoved(position);
    const Child& child = onlyChild();
    // Outside the panel the content sees no pointer, so nothing hidden by scrolling takes the
    // hover; a drag that a press in the content began still follows the real pointer, so a slider
    // pulled past the panel's edge reaches its end.
    const bool followed = isMouseInside()
        || (Widget::dragged && Widget::dragged != this && scrollPanelDrag::holds(*child.widget, Widget::dragged));
    child.widget->onMouseMoved(followed
            ? glm::ivec2(position.x - child.offset.x, position.y + scrollOffset - child.offset.y)
            : glm::ivec2(-1, -1));
    // A panel resized to no height while dragging has no bar to follow.
    if (dragging && size.y > 0)
        scrollOffset = clampOffset(contentHeight() * (mousePos.y - dragStartY) / size.y + dragStartOffset);
}

void ScrollPanel::onMouseDown(uint8_t button)
{
    if (size.y < contentHeight()) {
        if (!isMouseInside())
            return;
        if (button == leftButton && mousePos.x >= size.x - barWidth) {
            // The drag is measured from this fixed start, so rounding does not add up over many
            // moves.
            dragStartY = mousePos.y;
            dragging = true;
            dragStartOffset = scrollOffset;
            return;
        }
    }
    Layout::onMouseDown(button);
}

void ScrollPanel::onMouseUp(uint8_t button)
{
    // Done before the inside test, so a release anywhere ends the drag.
    if (button == leftButton)
        dragging = false;
    if (isMouseInside())
        Layout::onMouseUp(button);
}

void ScrollPanel::onScroll(int steps)
{
    if (!isMouseInside())
        return;
    // Positive steps move towards the top: from 30, two steps give 6 and a third stops at 0.
    scrollOffset = clampOffset(std::max(0, scrollOffset - pixelsPerStep * steps));
    // The content moved under a still pointer, so its hover must be worked out again. During a bar
    // drag this call also recomputes the offset from the drag, overriding the wheel.
    onMouseMoved(mousePos);
}

HorizontalSeparator::HorizontalSeparator()
    : Column(makeSpacer({ 1, 2 }), new Panel({ 1, 1 }, Color::faded), makeSpacer({ 1, 2 }))
{
}

VerticalSeparator::VerticalSeparator()
    : Row(makeSpacer({ 2, 1 }), new Panel({ 1, 1 }, Color::faded), makeSpacer({ 2, 1 }))
{
}

} // namespace quarrytide
