/*
 * Pins how format text and arguments are merged, both into a string and into a caller's stream.
 * Markers are interpreted only while arguments remain; after that the rest of the text is copied
 * as it stands, even if it holds bad markers. Arguments go through stream output, so manipulators
 * can be passed as arguments too.
 */
#include "foundation/Format.h"

#include <bitset>
#include <iomanip>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
// Catches a const char* only; an exception of another type would escape and fail the test.
std::string badFormat(auto&&... args)
{
    try {
        formatString(args...);
    } catch (const char* error) {
        return error;
    }
    return "no exception";
}
} // namespace

TEST(FormatString, ReplacesMarkersInOrder)
{
    EXPECT_EQ(formatString("a$+b", 5), "a5b");
    EXPECT_EQ(formatString("$+-$+", std::string("text"), 2), "text-2");
    EXPECT_EQ(formatString("$+/grid.dat", "wgrid/lvl0/x0/y0/z0"), "wgrid/lvl0/x0/y0/z0/grid.dat");
    EXPECT_EQ(formatString("", 1, 2), "");
}

TEST(FormatString, SurplusMarkersAreLiteralAndSurplusArgumentsDropped)
{
    EXPECT_EQ(formatString("$+ and $+", 1), "1 and $+");
    EXPECT_EQ(formatString("$+", 1, 2), "1");
    EXPECT_EQ(formatString("plain", 1), "plain");
    EXPECT_EQ(formatString("$+ $$ $ $x", 1), "1 $$ $ $x");
}

TEST(FormatString, StarAndDollarMarkers)
{
    // "$*" prints the current argument without using it up, while "$+" moves on to the next.
    EXPECT_EQ(formatString("$*-$*-$+", 7), "7-7-7");
    // "$$" becomes one dollar while an argument is left. In the next line the 3 is already used,
    // so both dollars stay.
    EXPECT_EQ(formatString("$$$+", 3), "$3");
    EXPECT_EQ(formatString("$+$$", 3), "3$$");
}

TEST(FormatString, BadMarkerThrowsOnlyWhileArgumentsRemain)
{
    EXPECT_EQ(badFormat("ends in $", 1), "bad format string");
    EXPECT_EQ(badFormat("$x", 1), "bad format string");
    EXPECT_EQ(badFormat("$+ then $x", 1, 2), "bad format string");
    EXPECT_EQ(formatString("ends in $"), "ends in $");
    EXPECT_EQ(formatString("$x $+"), "$x $+");
}

TEST(FormatString, PartialTextStaysInCallersStream)
{
    // Text is written as it is parsed, so what precedes the bad marker is already out when the
    // exception leaves.
    std::ostringstream stream;
    EXPECT_THROW(formatStream(stream, "ok $+ bad $q", 1, 2), const char*);
    EXPECT_EQ(stream.str(), "ok 1 bad ");
}

TEST(FormatString, PrintsValueTypes)
{
    EXPECT_EQ(formatString("$+", glm::ivec3(1, -2, 3)), "(1, -2, 3)");
    EXPECT_EQ(formatString("$+", glm::dvec3(0.5, 1, 2)), "(0.5, 1, 2)");
    EXPECT_EQ(formatString("$+", 0.1), "0.1");
    EXPECT_EQ(formatString("$+", 1e7), "1e+07");
    EXPECT_EQ(formatString("$+", 2.5f), "2.5");
    EXPECT_EQ(formatString("$+", std::bitset<4>(0b0101)), "0101");
    EXPECT_EQ(formatString("$+", std::bitset<6>(0b100001)), "100001");
    EXPECT_EQ(formatString("$+ $+", -5LL, 18446744073709551615ULL), "-5 18446744073709551615");
}

TEST(FormatString, ManipulatorsApplyWithinOneCall)
{
    // A manipulator uses up a marker but prints nothing itself. A width skips plain text between
    // markers ("lit") but is taken by the dollar from "$$": four spaces and "$" make 5. It also
    // applies to the text left after the last argument: " tail" has 5 characters and is padded to
    // 7.
    EXPECT_EQ(formatString("$+$+", std::hex, 255u), "ff");
    EXPECT_EQ(formatString("$+h:$+$+$+m", 1, std::setw(2), std::setfill('0'), 5), "1h:05m");
    EXPECT_EQ(formatString("$+$$$+", std::setw(5), 1), "    $1");
    EXPECT_EQ(formatString("$+lit$+", std::setw(5), 1), "lit    1");
    EXPECT_EQ(formatString("$+$+ tail", 1, std::setw(7)), "1   tail");
    EXPECT_EQ(formatString("$+", 255u), "255"); // nothing leaks from an earlier call
}

TEST(FormatString, NullTextFailsTheStream)
{
    std::ostringstream stream;
    formatStream(stream, "a$+b", static_cast<const char*>(nullptr));
    // fail() is true for both the fail and the bad bit, so the test does not fix which one is set.
    EXPECT_TRUE(stream.fail());
    std::ostringstream other;
    formatStream(other, nullptr);
    EXPECT_TRUE(other.fail());
}

} // namespace quarrytide
