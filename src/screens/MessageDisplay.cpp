/*
 * Cuts the text at newlines once, in the constructor, and stacks a label for each piece above a
 * button that pops the screen.
 */
#include "screens/MessageDisplay.h"

#include "render/IGuiPainter.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/Layout.h"

namespace quarrytide {

MessageDisplay::MessageDisplay(std::string text)
{
    auto* const lines = new Column();
    for (const std::string& line : splitLines(text))
        lines->addChildren(new Label(line, IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces));
    setWidget(new Center(new Column(new Center(lines), new Center(new Button("OK", [] { Display::navPop(); })))));
}

std::vector<std::string> MessageDisplay::splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Stopping at the size drops an empty tail: "a\n" leaves start at 2 and gives one line, while
    // "a\n\nb" gives "a", "" and "b".
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace quarrytide
