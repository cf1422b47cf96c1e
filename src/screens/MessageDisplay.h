#pragma once
// The screen that reports a result or an error: the text, one white label per line, over an
// "OK" button that pops the screen and exposes the one below. Screens push it, or replace
// themselves with it so that "OK" leads back to the screen that opened them.

#include <string>
#include <vector>

#include "screens/WidgetDisplay.h"

namespace quarrytide {

class MessageDisplay : public WidgetDisplay {
public:
    explicit MessageDisplay(std::string text);

    // The lines of text as a line reader sees them: a trailing newline adds no empty line, two
    // newlines in a row give one, and an empty text has no line at all.
    static std::vector<std::string> splitLines(const std::string& text);
};

} // namespace quarrytide
