/*
 * Turns a colour into its text mark.
 */
#include "foundation/ColorText.h"

#include <cstdio>

namespace quarrytide {

std::string colorstr(glm::vec4 colour)
{
    std::string mark(1, '\a');
    for (int channel = 0; channel < 3; ++channel) {
        char digits[16];
        // Zero padding keeps the width fixed: 0.0154 gives 3, written 03.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<int>(colour[channel] * 255.0f));
        mark += digits;
    }
    return mark;
}

} // namespace quarrytide
