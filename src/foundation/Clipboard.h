#pragma once
// The desktop clipboard for text fields, through SDL; SDL's video subsystem must be running.

#include <string>

namespace quarrytide {

namespace Clipboard {
// Puts text on the clipboard; a failure is ignored.
void put(std::string text);
bool hasText();
// The clipboard's text; empty when there is none.
std::string get();
} // namespace Clipboard

} // namespace quarrytide
