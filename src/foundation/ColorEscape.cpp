/*
 * Turns a colour into its text escape.
 */
#include "foundation/ColorEscape.h"

#include <cstdio>

namespace quarrytide {

std::string colorstr(glm::vec4 color)
{
    std::string escape(1, '\a');
    for (int channel = 0; channel < 3; ++channel) {
        char digits[16];
        // 0.5 gives 127, written 7f; 1.01 would give 257, three digits.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<int>(color[channel] * 255.0f));
        escape += digits;
    }
    return escape;
}

} // namespace quarrytide
