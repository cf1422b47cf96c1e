/*
 * Drives the chat limiter with times passed in as arguments, so nothing sleeps. Each call to admit
 * returns whether the line may pass and leaves the reply empty unless the sender is to be told why
 * it was refused. The first test spends and refills a single allowance, so its calls depend on
 * their order; the second gives each text a new allowance, so length alone decides.
 */
#include "net/ChatAllowance.h"

#include <gtest/gtest.h>

namespace quarrytide {

using namespace std::chrono_literals;

TEST(ChatAllowance, ABurstThenAFewLinesASecondWithOneReplyPerFlood)
{
    ChatAllowance allowance;
    const ChatAllowance::Clock::time_point start {};
    std::string reply;
    for (int line = 0; line < ChatAllowance::burstLines; ++line) {
        EXPECT_TRUE(allowance.admit("hello", start, reply)) << line;
        EXPECT_EQ(reply, "");
    }
    EXPECT_FALSE(allowance.admit("hello", start, reply));
    EXPECT_EQ(reply, ChatAllowance::tooFastText);
    EXPECT_FALSE(allowance.admit("hello", start + 100ms, reply));
    EXPECT_EQ(reply, "") << "the flood was answered once";

    // One line per interval comes back; a quiet spell refills the burst, no further.
    EXPECT_TRUE(allowance.admit("hello", start + ChatAllowance::lineInterval, reply));
    // The interval gave back one line, which the call above spent at this same instant. That
    // admitted line also ended the first flood, so this refusal carries the text again.
    EXPECT_FALSE(allowance.admit("hello", start + ChatAllowance::lineInterval, reply));
    EXPECT_EQ(reply, ChatAllowance::tooFastText) << "a new flood is answered again";
    const auto later = start + 1h;
    for (int line = 0; line < ChatAllowance::burstLines; ++line)
        EXPECT_TRUE(allowance.admit("hello", later, reply)) << line;
    EXPECT_FALSE(allowance.admit("hello", later, reply));
}

TEST(ChatAllowance, LinesOverTheLengthAreRefusedByCharacterNotByte)
{
    const struct {
        std::string text;
        bool admitted;
    } cases[] = {
        { std::string(256, 'a'), true },
        { std::string(257, 'a'), false },
        // 256 two-byte characters: 512 bytes, still 256 characters.
        { [] {
             std::string text;
             for (int index = 0; index < 256; ++index)
                 text += "\xc3\xa9";
             return text;
         }(),
            true },
        { std::string(1000000, 'x'), false },
    };
    for (const auto& entry : cases) {
        ChatAllowance allowance;
        std::string reply;
        EXPECT_EQ(allowance.admit(entry.text, {}, reply), entry.admitted) << entry.text.size();
        EXPECT_EQ(reply, entry.admitted ? "" : ChatAllowance::tooLongText) << entry.text.size();
    }
    // Seven bytes make four characters: one byte, a two-byte sequence, a three-byte sequence, and
    // 0xff, which can't begin a UTF-8 character.
    EXPECT_EQ(ChatAllowance::countCharacters("a\xc3\xa9\xe2\x82\xac\xff"), 4u) << "a stray byte counts as one";
}

} // namespace quarrytide
