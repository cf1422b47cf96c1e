#pragma once
// The inline colour escape of text: the byte 7 and the colour's red, green and blue as six
// lower-case hexadecimal digits. Text drawing switches its tint at such an escape, so the
// simulation can colour its chat lines and descriptions without knowing the renderer.

#include <string>

#include <glm/vec4.hpp>

namespace quarrytide {

// Each channel is written as channel * 255 truncated, two digits at least; alpha is left out.
std::string colorstr(glm::vec4 color);

} // namespace quarrytide
