/*
 * Checks the view transform, facing side and sky transform a camera entity derives from its yaw
 * and pitch and the world's time of day. The tests set those inputs on a looker in a test world,
 * then compare the results with known axes or sides. Angles are in radians: yaw 0 looks along
 * world +y, and a quarter turn looks along +x.
 */
#include "entities/CameraEntity.h"

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "entities/TestLooker.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
glm::vec3 apply(const glm::mat4& transform, glm::vec3 direction)
{
    // With w at 1, a translation in the matrix would shift the result, so the axis checks catch
    // that too.
    return glm::vec3(transform * glm::vec4(direction, 1.0f));
}

void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance)
{
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(actual[axis], expected[axis], tolerance) << axis;
}

class CameraEntityTest : public ::testing::Test {
protected:
    CameraEntityTest() { registerTestBlocks(1); }

    TestWorld world;
    // Declared after the world it is built from, so it is also destroyed first.
    TestLooker looker { world };
};
} // namespace

TEST_F(CameraEntityTest, CameraTransformTurnsWorldAxesIntoViewAxes)
{
    const glm::mat4 level = looker.getCameraTransform();
    EXPECT_EQ(apply(level, { 1, 0, 0 }), glm::vec3(1, 0, 0));
    EXPECT_EQ(apply(level, { 0, 1, 0 }), glm::vec3(0, 0, -1));
    EXPECT_EQ(apply(level, { 0, 0, 1 }), glm::vec3(0, 1, 0));
    EXPECT_EQ((level * glm::vec4(0, 0, 0, 1)).w, 1.0f);

    // Looking straight down, the view is the world itself.
    looker.pitch = 1.5707964f;
    const glm::mat4 down = looker.getCameraTransform();
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(down[column][row], column == row ? 1.0f : 0.0f, 1e-6f) << column << row;

    // Facing east, the look direction (world +x) lies along the view's -z.
    looker.pitch = 0.0f;
    looker.yaw = 1.5707964f;
    expectNear(apply(looker.getCameraTransform(), { 1, 0, 0 }), { 0, 0, -1 }, 1e-6f);
}

TEST_F(CameraEntityTest, SideFacingIsTheSideOppositeTheLook)
{
    // South gives way to West at pi/4, about 0.785398, which the 0.7853 and 0.7854 rows straddle.
    // Yaw wraps: -1.6 is the same heading as about 4.683, hence East like 4.71.
    const struct {
        float yaw;
        Side expected;
    } cases[] = {
        { -0.1f, Side::South },
        { 0.0f, Side::South },
        { 0.7853f, Side::South },
        { 0.7854f, Side::West },
        { 3.1415f, Side::North },
        { 4.71f, Side::East },
        { -1.6f, Side::East },
        { 6.283f, Side::South },
    };
    for (const auto& c : cases) {
        looker.yaw = c.yaw;
        EXPECT_EQ(looker.getSideFacing2D(), c.expected) << c.yaw;
    }
    EXPECT_FALSE(looker.isUsingItemDirectly());
}

TEST_F(CameraEntityTest, SkyTurnsWithTheTimeOfDay)
{
    world.setTimeOfDay(0);
    const glm::mat4 dawn = looker.getSkyboxTransform();
    expectNear(apply(dawn, { 1, 0, 0 }), { -0.0000036f, -1.0f, 0.0f }, 1e-7f);
    expectNear(apply(dawn, { 0, 0, 1 }), { 0.0f, 0.0f, 0.99999994f }, 1e-7f);
    EXPECT_EQ((dawn * glm::vec4(0, 0, 0, 1)), glm::vec4(0, 0, 0, 1));

    // Half a day later the sky has turned half a circle about the sun's axis: up becomes down.
    world.setTimeOfDay(43200);
    // The tolerance is wider than at time 0, so the half turn need only match to a thousandth.
    expectNear(apply(looker.getSkyboxTransform(), { 0, 0, 1 }), { 0.0f, 0.0f, -1.0f }, 1e-3f);
}

} // namespace quarrytide
