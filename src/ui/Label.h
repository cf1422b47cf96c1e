#pragma once
// One line of text in one colour, in the generic font with a pixel of space around it. Its text
// never changes; a widget that shows changing text rebuilds its label.

#include <string>

#include <glm/vec4.hpp>

#include "ui/Widget.h"

namespace quarrytide {

class Label : public Widget {
public:
    Label(std::string text, glm::vec4 color)
        : text(std::move(text))
        , color(color)
    {
    }
    // The text's measure + (2, 2).
    glm::ivec2 getMinSize() override;
    void draw(IGuiPainter& painter) override;
    const std::string& getText() const { return text; }

private:
    std::string text;
    glm::vec4 color;
};

} // namespace quarrytide
