/*
 * Pins down the six box sides: their numbers, names, axes, directions and opposites, and the order
 * of the static lists. The numbers follow a pattern: the axis is value / 2, odd values are
 * positive, and opposites differ in the lowest bit. North, for example, is 3, so its axis is 1, it
 * is positive and its opposite is 2, South.
 */
#include "foundation/Side.h"

#include <sstream>

#include <gtest/gtest.h>

namespace quarrytide {

TEST(Side, ValuesNamesAxesAndOpposites)
{
    struct Case {
        Side side;
        int value;
        const char* name;
        int axis;
        bool positive;
        Side opposite;
    };
    const Case cases[] = {
        { Side::West, 0, "West", 0, false, Side::East },
        { Side::East, 1, "East", 0, true, Side::West },
        { Side::South, 2, "South", 1, false, Side::North },
        { Side::North, 3, "North", 1, true, Side::South },
        { Side::Bottom, 4, "Bottom", 2, false, Side::Top },
        { Side::Top, 5, "Top", 2, true, Side::Bottom },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.side.value, c.value);
        EXPECT_STREQ(c.side.name(), c.name);
        EXPECT_EQ(c.side.axis(), c.axis) << c.name;
        EXPECT_EQ(c.side.isPositive(), c.positive) << c.name;
        EXPECT_EQ(c.side.opposite(), c.opposite) << c.name;
        std::ostringstream printed;
        printed << c.side;
        EXPECT_EQ(printed.str(), c.name);
    }
}

TEST(Side, StaticListsKeepValueOrder)
{
    // Code that indexes the list by a side's value relies on this order.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Side::all[i].value, i);
    EXPECT_EQ(Side::allX, (std::array<Side, 2> { Side::West, Side::East }));
    EXPECT_EQ(Side::allY, (std::array<Side, 2> { Side::South, Side::North }));
    EXPECT_EQ(Side::allZ, (std::array<Side, 2> { Side::Bottom, Side::Top }));
}

} // namespace quarrytide
