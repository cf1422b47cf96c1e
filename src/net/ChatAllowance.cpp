#include "net/ChatAllowance.h"

#include <algorithm>

namespace quarrytide {

size_t ChatAllowance::countCharacters(const std::string& text)
{
    // Continuation bytes (10xxxxxx) belong to the character before them.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

bool ChatAllowance::admit(const std::string& text, Clock::time_point now, std::string& reply)
{
    reply.clear();
    if (!started) {
        refilled = now;
        started = true;
    }
    if (now > refilled) {
        const double earned = std::chrono::duration<double>(now - refilled) / lineInterval;
        lines = std::min<double>(burstLines, lines + earned);
        refilled = now;
    }
    if (lines < 1.0) {
        if (!toldTooFast)
            reply = tooFastText;
        toldTooFast = true;
        return false;
    }
    toldTooFast = false;
    // A line refused for its length still costs its place: sending long lines is no way around
    // the rate.
    lines -= 1.0;
    if (countCharacters(text) > maxCharacters) {
        reply = tooLongText;
        return false;
    }
    return true;
}

} // namespace quarrytide
