/*
 * Masks log times by comparing the text with a fixed shape, and counts substrings by repeated
 * searching.
 */
#include "support/LogLines.h"

#include <cctype>

namespace quarrytide {

namespace {
bool isTimeAt(const std::string& text, size_t position)
{
    // Each 'd' stands for any digit and other characters must match exactly. Ranges are not
    // checked, so month 99 passes too.
    static const std::string shape = "[dddd-dd-dd dd:dd:dd]";
    if (position + shape.size() > text.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = text[position + i];
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}
} // namespace

std::string maskLogTimes(const std::string& text)
{
    std::string masked;
    masked.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '[' && isTimeAt(text, i)) {
            masked += "[TIME]";
            // The length of the shape isTimeAt matched: 10 for the date, 8 for the time, a space
            // and two brackets.
            i += 21;
            continue;
        }
        masked += text[i++];
    }
    return masked;
}

size_t countOccurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Stepping by one finds overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace quarrytide
