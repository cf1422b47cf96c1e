#include "ui/TabList.h"

#include <algorithm>

#include <glm/common.hpp>

#include "foundation/Color.h"
#include "foundation/Sound.h"
#include "render/IGuiPainter.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

TabList::~TabList()
{
    for (Page* page : pages) {
        delete page->content;
        delete page;
    }
}

void TabList::onResize(glm::ivec2 newSize)
{
    Widget::onResize(newSize);
    for (Page* page : pages)
        page->content->onResize(newSize - glm::ivec2(4, 19));
}

glm::ivec2 TabList::getMinSize()
{
    // Every page counts, so the list keeps one size whichever page is shown: a tab click moves
    // nothing on the screen, and a page's wrapping texts break at the width the widest page asks.
    glm::ivec2 largest { 0, 0 };
    for (Page* const page : pages)
        largest = glm::max(largest, page->content->getMinSize());
    return { std::max(tabPitch * static_cast<int>(pages.size()), largest.x + 4), largest.y + 20 };
}

void TabList::onMouseMoved(glm::ivec2 position)
{
    Widget::onMouseMoved(position);
    current->content->onMouseMoved(position - contentOffset);
}

void TabList::onMouseDown(uint8_t button)
{
    Widget::onMouseDown(button);
    const bool inStrip = button == leftButton && mousePos.y >= 0 && mousePos.y <= tabSize - 1 && mousePos.x >= 0;
    if (!inStrip) {
        current->content->onMouseDown(button);
        return;
    }
    if (mousePos.x % tabPitch > tabSize - 1)
        return;
    const size_t index = static_cast<size_t>(mousePos.x / tabPitch);
    if (index >= pages.size() || pages[index] == current)
        return;
    IWidgetPlatform::current().playSound(Sound::pageFlip);
    current = pages[index];
    // The page shown now learns where the pointer is, so it takes the hover from the frame on;
    // what it last saw dates from when it was shown before.
    current->content->onMouseMoved(mousePos - contentOffset);
}

void TabList::onMouseUp(uint8_t button)
{
    Widget::onMouseUp(button);
    current->content->onMouseUp(button);
}

void TabList::onScroll(int steps) { current->content->onScroll(steps); }

void TabList::getInternalTabOrder(std::vector<Widget*>& order) { current->content->getInternalTabOrder(order); }

void TabList::draw(IGuiPainter& painter)
{
    const int width = size.x;
    const int height = size.y;
    constexpr glm::vec4 white = IGuiPainter::opaqueWhite;
    painter.drawRect(0, height - 1, width, 1, white);
    painter.drawRect(0, tabSize, 1, height - tabSize, white);
    painter.drawRect(width - 1, tabSize, 1, height - tabSize, white);
    painter.drawRect(1, tabSize, width - 2, height - tabSize - 1, Color::innerBackground);
    // The base line after the last tab takes the colour set last, which is always white.
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& page = *pages[i];
        const int x0 = tabPitch * static_cast<int>(i);
        if (&page == current) {
            painter.drawRect(x0 + 1, 1, 14, 15, Color::innerBackground);
            painter.drawRect(x0, 0, 16, 1, white);
            painter.drawRect(x0, 0, 1, 16, white);
            painter.drawRect(x0 + 15, 0, 1, 16, white);
            painter.drawRect(x0 + 16, 15, 2, 1, white);
        } else {
            painter.drawRect(x0, 0, 16, 1, Color::faded);
            painter.drawRect(x0, 0, 1, 16, Color::faded);
            painter.drawRect(x0 + 15, 0, 1, 16, Color::faded);
            painter.drawRect(x0 + 1, 1, 14, 14, Color::tabBackground);
            painter.drawRect(x0, 15, 18, 1, white);
        }
        painter.drawMaterial(page.icon, x0 + 4, 4, white);
        if (x0 < mousePos.x && mousePos.x < x0 + tabSize && mousePos.y >= 0 && mousePos.y <= tabSize - 1)
            painter.createToolTip().addLine(white, page.title);
    }
    const int stripEnd = tabPitch * static_cast<int>(pages.size());
    painter.drawRect(stripEnd, 15, width, 1, white);
    const glm::ivec2 contentSize = size - glm::ivec2(4, 19);
    if (contentSize.x <= 0 || contentSize.y <= 0)
        return;
    const IGuiPainter::Saved saved = painter.save();
    painter.clip(contentOffset, contentSize);
    // The content learns where it is on the screen, so a popup it opens opens beside it.
    current->content->setAbsPos(painter.getAbsPos({ 0, 0 }));
    current->content->draw(painter);
}

} // namespace quarrytide
