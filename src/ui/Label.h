#pragma once
// Text in one colour, in the generic font with a pixel of space around it. Its text never
// changes; a widget that shows changing text rebuilds its label.
//
// A label that holds sentences wraps at spaces (a word wider than the line breaks between
// characters): it asks for no more than its widest line allows, and it breaks its lines at the
// width its parent gives, so its height follows that width from the next layout on.
//
// A label that cuts keeps one line: where its text is wider than the width given, the text is cut
// at the end with "..." and a pointer over it shows the whole text as its tool tip. It is meant
// for texts a player types or a server sends (names, mottos), which may be of any length.
//
// A label given a width of its own asks for that width whatever its text, so a text that changes
// or comes from outside never moves the widgets around it; it breaks or cuts at the width given.
// Given a number of lines, it is at least that tall, so a message of up to that many lines can
// come and go below others without moving them.

#include <string>

#include <glm/vec4.hpp>

#include "ui/Widget.h"

namespace quarrytide {

class Font;

class Label : public Widget {
public:
    enum class Wrap { No, AtSpaces, Cut };
    // The widest a wrapping label asks to be, in GUI pixels: its text and the pixel around it.
    static constexpr int defaultWidestLine = 200;

    Label(std::string text, glm::vec4 color, Wrap wrap = Wrap::No, int widestLine = defaultWidestLine)
        : text(std::move(text))
        , color(color)
        , wrap(wrap)
        , widestLine(widestLine)
    {
    }
    // Asks for this width from now on, whatever its text.
    Label* withWidth(int width)
    {
        ownWidth = width;
        return this;
    }
    // At least this many lines tall from now on, whatever its text.
    Label* withLines(int lines)
    {
        leastLines = lines;
        return this;
    }
    // The text's measure + (2, 2); a wrapping label's text as broken at its width, a cutting
    // label's as cut; the width is at most the widest line, or the label's own width.
    glm::ivec2 getMinSize() override;
    void onResize(glm::ivec2 newSize) override;
    void draw(IGuiPainter& painter) override;
    const std::string& getText() const { return text; }
    // The text as drawn, with the line breaks wrapping added, or cut.
    const std::string& getShownText();

private:
    // The width the text may take: the widest line, or less where the parent gave less.
    int textWidth() const;

    std::string text;
    glm::vec4 color;
    Wrap wrap;
    int widestLine;
    int ownWidth = -1;
    int leastLines = 1;
    int givenWidth = 0;
    std::string wrapped;
    int wrappedWidth = -1;
};

// The text with line feeds added so that no line is wider than width pixels in the font: breaks
// go at spaces (the space is dropped), and a word wider than a line breaks between characters.
// Line feeds already in the text stay. A width too small for one character still puts one on
// each line.
std::string wrapText(const Font& font, const std::string& text, int width);

// The text when it fits within width pixels in the font; else its longest start that fits with
// "..." after it (spaces before the dots dropped), cut only where a character begins and never
// inside a colour escape; empty when not even the dots fit.
std::string cutText(const Font& font, const std::string& text, int width);

} // namespace quarrytide
