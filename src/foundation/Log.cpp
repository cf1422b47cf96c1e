#include "foundation/Log.h"

#include <unistd.h>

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
thread_local Log::ILineFilter* threadLineFilter = nullptr;

void writeLog(const std::string& level, const char* colour, Log::LineKind kind, const std::string& message);
} // namespace

// Log lines carry outside text (player names, chat): none of it may rewrite the terminal or
// hide in the file.
namespace {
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
        if (byte == 0xC2 && i + 1 < message.size()) {
            const auto next = static_cast<unsigned char>(message[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                appendEscape(byte);
                appendEscape(next);
                ++i;
                continue;
            }
        }
        escaped += static_cast<char>(byte);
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
void debug(std::string message) { writeLog("DEBUG", "\x1b[36m", LineKind::Note, message); }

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
