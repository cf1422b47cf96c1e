#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "foundation/Side.h"
#include "machines/belts/Belt.h"
#include "machines/belts/BeltView.h"

using namespace quarrytide;

// Belt records come from files and peers; one that runs past the coordinate range must still give
// an end and a view box (the end wraps, the box is worked out in doubles) without overflowing.
TEST(BeltGeometry, ABeltPastTheCoordinateRangeGivesAnEndAndAViewBox)
{
    struct Case {
        glm::ivec3 start;
        Side direction;
        uint32_t length;
        glm::ivec3 end;
        BoundingBox<double> box;
    };
    const double max = INT_MAX;
    const double min = INT_MIN;
    const Case cases[] = {
        { { INT_MAX - 1, 0, 0 }, Side::East, 3, { INT_MIN + 1, 0, 0 }, { { max - 1, 0, 0 }, { max + 4, 1, 2 } } },
        { { 0, INT_MIN, 5 }, Side::South, 2, { 0, INT_MAX - 1, 5 }, { { 0, min - 3, 5 }, { 1, min + 1, 7 } } },
        { { 0, 0, 0 }, Side::Top, UINT32_MAX, { 0, 0, -1 }, { { 0, 0, 0 }, { 1, 1, 4294967296.0 + 2 } } },
    };
    for (const Case& c : cases) {
        Belt belt;
        belt.start = c.start;
        belt.direction = c.direction;
        belt.length = c.length;
        EXPECT_EQ(belt.getEndPos(), c.end) << c.direction.value;
        EXPECT_EQ(getBeltViewBox(belt), c.box) << c.direction.value;
    }
}
