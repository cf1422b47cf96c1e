#include "ui/Layout.h"

#include <algorithm>

#include "render/IGuiPainter.h"

namespace quarrytide {

Layout::~Layout()
{
    for (const Child& child : children)
        delete child.widget;
}

void Layout::onResize(glm::ivec2 newSize)
{
    Widget::onResize(newSize);
    layout();
}

void Layout::drawChild(IGuiPainter& painter, const Child& child)
{
    const glm::ivec2 childSize = child.widget->getCurrentSize();
    if (childSize.x <= 0 || childSize.y <= 0)
        return;
    const IGuiPainter::Saved saved = painter.save();
    painter.clip(child.offset, childSize);
    child.widget->setAbsPos(painter.getAbsPos({ 0, 0 }));
    // Scrolled or clipped wholly out of sight (the rows of a long list): nothing of it could show.
    if (painter.currentViewport().isEmpty())
        return;
    child.widget->draw(painter);
}

void Layout::draw(IGuiPainter& painter)
{
    for (const Child& child : children)
        drawChild(painter, child);
}

void Layout::onMouseMoved(glm::ivec2 position)
{
    Widget::onMouseMoved(position);
    for (const Child& child : children)
        child.widget->onMouseMoved(position - child.offset);
}

void Layout::onMouseUp(uint8_t button)
{
    Widget::onMouseUp(button);
    for (const Child& child : children)
        child.widget->onMouseUp(button);
}

void Layout::onMouseDown(uint8_t button)
{
    Widget::onMouseDown(button);
    for (const Child& child : children)
        child.widget->onMouseDown(button);
}

void Layout::onScroll(int steps)
{
    for (const Child& child : children)
        child.widget->onScroll(steps);
}

void Layout::getInternalTabOrder(std::vector<Widget*>& order)
{
    for (const Child& child : children)
        child.widget->getInternalTabOrder(order);
}

std::vector<int> shareLengths(const std::vector<int>& minLengths, const std::vector<int>& proportions, int length)
{
    int proportionSum = 0;
    int fixedSum = 0;
    for (size_t i = 0; i < minLengths.size(); ++i) {
        proportionSum += proportions[i];
        if (proportions[i] == 0)
            fixedSum += minLengths[i];
    }
    const int unit = proportionSum > 0 ? (length - fixedSum) / proportionSum : 0;
    int remainder = proportionSum > 0 ? (length - fixedSum) % proportionSum : 0;
    std::vector<int> lengths(minLengths.size());
    for (size_t i = 0; i < minLengths.size(); ++i) {
        const int proportion = proportions[i];
        if (proportion == 0) {
            lengths[i] = minLengths[i];
            continue;
        }
        const int extra = std::min(remainder, proportion);
        lengths[i] = unit * proportion + extra;
        remainder -= extra;
    }
    return lengths;
}

namespace {
// Lays the children along one axis (0 for a row, 1 for a column), each spanning the other axis.
void layoutAlong(std::vector<Layout::Child>& children, glm::ivec2 size, int axis)
{
    std::vector<int> minLengths;
    std::vector<int> proportions;
    minLengths.reserve(children.size());
    proportions.reserve(children.size());
    for (const Layout::Child& child : children) {
        minLengths.push_back(child.widget->getMinSize()[axis]);
        proportions.push_back(child.proportion);
    }
    const std::vector<int> lengths = shareLengths(minLengths, proportions, size[axis]);
    int position = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        Layout::Child& child = children[i];
        child.offset = glm::ivec2(0);
        child.offset[axis] = position;
        glm::ivec2 childSize = size;
        childSize[axis] = lengths[i];
        child.widget->onResize(childSize);
        position += lengths[i];
    }
}

glm::ivec2 minSizeAlong(const std::vector<Layout::Child>& children, int axis)
{
    glm::ivec2 result(0);
    for (const Layout::Child& child : children) {
        const glm::ivec2 childMin = child.widget->getMinSize();
        result[axis] += childMin[axis];
        result[1 - axis] = std::max(result[1 - axis], childMin[1 - axis]);
    }
    return result;
}
} // namespace

glm::ivec2 Row::getMinSize() { return minSizeAlong(children, 0); }

void Row::layout() { layoutAlong(children, size, 0); }

glm::ivec2 Column::getMinSize() { return minSizeAlong(children, 1); }

void Column::layout() { layoutAlong(children, size, 1); }

} // namespace quarrytide
