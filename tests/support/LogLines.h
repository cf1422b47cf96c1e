#pragma once
// Log lines carry the local time; tests compare them exactly after masking it, or count the
// messages in them.

#include <string>

namespace quarrytide {

// Replaces every "[YYYY-MM-DD HH:MM:SS]" in the text by "[TIME]". Brackets holding anything
// else are left alone, so a malformed time makes the comparison fail.
std::string maskLogTimes(const std::string& text);

// An error's and a warning's log line as maskLogTimes leaves it, with its line end.
inline std::string errorLine(const std::string& message) { return "[Quarrytide] [TIME] [ERROR] " + message + "\n"; }
inline std::string warnLine(const std::string& message) { return "[Quarrytide] [TIME] [WARN] " + message + "\n"; }

// How often part occurs in text, overlapping occurrences included.
size_t countOccurrences(const std::string& text, const std::string& part);

} // namespace quarrytide
