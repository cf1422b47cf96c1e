/*
 * Follows a command line on its way to typed arguments: tokenize splits it, fromString converts
 * one token, and fromTokens matches a token list against its outputs in order. A failed fromString
 * leaves its output untouched, but fromTokens may already have written earlier outputs when a
 * later token fails. The number of tokens must fit the outputs, and only optional ones may go
 * without.
 */
#include "foundation/Parse.h"

#include <gtest/gtest.h>

namespace quarrytide {

using Tokens = std::vector<std::string>;

TEST(ParseTokenize, QuotesBackslashesAndWhiteSpace)
{
    // Quotes group text without ending a token, so pre"fix suf"fix stays one piece, and each kind
    // of quote protects the other. Empty quotes add no token, so an empty argument cannot be
    // written this way. An unterminated quote runs to the end of the line, and a backslash with
    // nothing after it is dropped.
    const std::pair<std::string, Tokens> cases[] = {
        { "tp  1   2 3", { "tp", "1", "2", "3" } },
        { "\ttp\r\n1\v2\f3 ", { "tp", "1", "2", "3" } },
        { "say \"hello world\" now", { "say", "hello world", "now" } },
        { "say \"it's\"", { "say", "it's" } },
        { "say 'a \"b\" c'", { "say", "a \"b\" c" } },
        { "a\\ b c", { "a b", "c" } },
        { "\\\"quoted\\\"", { "\"quoted\"" } },
        { "\"a\\\"b\"", { "a\"b" } },
        { "x\\\\y", { "x\\y" } },
        { "pre\"fix suf\"fix", { "prefix suffix" } },
        { "a\"\"b", { "ab" } },
        { "   ", {} },
        { "\"\"", {} },
        { "'' \"\"  ''", {} },
        { "", {} },
        { "\"unterminated quote", { "unterminated quote" } },
        { "end\\", { "end" } },
        { "\\", {} },
        { "\"\\ \"", { " " } },
    };
    for (const auto& [line, tokens] : cases)
        EXPECT_EQ(Parse::tokenize(line), tokens) << line;
}

TEST(ParseFromString, Integers)
{
    // Leading white space is accepted, though trailing white space is refused below. The smallest
    // value is written as a subtraction because 2147483648 does not fit an int before the minus
    // sign applies.
    const std::pair<std::string, int32_t> accepted[] = {
        { "-5", -5 },
        { "+7", 7 },
        { "0", 0 },
        { "  12", 12 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "007", 7 },
    };
    for (const auto& [token, value] : accepted) {
        int32_t out = 99;
        EXPECT_TRUE(Parse::fromString(token, out)) << token;
        EXPECT_EQ(out, value) << token;
    }
    for (const std::string token : { "7x", "2147483648", "-2147483649", "", "7 ", "x", "+", "1.5", "0x10", " " }) {
        // 99 is none of the expected values, so it shows that a refused token, an overflowing one
        // included, wrote nothing.
        int32_t out = 99;
        EXPECT_FALSE(Parse::fromString(token, out)) << token;
        EXPECT_EQ(out, 99) << token;
    }
}

TEST(ParseFromString, BoolsAndStrings)
{
    for (const std::string token : { "on", "yes", "true" }) {
        bool out = false;
        EXPECT_TRUE(Parse::fromString(token, out));
        EXPECT_TRUE(out);
    }
    for (const std::string token : { "off", "no", "false" }) {
        // The output starts as the opposite of the expected value, so a conversion that reports
        // success without writing is caught.
        bool out = true;
        EXPECT_TRUE(Parse::fromString(token, out));
        EXPECT_FALSE(out);
    }
    // Only the six lower-case words count. Unlike integers, a leading space is not skipped.
    for (const std::string token : { "True", "ON", "1", "0", "", " yes", "y" }) {
        bool out = true;
        EXPECT_FALSE(Parse::fromString(token, out)) << token;
        EXPECT_TRUE(out);
    }
    std::string text;
    // A string takes its token whole, so empty text and inner spaces are both fine.
    EXPECT_TRUE(Parse::fromString("", text));
    EXPECT_TRUE(Parse::fromString("any thing", text));
    EXPECT_EQ(text, "any thing");
}

TEST(ParseFromTokens, ArgumentListsOfTheChatCommands)
{
    // The outputs are taken by reference, so the checks after a call see what fromTokens wrote,
    // even when it failed.
    const auto fits
        = [](const Tokens& tokens, auto&... outs) { return Parse::fromTokens(tokens.begin(), tokens.end(), outs...); };
    EXPECT_TRUE(fits({}));
    EXPECT_FALSE(fits({ "extra" }));

    std::string name;
    // The old value shows that a missing optional argument is cleared rather than left as it was.
    std::optional<std::string> reason = "stale";
    EXPECT_TRUE(fits({ "bob" }, name, reason));
    EXPECT_EQ(name, "bob");
    EXPECT_FALSE(reason.has_value());
    EXPECT_TRUE(fits({ "eve", "spam" }, name, reason));
    EXPECT_EQ(name, "eve");
    EXPECT_EQ(reason, "spam");
    EXPECT_FALSE(fits({ "a", "b", "c" }, name, reason));
    EXPECT_FALSE(fits({}, name, reason));

    std::string first;
    std::string second;
    EXPECT_TRUE(fits({ "x", "y" }, first, second));
    EXPECT_EQ(second, "y");
    EXPECT_FALSE(fits({ "x" }, first, second));

    bool flag = false;
    EXPECT_TRUE(fits({ "on" }, flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(fits({ "maybe" }, flag));

    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    EXPECT_TRUE(fits({ "1", "-2", "+3" }, x, y, z));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(z, 3);
    EXPECT_FALSE(fits({ "1", "2" }, x, y, z));
    EXPECT_FALSE(fits({ "1", "2", "3", "4" }, x, y, z));

    // Outs filled before the failing token keep their new values.
    EXPECT_FALSE(fits({ "7", "8", "nine" }, x, y, z));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    // "nine" failed to convert, so z still has the 3 from the earlier call.
    EXPECT_EQ(z, 3);

    // An optional integer that is present must convert.
    std::optional<int32_t> count;
    // A token that does not convert fails the whole list; it is not treated as an absent argument.
    EXPECT_FALSE(fits({ "many" }, count));
    EXPECT_FALSE(count.has_value());
    EXPECT_TRUE(fits({ "4" }, count));
    EXPECT_EQ(count, 4);
}

} // namespace quarrytide
