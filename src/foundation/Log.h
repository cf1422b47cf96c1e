#pragma once
// The process's one log: every line goes to the session's log file and to standard output,
// coloured there when standard output is a terminal. crash() is the single way to stop on a
// state the program cannot recover from.

#include <cstddef>
#include <string>

namespace quarrytide {

namespace Log {
// Opens (truncating) the log file. A file that cannot be opened is silently left out.
void init(std::string path);
void info(std::string message);
void warn(std::string message);
void error(std::string message);
// Left out unless debug lines are switched on.
void debug(std::string message);
void flush();

// Debug lines are for whoever works on the program: off by default, so that an operator reads
// what matters. A session switches them on when its environment asks; a test that reads them
// switches them on itself. Any thread.
void setDebugLines(bool on);
bool areDebugLinesOn();

// What a line is to whoever reads the log: a problem is a warning or an error.
enum class LineKind { Note, Problem };

// Looks at the lines one thread writes while it is set on that thread: each line (a crash line
// aside) is offered with its length and kind first, and a refused line is left out. Lets the
// code that runs outside scripts hold back what they make the program say.
class ILineFilter {
public:
    virtual bool admitLine(size_t bytes, LineKind kind) = 0;

protected:
    ~ILineFilter() = default;
};
// Sets the calling thread's filter (null for none) and answers the one it replaces.
ILineFilter* setThreadLineFilter(ILineFilter* filter);
} // namespace Log

// The text with control characters other than line feed and tab (and the C1 controls in their
// UTF-8 form), and every byte that is no part of a well-formed UTF-8 sequence, written as "\xHH",
// so outside text cannot drive a terminal or forge output lines.
std::string escapeControlCharacters(const std::string& text);
// Outside text (names, chat, paths, arguments, lines read from files) placed inside one log line:
// every control character, line feeds and tabs included, written as "\xHH", so that it cannot
// start a forged line of its own.
std::string escapeOutsideText(const std::string& text);

// True when standard output is a terminal.
bool isOutputtingToConsole();

// Logs "[CRASH] " and the message, flushes the log and aborts. The first caller wins.
[[noreturn]] void crash(std::string message);

} // namespace quarrytide
