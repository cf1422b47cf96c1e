#pragma once
// A widget with one child made from a value, which follows that value without any notification:
// every operation that reaches the builder (layout, drawing, each input event) reads the value
// again, and when it differs from the one the child was made from, the child is deleted and made
// anew, and the widget display is asked to send the mouse position again. The refresh runs
// before an event is passed on, so a child that changes the value in its own handler finishes
// that event and is replaced by the next operation. The value is compared with Equal (T's ==
// unless the caller gives a rule that compares only some fields).

#include <functional>
#include <optional>
#include <utility>

#include "ui/Widget.h"

namespace quarrytide {

template <typename T, typename Equal = std::equal_to<T>> class Builder : public Widget {
public:
    using Getter = std::function<T()>;
    using Maker = std::function<Widget*(const T&)>;

    // Reads the variable, which must outlive the builder.
    Builder(T& value, Maker make)
        : getter([&value] { return value; })
        , make(std::move(make))
    {
    }
    Builder(Getter getter, Maker make)
        : getter(std::move(getter))
        , make(std::move(make))
    {
    }
    ~Builder() override { delete child; }

    // The child for the current value.
    Widget* getChild()
    {
        T value = getter();
        if (child && Equal {}(value, *cachedValue))
            return child;
        delete std::exchange(child, nullptr);
        cachedValue = std::move(value);
        child = make(*cachedValue);
        isRequestingMousePosUpdate = true;
        return child;
    }

    void onResize(glm::ivec2 newSize) override
    {
        Widget::onResize(newSize);
        getChild()->onResize(newSize);
    }
    // The child made last, without reading the value again.
    void appendShownChildren(std::vector<Widget*>& shown) override
    {
        if (child)
            shown.push_back(child);
    }
    void draw(IGuiPainter& painter) override
    {
        getChild()->setAbsPos(absPos);
        getChild()->draw(painter);
    }
    glm::ivec2 getMinSize() override { return getChild()->getMinSize(); }
    void onMouseMoved(glm::ivec2 position) override
    {
        Widget::onMouseMoved(position);
        getChild()->onMouseMoved(position);
    }
    void onMouseUp(uint8_t button) override
    {
        Widget::onMouseUp(button);
        getChild()->onMouseUp(button);
    }
    void onMouseDown(uint8_t button) override
    {
        Widget::onMouseDown(button);
        getChild()->onMouseDown(button);
    }
    void onKeyDown(int key) override { getChild()->onKeyDown(key); }
    void onKeyUp(int key) override { getChild()->onKeyUp(key); }
    void onScroll(int steps) override { getChild()->onScroll(steps); }
    void getInternalTabOrder(std::vector<Widget*>& order) override { getChild()->getInternalTabOrder(order); }

private:
    Widget* child = nullptr;
    // The value the child was made from.
    std::optional<T> cachedValue;
    Getter getter;
    Maker make;
};

} // namespace quarrytide
