#pragma once
// The inline colour mark of text: byte 0x07 and the colour's red, green and blue as six
// lower-case hex digits (each channel times 255). The text after a mark is drawn in its colour,
// so tool tips, descriptions and chat lines built in the simulation carry their colours along.

#include <string>

#include <glm/vec4.hpp>

namespace quarrytide {

std::string colorstr(glm::vec4 colour);

} // namespace quarrytide
