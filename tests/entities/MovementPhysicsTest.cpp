/*
 * Checks how the movement media turn a player's keys, view and worn gear into velocity, and which
 * medium a block gives to a body inside it. The tests set up a Controls object and pass it to a
 * medium's updatePlayer, which reads flags and vectors from it, changes the velocity of its body
 * and calls back for footsteps and jumps. Updates add to the velocity, and the recorded calls pile
 * up, so a test clears whichever of the two it is about to compare.
 */
#include "entities/MovementPhysics.h"

#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "blocks/FluidBlock.h"
#include "blocks/FluidRegistry.h"
#include "entities/CameraEntity.h"
#include "entities/Player.h"
#include "entities/TestLooker.h"
#include "items/IEquipment.h"
#include "items/ItemStack.h"
#include "support/TestItems.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
// Worn gear that gives fixed sprint acceleration and thrust.
class Gear : public BasicItem, public IEquipment {
public:
    Gear(float acceleration, float thrust)
        : BasicItem("main:testGear", "Gear", testItemMaterial())
        , acceleration(acceleration)
        , thrust(thrust)
    {
    }

    float generateAcceleration(ItemStack&) override { return acceleration; }
    float generateThrust(ItemStack&) override { return thrust; }

    const float acceleration;
    const float thrust;
};

// The player as the media see it, with its calls back recorded.
class Controls : public IControlledBody {
public:
    explicit Controls(TestWorld& world)
        : body(world)
    {
    }

    CameraEntity& getBody() override { return body; }
    uint32_t getControlFlags() override { return flags; }
    bool isCrouching() const override { return crouching; }
    // The index is not checked, so it has to stay within the four stacks of worn.
    ItemStack& getWornStack(int index) override { return worn[static_cast<size_t>(index)]; }
    glm::vec3 getForwardVector() const override { return forward; }
    glm::vec3 getRightVector() const override { return right; }
    void playFootstepSounds() override { calls.push_back("footsteps"); }
    void resetFootstepTimer() override { calls.push_back("reset"); }
    void onJumping() override { calls.push_back("jump"); }

    TestLooker body;
    uint32_t flags = 0;
    bool crouching = false;
    std::vector<ItemStack> worn = std::vector<ItemStack>(4);
    // Set by hand and not derived from the body's yaw. That keeps the two sources of direction
    // apart: walking in air follows the yaw, swimming follows this vector.
    glm::vec3 forward { 0.0f, 1.0f, 0.0f };
    glm::vec3 right { 1.0f, 0.0f, 0.0f };
    std::vector<std::string> calls;
};

class MovementPhysicsTest : public ::testing::Test {
protected:
    MovementPhysicsTest() { registerTestBlocks(1); }

    // The horizontal speed one air update gives from rest.
    float walk(uint32_t flags, bool crouching = false)
    {
        // Only the velocity, flags and crouching are set anew. The yaw, worn gear and recorded
        // calls carry over from one walk to the next.
        controls.body.velocity = glm::vec3(0.0f);
        controls.flags = flags;
        controls.crouching = crouching;
        AirMovementPhysics::instance.updatePlayer(controls);
        return glm::length(glm::vec2(controls.body.velocity));
    }

    TestWorld world;
    // Declared after the world, because the body is made in it and has to be destroyed before it.
    Controls controls { world };
};
} // namespace

TEST_F(MovementPhysicsTest, WalkingSpeedsOnFoot)
{
    // Sprinting multiplies the base speed of 0.06 by 1.5 and crouching halves it, so both together
    // give 0.06 * 1.5 * 0.5 = 0.045.
    EXPECT_FLOAT_EQ(walk(Player::forward), 0.06f);
    EXPECT_FLOAT_EQ(walk(Player::forward, true), 0.03f);
    EXPECT_FLOAT_EQ(walk(Player::forward | Player::sprint), 0.09f);
    EXPECT_FLOAT_EQ(walk(Player::forward | Player::sprint, true), 0.045f);
    EXPECT_EQ(controls.calls, (std::vector<std::string>(4, "footsteps")));

    // Opposite keys cancel: no push, and the footstep rhythm starts over.
    controls.calls.clear();
    // The exact comparison with zero also catches a direction of length zero being normalized,
    // which would give NaN.
    EXPECT_EQ(walk(Player::forward | Player::backwards), 0.0f);
    EXPECT_EQ(walk(Player::left | Player::right | Player::sprint), 0.0f);
    EXPECT_EQ(controls.calls, (std::vector<std::string>(2, "reset")));
}

TEST_F(MovementPhysicsTest, DirectionsFollowTheYaw)
{
    walk(Player::forward);
    EXPECT_NEAR(controls.body.velocity.y, 0.06f, 1e-7f);
    // A quarter turn of yaw takes forward from +y to +x.
    controls.body.yaw = 1.57075f;
    walk(Player::forward);
    EXPECT_NEAR(controls.body.velocity.x, 0.06f, 1e-7f);
    controls.body.yaw = 0.0f;
    walk(Player::right);
    EXPECT_NEAR(controls.body.velocity.x, 0.06f, 1e-7f);
    // Two keys give about 0.0424 on each axis, so walking diagonally is no faster than walking
    // straight.
    walk(Player::left | Player::forward);
    // The quarter turn of 1.57075 is a little short of pi / 2.
    EXPECT_NEAR(controls.body.velocity.x, -0.06f / std::sqrt(2.0f), 2e-6f);
    EXPECT_NEAR(controls.body.velocity.y, 0.06f / std::sqrt(2.0f), 2e-6f);
}

TEST_F(MovementPhysicsTest, WornEquipmentAddsSprintAndThrust)
{
    // Stacks outlive the test body in the fixture, so their kinds must too.
    static Gear idle(0.00005f, 0.0f);
    // The sprint bonus and the thrust differ, so a mix-up of the two would show.
    static Gear jetpack(0.02f, 0.03f);
    controls.worn[0] = ItemStack(idle, 1);
    controls.worn[2] = ItemStack(jetpack, 1);
    // The idle gear in slot 0 is asked first but lies below the threshold, so the jetpack's 0.02
    // is used. The values are not summed, which would give 0.02005.
    EXPECT_FLOAT_EQ(walk(Player::forward | Player::sprint), 0.09f + 0.02f);

    // Nothing above the threshold: the last equipment asked answers.
    controls.worn[2] = ItemStack();
    EXPECT_FLOAT_EQ(walk(Player::forward | Player::sprint), 0.09f + 0.00005f);

    controls.worn[3] = ItemStack(jetpack, 1);
    controls.calls.clear();
    walk(Player::jump | Player::thrust);
    // The idle gear has no thrust, so the upward speed is the jetpack's alone. With no direction
    // key held, the footstep timer is reset before the jump is reported.
    EXPECT_FLOAT_EQ(controls.body.velocity.z, 0.03f);
    EXPECT_EQ(controls.calls, (std::vector<std::string> { "reset", "jump" }));
}

TEST_F(MovementPhysicsTest, SwimmingFollowsTheViewAndFluidBlocksKeepTheirMedium)
{
    // Registered before the block's medium is asked for, since the block knows its fluid only by
    // id. The static keeps this to one registration for the process.
    static Fluid& fluid = fluidRegistry.registerFluid<Fluid>(
        "main:testSwimFluid", "Swim", "fluid/swim", 0.2f, BarrelTier::Wooden, CapsuleTier::Tin);
    FluidBlock water("main:testSwimWater", "main:testSwimFluid");
    MovementPhysics& medium = water.getMovementPhysicsInside();
    // Asking twice gives the same object, so the block does not build a new medium for each call.
    EXPECT_EQ(&water.getMovementPhysicsInside(), &medium);
    EXPECT_FLOAT_EQ(medium.getFriction(), fluid.friction);
    EXPECT_FLOAT_EQ(medium.getGravity(), 0.01f);

    // A view of length 1 that points partly down. Swimming scales it by 0.06 across and 0.02 in
    // height, giving 0.036 and -0.016; the sprint flag adds nothing.
    controls.forward = glm::vec3(0.0f, 0.6f, -0.8f);
    controls.flags = Player::forward | Player::sprint;
    medium.updatePlayer(controls);
    EXPECT_FLOAT_EQ(controls.body.velocity.y, 0.6f * 0.06f);
    EXPECT_FLOAT_EQ(controls.body.velocity.z, -0.8f * 0.02f);
    controls.body.velocity = glm::vec3(0.0f);
    controls.flags = Player::jump;
    medium.updatePlayer(controls);
    // Jumping in a fluid is a steady push of 0.02 straight up.
    EXPECT_EQ(controls.body.velocity, glm::vec3(0.0f, 0.0f, 0.02f));
    EXPECT_TRUE(controls.calls.empty());

    // Air everywhere else, and inside a fluid nobody registered.
    FluidBlock unknown("main:testNoFluid", "main:noSuchFluid");
    EXPECT_EQ(&unknown.getMovementPhysicsInside(), &AirMovementPhysics::instance);
    EXPECT_EQ(&blockRegistry.getAirBlock()->getMovementPhysicsInside(), &AirMovementPhysics::instance);
}

} // namespace quarrytide
