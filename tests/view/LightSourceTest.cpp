// The block-light record's clamped colour and derived radius.
#include <gtest/gtest.h>

#include "view/LightingStage.h"

namespace quarrytide {

// Builds lights and checks what the constructor stores: colour clamped to 0..1, variance and
// position unchanged, and a radius that grows with brightness and variance.
TEST(LightSource, ColourIsClampedAndTheRadiusFollowsTheBrightestComponent)
{
    struct Case {
        glm::vec3 color;
        float variance;
        glm::vec3 stored;
        uint32_t radius;
    };
    // A red of 2 gives the same 18 as 1, so the radius uses the clamped colour. Variance 0.1
    // raises it to 19, and -0.5 outweighs a brightness of 0.1, giving 0.
    const Case cases[] = {
        { { 1, 0.8f, 0.6f }, 0, { 1, 0.8f, 0.6f }, 18 },
        { { 1, 0.8f, 0.6f }, 0.1f, { 1, 0.8f, 0.6f }, 19 },
        { { 0, 0, 0 }, 0, { 0, 0, 0 }, 0 },
        { { 2, -1, 0.5f }, 0, { 1, 0, 0.5f }, 18 },
        { { 0.1f, 0, 0 }, -0.5f, { 0.1f, 0, 0 }, 0 },
    };
    for (const Case& c : cases) {
        const LightingStage::LightSource light({ 8, 16, 24 }, c.color, c.variance);
        EXPECT_EQ(light.color, c.stored);
        EXPECT_EQ(light.radius, c.radius) << c.color.x << " " << c.variance;
        EXPECT_EQ(light.variance, c.variance);
        EXPECT_EQ(light.position, glm::uvec3(8, 16, 24));
    }
}

}  // namespace quarrytide
