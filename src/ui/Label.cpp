#include "ui/Label.h"

#include <algorithm>
#include <vector>

#include "foundation/Utilities.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

namespace {
int widthOf(const Font& font, const std::string& text) { return IGuiPainter::measureText(font, text, false).x; }

// The length of the longest prefix of a line that fits, at least one whole UTF-8 code point.
size_t fittingPrefix(const Font& font, const std::string& line, int width)
{
    size_t best = 0;
    for (size_t end = 1; end <= line.size(); ++end) {
        if (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            continue; // inside a code point
        if (best > 0 && widthOf(font, line.substr(0, end)) > width)
            break;
        best = end;
    }
    return best;
}

void wrapParagraph(const Font& font, const std::string& paragraph, int width, std::vector<std::string>& lines)
{
    std::string line;
    const auto breakLongLine = [&] {
        while (line.size() > 1 && widthOf(font, line) > width) {
            const size_t cut = fittingPrefix(font, line, width);
            if (cut >= line.size())
                break;
            lines.push_back(line.substr(0, cut));
            line.erase(0, cut);
        }
    };
    size_t start = 0;
    while (start <= paragraph.size()) {
        size_t end = paragraph.find(' ', start);
        if (end == std::string::npos)
            end = paragraph.size();
        const std::string word = paragraph.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            line = word;
        } else if (widthOf(font, line + " " + word) <= width) {
            line += " " + word;
        } else {
            lines.push_back(line);
            line = word;
        }
        breakLongLine();
    }
    lines.push_back(line);
}
} // namespace

std::string wrapText(const Font& font, const std::string& text, int width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        wrapParagraph(
            font, text.substr(start, end == std::string::npos ? std::string::npos : end - start), width, lines);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            result += '\n';
        result += lines[i];
    }
    return result;
}

std::string cutText(const Font& font, const std::string& text, int width)
{
    if (widthOf(font, text) <= width)
        return text;
    // Where a cut may go: before each glyph, as the layout walks the text. A colour escape (its
    // byte and six characters) is never split, so what is kept keeps its colours.
    constexpr char escapeByte = 7;
    constexpr size_t escapeLength = 7;
    std::vector<size_t> cuts;
    uint64_t position = 0;
    while (position < text.size()) {
        if (text[position] == escapeByte) {
            position += escapeLength;
            continue;
        }
        cuts.push_back(position);
        utf8read(text, position);
    }
    const auto cutAt = [&](size_t end) {
        std::string kept = text.substr(0, end);
        while (!kept.empty() && kept.back() == ' ')
            kept.pop_back();
        return kept + "...";
    };
    // The width only grows with what is kept, so the longest start that fits is found by halving.
    size_t low = 0;
    size_t high = cuts.size();
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (widthOf(font, cutAt(cuts[middle - 1])) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    if (low == 0)
        return widthOf(font, cutAt(0)) <= width ? cutAt(0) : std::string();
    return cutAt(cuts[low - 1]);
}

int Label::textWidth() const
{
    const int widest = widestLine - 2;
    return givenWidth > 0 ? std::min(widest, givenWidth - 2) : widest;
}

const std::string& Label::getShownText()
{
    if (wrap == Wrap::No)
        return text;
    const int width = textWidth();
    if (width != wrappedWidth) {
        wrapped = wrap == Wrap::Cut ? cutText(Font::generic, text, width) : wrapText(Font::generic, text, width);
        wrappedWidth = width;
    }
    return wrapped;
}

glm::ivec2 Label::getMinSize()
{
    const glm::ivec2 measured = IGuiPainter::measureText(Font::generic, text, false) + glm::ivec2(2, 2);
    const int leastHeight = leastLines * (Font::generic.glyphHeight + 1) + 1;
    if (wrap == Wrap::No)
        return { ownWidth >= 0 ? ownWidth : measured.x, std::max(measured.y, leastHeight) };
    // The width asked for never follows the width given, so a label narrowed once by its parent
    // widens again with it; the height is that of the lines at the width given.
    const int height = IGuiPainter::measureText(Font::generic, getShownText(), false).y + 2;
    return { ownWidth >= 0 ? ownWidth : std::min(measured.x, widestLine), std::max(height, leastHeight) };
}

void Label::onResize(glm::ivec2 newSize)
{
    Widget::onResize(newSize);
    givenWidth = newSize.x;
}

void Label::draw(IGuiPainter& painter)
{
    const std::string& shown = getShownText();
    painter.drawText(Font::generic, 1, 1, shown, false, color);
    if (wrap != Wrap::Cut || shown == text || !isMouseInside())
        return;
    // The whole text, in lines that keep the tool tip inside the screen.
    const int toolTipWidth = std::min(defaultWidestLine, painter.getVirtualWidth() - 4);
    painter.createToolTip().addLine(IGuiPainter::opaqueWhite, wrapText(Font::generic, text, toolTipWidth));
}

} // namespace quarrytide
