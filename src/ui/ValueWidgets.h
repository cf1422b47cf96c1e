#pragma once
// Widgets that show or edit a number owned by someone else.
//
// A Slider sets its number from the mouse while the left button is held after a press on it,
// min at the left edge and max at the right, running onChange after each setting that changed
// it (a motion that leaves the number as it was runs nothing: what onChange does, a settings
// file written or a command sent, is not repeated for every pixel); a release anywhere ends the
// drag. It neither focuses nor captures the mouse. A number outside min to max, which the slider
// never sets but its owner may hold, is shown as it is with the knob at the end it passed.
// A SpinBox steps its number by one with a minus square (the left 8 pixels) and a plus square
// (the right 8); it steps down only while the number is above min and up only while it is below
// max, so an unsigned number at 0 never wraps round. A ProgressIndicator shows value / max in ten
// columns of a two-row bar image, with the numbers in a tool tip.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "ui/Widget.h"

namespace quarrytide {

template <typename T> class Slider : public Widget {
public:
    // max must be greater than min; the number is left as it is until the first press.
    Slider(T& value, T min, T max, std::string format, std::function<void()> onChange)
        : value(value)
        , min(min)
        , max(max)
        , format(std::move(format))
        , onChange(std::move(onChange))
    {
    }

    glm::ivec2 getMinSize() override { return { width, 12 }; }

    void draw(IGuiPainter& painter) override
    {
        const int w = size.x;
        const int h = size.y;
        painter.drawRect(0, 0, w, h, IGuiPainter::opaqueWhite);
        painter.drawRect(1, 1, w - 2, h - 2, IGuiPainter::opaqueBlack);
        const int knob = static_cast<int>(static_cast<float>(w - 6) * knobShare()) + 1;
        painter.drawRect(knob, 1, 4, h - 2, Color::action);
        const std::string label = formatString(format.c_str(), value);
        const glm::ivec2 measure = IGuiPainter::measureText(Font::generic, label, false);
        painter.drawText(
            Font::generic, (w - measure.x) / 2, (h - measure.y) / 2, label, false, IGuiPainter::opaqueWhite);
    }

    void onMouseDown(uint8_t button) override
    {
        if (button != leftButton || !isMouseInside())
            return;
        dragging = true;
        setFromMouse();
    }
    void onMouseMoved(glm::ivec2 position) override
    {
        Widget::onMouseMoved(position);
        if (dragging)
            setFromMouse();
    }
    void onMouseUp(uint8_t button) override
    {
        if (button == leftButton)
            dragging = false;
    }

    bool isDragging() const { return dragging; }

private:
    // Where the knob stands, 0 at min to 1 at max. A number the slider does not span (a settings
    // file or another program may hold one) puts the knob at the end it passed, inside the frame,
    // and the label says what it is.
    float knobShare() const
    {
        if (value <= min)
            return 0.0f;
        if (value >= max)
            return 1.0f;
        return static_cast<float>(T(value - min)) / static_cast<float>(T(max - min));
    }

    void setFromMouse()
    {
        float t = static_cast<float>(mousePos.x) / static_cast<float>(size.x);
        t = std::max(std::min(t, 1.0f), 0.0f);
        const T chosen = static_cast<T>(static_cast<float>(min) + t * static_cast<float>(T(max - min)));
        if (chosen == value)
            return;
        value = chosen;
        onChange();
    }

    T& value;
    T min;
    T max;
    std::string format;
    bool dragging = false;
    std::function<void()> onChange;
    int width = 100;
};

template <typename T> class SpinBox : public Widget {
public:
    SpinBox(T& value, T min, T max, std::function<void()> onChange)
        : value(value)
        , min(min)
        , max(max)
        , onChange(std::move(onChange))
    {
    }

    glm::ivec2 getMinSize() override { return { 40, 8 }; }

    void draw(IGuiPainter& painter) override
    {
        const int w = size.x;
        const int h = size.y;
        painter.drawRect(0, 0, w, h, IGuiPainter::opaqueBlack);
        const std::string number = formatString("$+", value);
        const int textWidth = IGuiPainter::measureText(Font::generic, number, false).x;
        painter.drawText(Font::generic, (w - textWidth) / 2, 1, number, false, IGuiPainter::opaqueWhite);
        const bool inside = isMouseInside();
        painter.drawRect(0, 0, 8, 8, dimmedIf(Color::negativeStat, inside && mousePos.x < 8));
        painter.drawRect(w - 8, 0, 8, 8, dimmedIf(Color::positiveStat, inside && mousePos.x >= w - 8));
        painter.drawText(Font::generic, 0, 1, "-", false, IGuiPainter::opaqueWhite);
        painter.drawText(Font::generic, w - 8, 1, "+", false, IGuiPainter::opaqueWhite);
    }

    // Both squares are tested, minus first, so a box narrower than 16 steps down and then up.
    void onMouseDown(uint8_t button) override
    {
        if (button != leftButton || !isMouseInside()) {
            Widget::onMouseDown(button);
            return;
        }
        if (mousePos.x < 8 && value > min) {
            --value;
            onChange();
        }
        if (mousePos.x >= size.x - 8 && value < max) {
            ++value;
            onChange();
        }
    }

private:
    static glm::vec4 dimmedIf(glm::vec4 colour, bool dim)
    {
        return dim ? glm::vec4(colour.r / 2, colour.g / 2, colour.b / 2, colour.a) : colour;
    }

    T& value;
    T min;
    T max;
    std::function<void()> onChange;
};

template <typename T> class ProgressIndicator : public Widget {
public:
    // max must be above 0; both are read at every draw.
    ProgressIndicator(const T& value, const T& max)
        : value(value)
        , max(max)
    {
    }

    glm::ivec2 getMinSize() override { return { 10, 8 }; }

    void draw(IGuiPainter& painter) override
    {
        painter.drawMaterial(Material::progress, 0, 0, 10, 8, 0, 0, 10, 8, IGuiPainter::opaqueWhite);
        const T filled = static_cast<T>(value * T(10)) / max;
        const int columns = filled <= T(0) ? 0 : (filled >= T(10) ? 10 : static_cast<int>(filled));
        painter.drawMaterial(Material::progress, 0, 8, columns, 8, 0, 0, columns, 8, IGuiPainter::opaqueWhite);
        if (isMouseInside())
            painter.createToolTip().addLine(formatString("$+/$+", value, max));
    }

private:
    const T& value;
    const T& max;
};

} // namespace quarrytide
