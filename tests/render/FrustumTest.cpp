/*
 * Runs a table of boxes through containsBox on a frustum where a single plane decides the result,
 * covering boxes on either side of it, boxes that touch or cross it, single points and NaN.
 */
#include "render/Frustum.h"

#include <limits>

#include <gtest/gtest.h>

namespace quarrytide {

// Five planes bounding x >= 0 (the other four far away), so each case only meets the first.
TEST(Frustum, ContainsBoxByTheFirstPlane)
{
    Frustum frustum;
    frustum.planes[0] = { { 1, 0, 0 }, 0 };
    // A point is in front when its dot product with the normal is at least the distance: z = 0
    // passes -1e9.
    for (int index = 1; index < 5; ++index)
        frustum.planes[index] = { { 0, 0, 1 }, -1e9 };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Partly in front counts as contained: x from -1 to 1 passes, and so does a largest x of
    // exactly 0. NaN must fail although the other corner, x = 1, is in front.
    const struct {
        const char* name;
        BoundingBox<double> box;
        bool inside;
    } cases[] = {
        { "wholly inside", { { 1, 0, 0 }, { 2, 1, 1 } }, true },
        { "straddling", { { -1, 0, 0 }, { 1, 1, 1 } }, true },
        { "touching from inside", { { -2, 0, 0 }, { 0, 1, 1 } }, true },
        { "wholly behind", { { -3, 0, 0 }, { -1, 1, 1 } }, false },
        { "a point inside", { { 0.5, 0, 0 }, { 0.5, 0, 0 } }, true },
        { "a point on the plane", { { 0, 0, 0 }, { 0, 0, 0 } }, true },
        { "a point behind", { { -0.5, 0, 0 }, { -0.5, 0, 0 } }, false },
        { "NaN corner", { { nan, 0, 0 }, { 1, 1, 1 } }, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(frustum.containsBox(testCase.box), testCase.inside);
    }
}

} // namespace quarrytide
