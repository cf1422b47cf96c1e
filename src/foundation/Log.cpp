#include "foundation/Log.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <utility>

#include "foundation/Format.h"

namespace quarrytide {

namespace {
std::ofstream logStream;
std::mutex logMutex;
std::atomic<bool> debugLines { false };
thread_local Log::ILineFilter* threadLineFilter = nullptr;

void writeLog(const std::string& level, const char* colour, Log::LineKind kind, const std::string& message);
} // namespace

// Log lines carry outside text (player names, chat): none of it may rewrite the terminal or
// hide in the file.
namespace {
// The length of the well-formed UTF-8 sequence of two or more bytes at the text's position, or 0
// when the bytes there form none (a stray byte of a damaged text, which a terminal may take for a
// control).
size_t utf8SequenceLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t offset) { return static_cast<unsigned char>(text[at + offset]); };
    const unsigned char lead = byte(0);
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
        : lead >= 0xE0 && lead <= 0xEF                 ? 3
        : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                       : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t offset = 2; offset < length; ++offset) {
        if (byte(offset) < 0x80 || byte(offset) > 0xBF)
            return 0;
    }
    return length;
}

std::string escapeControls(const std::string& message, bool keepLineBreaks)
{
    static const char digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(message.size());
    auto appendEscape = [&](unsigned char byte) {
        escaped += "\\x";
        escaped += digits[byte >> 4];
        escaped += digits[byte & 0xF];
    };
    for (size_t i = 0; i < message.size(); ++i) {
        const auto byte = static_cast<unsigned char>(message[i]);
        const bool kept = keepLineBreaks && (byte == '\n' || byte == '\t');
        if ((byte < 0x20 && !kept) || byte == 0x7F) {
            appendEscape(byte);
            continue;
        }
        if (byte < 0x80) {
            escaped += static_cast<char>(byte);
            continue;
        }
        const size_t length = utf8SequenceLength(message, i);
        const bool control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(message[i + 1]) <= 0x9F;
        if (length == 0 || control) {
            // A C1 control in its UTF-8 form goes as its two bytes, a stray byte alone.
            appendEscape(byte);
            if (control)
                appendEscape(static_cast<unsigned char>(message[++i]));
            continue;
        }
        escaped.append(message, i, length);
        i += length - 1;
    }
    return escaped;
}
} // namespace

std::string escapeControlCharacters(const std::string& message) { return escapeControls(message, true); }

std::string escapeOutsideText(const std::string& text) { return escapeControls(text, false); }

namespace {
void writeLog(const std::string& level, const char* colour, Log::LineKind kind, const std::string& message)
{
    if (threadLineFilter && !threadLineFilter->admitLine(message.size(), kind))
        return;
    const std::string text = escapeControlCharacters(message);
    std::lock_guard lock(logMutex);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char timeText[64];
    std::strftime(timeText, sizeof timeText, "%Y-%m-%d %H:%M:%S", &local);

    const std::string plainLine = formatString("[Quarrytide] [$+] [$+] $+\n", timeText, level, text);
    if (logStream.is_open() && logStream.good()) {
        logStream << plainLine;
        logStream.flush();
    }
    if (isOutputtingToConsole()) {
        std::cout << "[\x1b[35mQuarrytide\x1b[0m] [\x1b[90m" << timeText << "\x1b[0m] [" << colour << level
                  << "\x1b[0m] " << text << '\n';
    } else {
        std::cout << plainLine;
    }
    std::cout.flush();
}
} // namespace

namespace Log {
void init(std::string path)
{
    if (logStream.is_open())
        logStream.close();
    logStream.open(path, std::ios::out | std::ios::trunc);
    if (logStream.is_open())
        logStream.clear();
}

void info(std::string message) { writeLog("INFO", "\x1b[34m", LineKind::Note, message); }
void warn(std::string message) { writeLog("WARN", "\x1b[1;33m", LineKind::Problem, message); }
void error(std::string message) { writeLog("ERROR", "\x1b[1;31m", LineKind::Problem, message); }
void debug(std::string message)
{
    if (debugLines.load(std::memory_order_relaxed))
        writeLog("DEBUG", "\x1b[36m", LineKind::Note, message);
}

void setDebugLines(bool on) { debugLines.store(on); }

bool areDebugLinesOn() { return debugLines.load(); }

ILineFilter* setThreadLineFilter(ILineFilter* filter) { return std::exchange(threadLineFilter, filter); }

void flush()
{
    std::lock_guard lock(logMutex);
    logStream.flush();
}
} // namespace Log

bool isOutputtingToConsole() { return isatty(STDOUT_FILENO) == 1; }

void crash(std::string message)
{
    static std::mutex crashMutex;
    crashMutex.lock(); // never released: the first crash wins, later callers wait for the end
    threadLineFilter = nullptr;
    Log::error(formatString("[CRASH] $+", message));
    Log::flush();
    std::abort();
}

} // namespace quarrytide
