/*
 * Checks box geometry against values worked out by hand: the coordinate of a face, the crash on a
 * side number outside the six, and the face reported for a ray. The ray tests share one constant
 * unit box and treat the ray as an endless line. The face with the smallest signed t wins, so one
 * behind the origin beats one ahead.
 */
#include "foundation/BoundingBox.h"

#include <limits>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace quarrytide {

namespace {
const BoundingBox<double> unitBox { { 0, 0, 0 }, { 1, 1, 1 } };
}

TEST(BoundingBox, SideValuesFollowTheFaces)
{
    const BoundingBox<double> box { { -1, -2, -3 }, { 4, 5, 6 } };
    // Indexed by side.value: the lower face, then the upper one, for x, y and z in turn.
    const double expected[6] = { -1, 4, -2, 5, -3, 6 };
    for (const Side side : Side::all)
        EXPECT_EQ(box.getSideValue(side), expected[side.value]) << side;
    const BoundingBox<int> voxels { { 1, 2, 3 }, { 7, 8, 9 } };
    EXPECT_EQ(voxels.getSideValue(Side::North), 8);
}

TEST(BoundingBox, InvalidSideCrashesWithItsMessage)
{
    TempDir dir;
    const auto logPath = dir / "crash.log";
    // The statement dies in a child process, so its message is read back from the log file that
    // the child wrote.
    EXPECT_DEATH(
        {
            Log::init(logPath.string());
            unitBox.getSideValue(Side { 6 });
        },
        "");
    EXPECT_NE(readWholeFile(logPath).find("[CRASH] BoundingBox::getSideValue() given invalid side number"),
        std::string::npos);
}

TEST(BoundingBox, RayPicksTheFaceAtTheSmallestDistance)
{
    struct Case {
        const char* what;
        glm::dvec3 origin;
        glm::dvec3 direction;
        std::optional<Side> expected;
    };
    // "Pointing away" has Top at t = -4 and Bottom at t = -5, and the lower number wins. In the
    // oblique case the ray crosses the plane of Top first, at t = 0.67, but x is 1.33 there,
    // outside the box, so East at t = 1 is taken.
    const Case cases[] = {
        { "from above, Top at t = 4 beats Bottom at t = 5", { 0.5, 0.5, 5 }, { 0, 0, -1 }, Side::Top },
        { "from inside, Top behind at t = -0.5 beats Bottom ahead", { 0.5, 0.5, 0.5 }, { 0, 0, -1 }, Side::Top },
        { "from the west along +x", { -3, 0.25, 0.75 }, { 1, 0, 0 }, Side::West },
        { "from the north along -y", { 0.5, 9, 0.5 }, { 0, -2, 0 }, Side::North },
        { "pointing away still meets the nearer face", { 0.5, 0.5, 5 }, { 0, 0, 1 }, Side::Bottom },
        { "beside the box", { 2, 0.5, 5 }, { 0, 0, -1 }, std::nullopt },
        { "diagonal past a corner", { 3, 0, 0.5 }, { 1, 1, 0 }, std::nullopt },
        { "through an edge: West and Bottom tie, West comes first", { -1, 0.5, -1 }, { 1, 0, 1 }, Side::West },
        { "oblique entry through East", { 2, 0.5, 1.5 }, { -1, 0, -0.75 }, Side::East },
    };
    for (const Case& c : cases)
        EXPECT_EQ(unitBox.getSideIntersectedByRay(c.origin, c.direction), c.expected) << c.what;
}

TEST(BoundingBox, HitPointsAreComparedInSinglePrecision)
{
    // 1 + 1e-9 rounds to 1.0f, so the face at the bound still counts as hit.
    EXPECT_EQ(unitBox.getSideIntersectedByRay({ 0.5, 1 + 1e-9, 5 }, { 0, 0, -1 }), Side::Top);
    // 1 + 1e-6 stays above 1 in single precision: the ray passes beside the box.
    EXPECT_EQ(unitBox.getSideIntersectedByRay({ 0.5, 1 + 1e-6, 5 }, { 0, 0, -1 }), std::nullopt);
}

} // namespace quarrytide
