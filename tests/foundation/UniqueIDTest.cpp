/*
 * Checks that generated 16-byte ids differ, carry the version and variant bits of a random UUID,
 * and print as lowercase hexadecimal in groups of 8, 4, 4, 4 and 12 digits.
 */
#include "foundation/UniqueID.h"

#include <cctype>

#include <gtest/gtest.h>

#include "foundation/Format.h"

namespace quarrytide {

TEST(UniqueID, GeneratedIdsDifferAndAreVersion4)
{
    const UniqueID a = UniqueID::generate();
    const UniqueID b = UniqueID::generate();
    EXPECT_NE(a, b);
    EXPECT_EQ(a, UniqueID(a));
    EXPECT_EQ(a.bytes[6] >> 4, 4); // version nibble
    EXPECT_EQ(a.bytes[8] & 0xC0, 0x80); // variant bits
}

TEST(UniqueID, PrintsAsTheStandardText)
{
    const std::string text = formatString("$+", UniqueID::generate());
    ASSERT_EQ(text.size(), 36u);
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(text[i], '-') << text;
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i])) << text;
    }

    UniqueID fixed;
    // Multiples of 17 have two equal hex digits: byte 10 is 170, or 0xAA. The text therefore shows
    // the order of the bytes.
    for (int i = 0; i < 16; ++i)
        fixed.bytes[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(formatString("$+", fixed), "00112233-4455-6677-8899-aabbccddeeff");
}

} // namespace quarrytide
