#pragma once
// Widgets that own an ordered list of children, place them inside themselves and pass them the
// drawing, the mouse, the wheel and the tab order. Input is offered to every child, each deciding
// for itself whether the mouse is inside; drawing clips each child to its own rectangle. Nothing
// is cached: every layout asks its children for their minimum sizes again.
//
// Row and Column put their children side by side or one above the other: fixed children get
// their minimum size along the axis, children with a proportion share the rest.

#include <list>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "ui/Widget.h"

namespace quarrytide {

class Layout : public Widget {
public:
    // Passed among the children: the next widget added gets N shares of the free space.
    template <int N> struct WithProportion {
    };

    struct Child {
        glm::ivec2 offset { 0, 0 };
        int proportion = 0;
        Widget* widget = nullptr;
    };

    // Takes widgets, proportion markers and vectors or lists of widgets, in any mix.
    template <typename... Args> explicit Layout(Args&&... args) { (add(std::forward<Args>(args)), ...); }
    ~Layout() override;

    // The same kinds of argument as the constructor.
    template <typename... Args> void addChildren(Args&&... args) { (add(std::forward<Args>(args)), ...); }

    void onResize(glm::ivec2 newSize) override;
    void draw(IGuiPainter& painter) override;
    void onMouseMoved(glm::ivec2 position) override;
    void onMouseUp(uint8_t button) override;
    void onMouseDown(uint8_t button) override;
    void onScroll(int steps) override;
    void getInternalTabOrder(std::vector<Widget*>& order) override;
    void appendShownChildren(std::vector<Widget*>& shown) override
    {
        for (const Child& child : children)
            shown.push_back(child.widget);
    }
    // Sets each child's offset and size.
    virtual void layout() = 0;

    const std::vector<Child>& getChildren() const { return children; }

protected:
    // Draws one child clipped to its rectangle at its offset; a child without area draws nothing.
    static void drawChild(IGuiPainter& painter, const Child& child);
    Child& onlyChild() { return children.front(); }

    std::vector<Child> children;
    int pendingProportion = 0;

private:
    void add(Widget* widget)
    {
        children.push_back(Child { { 0, 0 }, pendingProportion, widget });
        pendingProportion = 0;
    }
    template <int N> void add(WithProportion<N>) { pendingProportion = N; }
    template <typename Container> void addAll(const Container& widgets)
    {
        for (Widget* widget : widgets)
            children.push_back(Child { { 0, 0 }, pendingProportion, widget });
        pendingProportion = 0;
    }
    void add(const std::vector<Widget*>& widgets) { addAll(widgets); }
    void add(const std::list<Widget*>& widgets) { addAll(widgets); }
};

// Children side by side, each as tall as the row.
class Row : public Layout {
public:
    using Layout::Layout;
    glm::ivec2 getMinSize() override;
    void layout() override;
};

// Children one above the other, each as wide as the column.
class Column : public Layout {
public:
    using Layout::Layout;
    glm::ivec2 getMinSize() override;
    void layout() override;
};

// The shares of a row's or column's length: for each child its length along the axis, from the
// minimum lengths, the proportions and the total length. Free space is shared by whole units per
// proportion, the remainder handed out in child order, at most p pixels to a child of proportion
// p; a length below the fixed children's sum gives the others zero or negative lengths.
std::vector<int> shareLengths(const std::vector<int>& minLengths, const std::vector<int>& proportions, int length);

} // namespace quarrytide
