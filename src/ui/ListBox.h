#pragma once
// A scrolling list of selectable rows over a vector that the caller owns and may change at any
// time: the rows are made again when the vector's length changes, and a row alone when its item
// stops being equal to the row's copy. One selected value, also the caller's, is highlighted
// wherever a row equals it. A left press selects an unselected row with a sound; a second press
// on the selected row within 999 ms of the one before activates it. A right release selects the
// row silently and opens the row's context menu, if the caller gives one, at the mouse.
//
// Each row is a SelectablePanel, which is also usable alone: a 1-pixel rim around its content,
// in the selection colour or its own background, brightened while the mouse is over it.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "foundation/Color.h"
#include "foundation/Sound.h"
#include "items/ToolTip.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/Layout.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

template <typename T> class SelectablePanel : public Layout {
public:
    using OnActivate = std::function<void(const T&)>;
    using OnToolTip = std::function<void(const T&, ToolTip&)>;
    using MakeContextMenu = std::function<Widget*(const T&)>;

    SelectablePanel(
        T& selected, T value, glm::vec4 background, Widget* content, OnActivate onActivate, OnToolTip onToolTip)
        : Layout(content)
        , selected(selected)
        , value(std::move(value))
        , background(background)
        , onActivate(std::move(onActivate))
        , onToolTip(std::move(onToolTip))
    {
    }

    // The popup content for a right release on the row, or null for none.
    MakeContextMenu makeContextMenu = [](const T&) -> Widget* { return nullptr; };

    void layout() override
    {
        Child& child = onlyChild();
        child.offset = { 1, 1 };
        child.widget->onResize(size - 2);
    }
    glm::ivec2 getMinSize() override { return onlyChild().widget->getMinSize() + 2; }

    void draw(IGuiPainter& painter) override
    {
        painter.drawRect(0, 0, size.x, size.y, selected == value ? Color::selection : background);
        if (isMouseInside()) {
            painter.drawRect(0, 0, size.x, size.y, Color::hoverColor);
            onToolTip(value, painter.createToolTip());
        }
        Layout::draw(painter);
    }

    void onMouseDown(uint8_t button) override
    {
        // The row's own widgets first: an activation may show another screen, whose focus a
        // press handled after it would take away.
        Layout::onMouseDown(button);
        if (button == leftButton && isMouseInside()) {
            IWidgetPlatform& platform = IWidgetPlatform::current();
            const uint32_t sincePrevious = platform.getTicks() - lastPressTicks;
            lastPressTicks = platform.getTicks();
            const bool hadPrevious = std::exchange(hasPressed, true);
            if (!(selected == value)) {
                platform.playSound(Sound::select);
                selected = value;
            } else if (hadPrevious && sincePrevious <= 999) {
                onActivate(value);
            }
        }
    }

    void onMouseUp(uint8_t button) override
    {
        if (button == rightButton && isMouseInside()) {
            selected = value;
            if (Widget* const menu = makeContextMenu(value))
                openPopup(mousePos, menu);
        }
        Layout::onMouseUp(button);
    }

private:
    T& selected;
    T value;
    glm::vec4 background;
    OnActivate onActivate;
    OnToolTip onToolTip;
    uint32_t lastPressTicks = 0;
    bool hasPressed = false;
};

template <typename T> class ListBox : public CompoundWidget {
public:
    using MakeRow = std::function<Widget*(const T&)>;
    using OnActivate = typename SelectablePanel<T>::OnActivate;
    using OnToolTip = typename SelectablePanel<T>::OnToolTip;
    using MakeContextMenu = typename SelectablePanel<T>::MakeContextMenu;

    // items and selected must outlive the list box.
    ListBox(
        std::vector<T>& items, T& selected, MakeRow makeRow, OnActivate onActivate,
        OnToolTip onToolTip = [](const T&, ToolTip&) {})
        : CompoundWidget((new ScrollPanel(110,
                              new Column(makeSpacer({ 120, 0 }), Layout::WithProportion<1> {},
                                  makeBody(items, selected, std::move(makeRow), std::move(onActivate),
                                      std::move(onToolTip), [this](const T& item) { return makeContextMenu(item); }))))
                             ->withBackgroundColor(Color::widgetBackground))
    {
    }

    // Asked by every row on a right release; rows made earlier use a replacement too.
    MakeContextMenu makeContextMenu = [](const T&) -> Widget* { return nullptr; };

    // The column of rows, made again whenever the number of items changes.
    static Widget* makeBody(std::vector<T>& items, T& selected, MakeRow makeRow, OnActivate onActivate,
        OnToolTip onToolTip, MakeContextMenu forwardContextMenu)
    {
        return new Builder<unsigned long>([&items] { return static_cast<unsigned long>(items.size()); },
            [&items, &selected, makeRow, onActivate, onToolTip, forwardContextMenu](const unsigned long& count) {
                std::vector<Widget*> rows;
                for (unsigned long i = 0; i < count; ++i)
                    rows.push_back(new Builder<T>([&items, i] { return items[i]; },
                        [&selected, i, makeRow, onActivate, onToolTip, forwardContextMenu](const T& item) {
                            auto* const row = new SelectablePanel<T>(selected, item,
                                i % 2 == 0 ? Color::tableRowEven : Color::tableRowOdd, makeRow(item), onActivate,
                                onToolTip);
                            row->makeContextMenu = forwardContextMenu;
                            return static_cast<Widget*>(row);
                        }));
                return static_cast<Widget*>(new Column(rows));
            });
    }
};

} // namespace quarrytide
