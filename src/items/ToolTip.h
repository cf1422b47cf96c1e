#pragma once
// The box of coloured text lines shown next to the mouse over a widget, built line by line; a
// line may hold colour escapes. Item kinds add their own lines; the client draws it.

#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "foundation/Color.h"

namespace quarrytide {

class ToolTip {
public:
    struct Line {
        Line(glm::vec4 color, std::string text)
            : color(color)
            , text(std::move(text))
        {
        }
        glm::vec4 color;
        std::string text;
        bool operator==(const Line&) const = default;
    };

    // Appends one line per piece of the text between newlines, in that colour: a text without a
    // newline gives one line, the empty text one empty line, a text ending in a newline a last
    // empty line.
    void addLine(glm::vec4 color, const std::string& text)
    {
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.emplace_back(color, text.substr(start, end - start));
            start = end + 1;
        }
        lines.emplace_back(color, text.substr(start));
    }
    // The same in the colour of hints and values.
    void addLine(const std::string& text) { addLine(Color::faded, text); }

    const std::vector<Line>& getColoredLines() const { return lines; }
    // The texts of the lines, in order.
    std::vector<std::string> getLines() const
    {
        std::vector<std::string> texts;
        texts.reserve(lines.size());
        for (const Line& line : lines)
            texts.push_back(line.text);
        return texts;
    }

private:
    std::vector<Line> lines;
};

} // namespace quarrytide
