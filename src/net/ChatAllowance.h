#pragma once
// How much one player may say: a chat line holds at most maxCharacters characters, and a player
// may send a burst of lines, then a steady few a second. The server asks before it shows, logs or
// runs a line, so that one client can neither flood the other players' screens nor the log.
//
// Not thread-safe: the server world's thread asks, once per line.

#include <chrono>
#include <cstddef>
#include <string>

namespace quarrytide {

class ChatAllowance {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr size_t maxCharacters = 256;
    static constexpr int burstLines = 8;
    // One more line may be sent every this long, up to the burst.
    static constexpr std::chrono::milliseconds lineInterval { 500 };

    static constexpr const char* tooLongText = "Your chat line was not sent: it is longer than 256 characters.";
    static constexpr const char* tooFastText = "You are sending chat lines too fast; they were dropped. Wait a moment.";

    // Whether the line may go, using one line of the allowance when it may. When it may not, the
    // reply to give the sender, or the empty text when the sender has already been told (a flood
    // gets one reply, not one per line).
    bool admit(const std::string& text, Clock::time_point now, std::string& reply);

    // The number of characters (UTF-8 code points; a stray byte counts as one) of the text.
    static size_t countCharacters(const std::string& text);

private:
    // The lines that may be sent at once, fractions included, as of `refilled`.
    double lines = burstLines;
    Clock::time_point refilled {};
    bool started = false;
    bool toldTooFast = false;
};

} // namespace quarrytide
