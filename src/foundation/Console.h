#pragma once
// Console helpers for the server's interactive set-up: colour escapes that appear only on a
// terminal, and key and password input without echo.

#include <ostream>
#include <string>

namespace quarrytide {

enum class ConsoleColor { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White, Reset };

// Writes the colour's escape when standard output is a terminal, whatever stream is written to;
// writes nothing otherwise.
std::ostream& operator<<(std::ostream& stream, ConsoleColor color);

// Reads one character from standard input with line mode and echo switched off; -1 at the end
// of input.
int getch();

// Writes the prompt, then reads a line without echo, showing a star per byte typed. DEL erases
// the last byte. Ends at a line feed or at the end of input; the line feed is not returned.
std::string inputPassword(std::string prompt);

} // namespace quarrytide
