#pragma once
// Text in one colour, in the generic font with a pixel of space around it. Its text never
// changes; a widget that shows changing text rebuilds its label.
//
// A label that holds sentences wraps at spaces (a word wider than the line breaks between
// characters): it asks for no more than its widest line allows, and it breaks its lines at the
// width its parent gives, so its height follows that width from the next layout on.

#include <string>

#include <glm/vec4.hpp>

#include "ui/Widget.h"

namespace quarrytide {

class Font;

class Label : public Widget {
public:
    enum class Wrap { No, AtSpaces };
    // The widest a wrapping label asks to be, in GUI pixels: its text and the pixel around it.
    static constexpr int defaultWidestLine = 200;

    Label(std::string text, glm::vec4 color, Wrap wrap = Wrap::No, int widestLine = defaultWidestLine)
        : text(std::move(text))
        , color(color)
        , wrap(wrap)
        , widestLine(widestLine)
    {
    }
    // The text's measure + (2, 2); a wrapping label's text as broken at its width.
    glm::ivec2 getMinSize() override;
    void onResize(glm::ivec2 newSize) override;
    void draw(IGuiPainter& painter) override;
    const std::string& getText() const { return text; }
    // The text as drawn, with the line breaks wrapping added.
    const std::string& getShownText();

private:
    // The width the text may take: the widest line, or less where the parent gave less.
    int textWidth() const;

    std::string text;
    glm::vec4 color;
    Wrap wrap;
    int widestLine;
    int givenWidth = 0;
    std::string wrapped;
    int wrappedWidth = -1;
};

// The text with line feeds added so that no line is wider than width pixels in the font: breaks
// go at spaces (the space is dropped), and a word wider than a line breaks between characters.
// Line feeds already in the text stay. A width too small for one character still puts one on
// each line.
std::string wrapText(const Font& font, const std::string& text, int width);

} // namespace quarrytide
