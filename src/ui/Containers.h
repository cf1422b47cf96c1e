#pragma once
// The small building blocks of screens and panels. Most are layouts with exactly one child, kept
// as the single element of the layout's children: Center centres it at its minimum size, Frame
// pads it and fills a background, Margin pads it unevenly, CompoundWidget lets it fill the widget
// (the base of composite widgets) and ScrollPanel scrolls it vertically with a 4-pixel bar.
// Panel is a filled rectangle of a fixed minimum size (a spacer, or a coloured block); the
// separators are 1-pixel lines with 2 pixels of space on each side.

#include <glm/vec4.hpp>

#include "foundation/Color.h"
#include "ui/Layout.h"

namespace quarrytide {

class Center : public Layout {
public:
    explicit Center(Widget* child)
        : Layout(child)
    {
    }
    glm::ivec2 getMinSize() override;
    // A child larger than the centre gets a negative offset and is clipped.
    void layout() override;
};

class CompoundWidget : public Layout {
public:
    explicit CompoundWidget(Widget* child)
        : Layout(child)
    {
    }
    glm::ivec2 getMinSize() override;
    void layout() override;

protected:
    // For a widget whose child uses its members: it adds the child with addChildren in its
    // constructor's body, once they are made.
    CompoundWidget() = default;
};

class Frame : public Layout {
public:
    explicit Frame(Widget* child)
        : Layout(child)
    {
    }
    Frame(glm::vec4 color, Widget* child)
        : Layout(child)
        , color(color)
    {
    }
    Frame* withMargin(int newMargin)
    {
        margin = newMargin;
        return this;
    }
    glm::ivec2 getMinSize() override;
    void layout() override;
    void draw(IGuiPainter& painter) override;
    // Whether its background shows (a transparent frame only pads).
    bool isFilled() const { return color.a > 0.0f; }

private:
    int margin = 4;
    glm::vec4 color = Color::frameBackground;
};

template <int Top, int Right, int Bottom, int Left> class Margin : public Layout {
public:
    explicit Margin(Widget* child)
        : Layout(child)
    {
    }
    glm::ivec2 getMinSize() override
    {
        return onlyChild().widget->getMinSize() + glm::ivec2(Left + Right, Top + Bottom);
    }
    void layout() override
    {
        Child& child = onlyChild();
        child.offset = { Left, Top };
        child.widget->onResize(size - glm::ivec2(Left + Right, Top + Bottom));
    }
};

class Panel : public Widget {
public:
    // A transparent colour makes an invisible spacer; makeSpacer below builds one.
    Panel(glm::ivec2 minSize, glm::vec4 color)
        : minSize(minSize)
        , color(color)
    {
    }
    glm::ivec2 getMinSize() override { return minSize; }
    void draw(IGuiPainter& painter) override;
    // Whether it shows at all, unlike a spacer.
    bool isFilled() const { return color.a > 0.0f; }
    bool drawsNothing() const override { return color.a == 0.0f; }

private:
    glm::ivec2 minSize;
    glm::vec4 color;
};

// An invisible panel that only takes room: at least minSize, and more where a layout gives it a
// share of the free space.
inline Panel* makeSpacer(glm::ivec2 minSize = { 0, 0 }) { return new Panel(minSize, glm::vec4(0.0f)); }

// Shows its child at full width when it fits; when the child's minimum height is more than the
// panel's height, the child gets that height and 4 pixels less width, and the wheel (12 pixels a
// step) or a drag of the bar moves it. The offset survives relayouts and is clamped only by the
// wheel and by dragging. The wheel is not passed on, so a nested scroll panel never scrolls by it.
class ScrollPanel : public Layout {
public:
    static constexpr int barWidth = 4;
    static constexpr int pixelsPerStep = 12;

    ScrollPanel(int minHeight, Widget* child)
        : Layout(child)
        , minHeight(minHeight)
    {
    }
    ScrollPanel* withBackgroundColor(glm::vec4 color)
    {
        backgroundColor = color;
        return this;
    }
    glm::ivec2 getMinSize() override;
    void layout() override;
    void draw(IGuiPainter& painter) override;
    void onMouseMoved(glm::ivec2 position) override;
    void onMouseUp(uint8_t button) override;
    void onMouseDown(uint8_t button) override;
    void onScroll(int steps) override;

    int getScrollOffset() const { return scrollOffset; }
    bool isDragging() const { return dragging; }

private:
    int contentHeight() { return onlyChild().widget->getMinSize().y; }
    int clampOffset(int offset);

    int minHeight;
    int scrollOffset = 0;
    int dragStartY = 0;
    bool dragging = false;
    int dragStartOffset = 0;
    glm::vec4 backgroundColor = Color::scrollPanelBackground;
};

// A 1-pixel faded line across a column, with 2 transparent pixels above and below.
class HorizontalSeparator : public Column {
public:
    HorizontalSeparator();
};

// A 1-pixel faded line down a row, with 2 transparent pixels left and right.
class VerticalSeparator : public Row {
public:
    VerticalSeparator();
};

} // namespace quarrytide
