/*
 * Pins the text form of a colour: a bell character, then red, green and blue scaled by 255 with
 * the fraction cut off, so 0.5 gives 127.5 and prints 7f.
 */
#include <gtest/gtest.h>

#include "foundation/ColorEscape.h"

namespace quarrytide {

TEST(ColorEscape, ChannelsTruncatedToTwoLowerCaseDigitsWithoutAlpha)
{
    const std::string escape(1, '\a');
    EXPECT_EQ(colorstr({ 0, 0, 0, 1 }), escape + "000000");
    EXPECT_EQ(colorstr({ 1, 1, 1, 0 }), escape + "ffffff");
    EXPECT_EQ(colorstr({ 1, 0.5f, 0, 1 }), escape + "ff7f00");
    EXPECT_EQ(colorstr({ 0.8f, 0.8f, 0.1f, 1 }), escape + "cccc19");
    EXPECT_EQ(colorstr({ 0.02f, 0.0f, 0.0f, 1 }), escape + "050000");
}

} // namespace quarrytide
