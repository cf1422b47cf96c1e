/*
 * Pins down how a version prints, parses, compares and converts to a truth value, and that this
 * build's text survives the way there and back.
 */
#include "foundation/Version.h"

#include <sstream>

#include <gtest/gtest.h>

#include "foundation/Format.h"

namespace quarrytide {

TEST(Version, ThisBuildPrintsAndParsesAsItsText)
{
    EXPECT_EQ(formatString("$+", Version::ofThisBuild), "0.0.14");
    EXPECT_EQ(Version::fromString("0.0.14"), Version::ofThisBuild);
    EXPECT_EQ(formatString("$+", Version { 255, 0, 7 }), "255.0.7");
}

TEST(Version, FromStringAcceptsFormattedExtraction)
{
    // Parts are read as decimal numbers: blanks before a part or a dot are skipped, a sign is
    // taken and leading zeros drop out, so "007.08.9" gives 7, 8, 9.
    const std::pair<const char*, Version> good[] = {
        { "1.2.3", { 1, 2, 3 } },
        { "  1 . 2 .\t3", { 1, 2, 3 } },
        { "+1.-0.255", { 1, 0, 255 } },
        { "0.0.0", { 0, 0, 0 } },
        { "007.08.9", { 7, 8, 9 } },
    };
    for (const auto& [text, expected] : good)
        EXPECT_EQ(Version::fromString(text), expected) << text;
}

TEST(Version, FromStringRejectsEveryMalformedText)
{
    // 256 is one above the largest part, and a blank after the last part is refused although
    // blanks before a part are accepted.
    const char* const bad[] = { "", "1.2", "1.2.", "1.2.3.4", "1.256.0", "1.2.3 ", "1.2.3x", "-1.2.3", "1,2,3", "1.2:3",
        "a.b.c", "99999999999.0.0", "1..2.3", " ." };
    for (const char* text : bad)
        EXPECT_EQ(Version::fromString(text), std::nullopt) << '"' << text << '"';
}

TEST(Version, OrderAndTruth)
{
    // The first differing part decides, compared as a number: 10 beats 9 whatever follows.
    EXPECT_GT((Version { 1, 10, 0 }), (Version { 1, 9, 255 }));
    EXPECT_LT((Version { 0, 0, 14 }), (Version { 0, 1, 0 }));
    EXPECT_LE((Version { 2, 0, 0 }), (Version { 2, 0, 0 }));
    EXPECT_GE((Version { 2, 0, 1 }), (Version { 2, 0, 0 }));
    EXPECT_NE((Version { 2, 0, 1 }), (Version { 2, 1, 0 }));
    EXPECT_FALSE(static_cast<bool>(Version {}));
    EXPECT_TRUE(!(Version {}));
    EXPECT_TRUE(static_cast<bool>(Version { 0, 0, 1 }));
    EXPECT_FALSE(!(Version { 1, 0, 0 }));
}

} // namespace quarrytide
