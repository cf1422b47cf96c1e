#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "entities/PlayerFixture.h"

namespace quarrytide {

using namespace playerTest;

namespace {
// A player resting on the ground hovers just above it: touching faces count as overlapping.
constexpr double restingZ = 0.01;

class PlayerMovement : public ::testing::Test {
protected:
    BlockWorld world;
    std::shared_ptr<Player> player = world.addPlayer({ 0.5, 0.5, restingZ });
};
} // namespace

TEST_F(PlayerMovement, TheEyeIsAQuarterBelowTheTopOfTheBox)
{
    player->position = { 0.0, 0.0, 10.0 };
    EXPECT_DOUBLE_EQ(player->getEyePos().z, 12.25);
    EXPECT_DOUBLE_EQ(player->getBoundingBox(player->position).max.z, 12.5);
    player->crouching = true;
    EXPECT_DOUBLE_EQ(player->getEyePos().z, 11.625);
    EXPECT_DOUBLE_EQ(player->getBoundingBox(player->position).max.z, 11.875);
}

TEST_F(PlayerMovement, EachTickWrapsTheYawIntoOneTurn)
{
    const struct {
        float yaw;
        float expected;
    } cases[] = { { -0.1f, 6.183f }, { 12.6f, 0.034f }, { 3.0f, 3.0f } };
    for (const auto& test : cases) {
        player->yaw = test.yaw;
        player->update();
        EXPECT_NEAR(player->yaw, test.expected, 1e-5) << test.yaw;
    }
}

TEST_F(PlayerMovement, FreeFlightStepsPointSixPerKeyAndOpposedKeysCancel)
{
    world.loadAround({ 0, 0, 0 });
    player->noclip = true;
    player->controlFlags = Player::ControlFlag::forward | Player::ControlFlag::jump;
    const glm::dvec3 start = player->position;
    player->update();
    const double step = double(0.6f);
    EXPECT_EQ(player->position, start + glm::dvec3(0.0, step, step));

    player->controlFlags = Player::ControlFlag::forward | Player::ControlFlag::backwards | Player::ControlFlag::left
        | Player::ControlFlag::right;
    const glm::dvec3 before = player->position;
    player->update();
    EXPECT_EQ(player->position, before);
}

TEST_F(PlayerMovement, MovementWaitsForTheTwentySevenChunksAround)
{
    player->position = { -0.5, 8.0, 8.0 };
    player->noclip = true;
    player->controlFlags = Player::ControlFlag::jump;
    for (int dx : { -16, 0, 16 }) {
        for (int dy : { -16, 0, 16 }) {
            for (int dz : { -16, 0, 16 }) {
                if (dx != -16 || dy != 0 || dz != 0)
                    world.load(glm::ivec3(-16 + dx, dy, dz));
            }
        }
    }
    EXPECT_FALSE(player->areChunksLoaded());
    // The tick asks for the missing chunk, which stays loading until the test finishes it.
    world.loadChunksAtOnce = false;
    player->update();
    EXPECT_EQ(player->position.z, 8.0);
    const std::shared_ptr<Chunk> missing = world.getChunk({ -32, 0, 0 }, nullptr);
    ASSERT_TRUE(missing);
    missing->markLoadingComplete(world);
    EXPECT_TRUE(player->areChunksLoaded());
    player->update();
    EXPECT_GT(player->position.z, 8.0);
}

TEST_F(PlayerMovement, ACrouchingPlayerOnTheGroundKeepsOffADrop)
{
    world.loadAround({ 0, 0, 0 });
    // Beyond x = 1 the ground falls away: two blocks, or half a block where a half block lies.
    for (int z = -2; z < 0; ++z) {
        world.setBlock({ 1, 0, z }, air);
        world.setBlock({ 1, 1, z }, air);
    }
    world.setBlock({ 1, 1, -1 }, half);
    player->onGround = true;
    player->crouching = true;
    player->controlFlags = Player::ControlFlag::crouch;
    EXPECT_EQ(player->canGoTo({ 1.5, 0.45, restingZ }), std::optional<bool>(false));
    EXPECT_EQ(player->canGoTo({ 1.5, 1.5, restingZ }), std::optional<bool>(true));
    player->controlFlags = 0;
    EXPECT_EQ(player->canGoTo({ 1.5, 0.45, restingZ }), std::optional<bool>(true));
}

TEST_F(PlayerMovement, ABlockedMoveStepsUpHalfABlockButNotAWholeOne)
{
    world.loadAround({ 0, 0, 0 });
    player->velocity = { 0.3f, 0.0f, 0.0f };
    world.setBlock({ 1, 0, 0 }, half);
    EXPECT_TRUE(player->onCollision());
    EXPECT_NEAR(player->position.x, 0.8, 1e-6);
    EXPECT_NEAR(player->position.z, restingZ + 0.5, 1e-9);

    player->position = { 0.5, 0.5, restingZ };
    world.setBlock({ 1, 0, 0 }, stone);
    EXPECT_FALSE(player->onCollision());
    EXPECT_EQ(player->position, glm::dvec3(0.5, 0.5, restingZ));
    // An unblocked move is not the step's business.
    player->velocity = { -0.3f, 0.0f, 0.0f };
    EXPECT_FALSE(player->onCollision());
}

TEST_F(PlayerMovement, ALowCeilingKeepsThePlayerCrouchedUntilItWalksOut)
{
    world.loadAround({ 0, 0, 0 });
    world.setBlock({ 0, 0, 2 }, stone);
    player->controlFlags = Player::ControlFlag::crouch;
    player->updateCrouching();
    EXPECT_TRUE(player->isCrouching());
    player->controlFlags = 0;
    player->updateCrouching();
    EXPECT_TRUE(player->isCrouching());
    player->position.x = 5.5;
    player->updateCrouching();
    EXPECT_FALSE(player->isCrouching());
}

// The camera stands on the look ray from the eye (2.25 above the feet), short of the first block.
// Standing on the ground it stays out of the ground and away from the head.
TEST_F(PlayerMovement, TheThirdPersonCameraStandsOnTheLookRayShortOfTheTerrain)
{
    world.loadAround({ 0, 0, 0 });
    for (int x = -6; x <= 6; ++x) {
        for (int y = -6; y <= 6; ++y)
            world.setBlock({ x, y, 4 }, stone);
    }
    player->position = { 0.5, 0.5, 5.0 };
    struct Case {
        float pitch;
        float distance;
    };
    // Ahead, 30 degrees down (the ground 4.5 away), 60 down (2.6 away) and straight down.
    const Case cases[] = { { 0.0f, 4.0f }, { 0.5236f, 4.0f }, { 1.0472f, 2.348f }, { Player::quarterTurn, 2.0f } };
    for (const Case& test : cases) {
        player->pitch = test.pitch;
        const float distance = player->getThirdPersonViewDistance();
        EXPECT_NEAR(distance, test.distance, 2e-3) << "pitch " << test.pitch;
        const glm::dvec3 camera = player->getEyePos() + glm::dvec3(player->getForwardVector()) * double(distance);
        EXPECT_GE(camera.z, 5.0 + 0.2) << "pitch " << test.pitch << ": the camera is in the ground";
    }

    // A wall at eye height two blocks ahead.
    player->pitch = 0.0f;
    world.setBlock({ 0, 2, 7 }, stone);
    EXPECT_NEAR(player->getThirdPersonViewDistance(), 1.5f - 0.25f, 1e-5);
}

TEST_F(PlayerMovement, TheLookVectorsFollowYawAndPitch)
{
    player->yaw = 0.5f;
    player->pitch = 0.25f;
    const glm::vec3 forward = player->getForwardVector();
    const glm::vec3 up = player->getUpVector();
    const glm::vec3 right = player->getRightVector();
    EXPECT_NEAR(glm::dot(forward, up), 0.0f, 1e-6);
    EXPECT_NEAR(glm::dot(forward, right), 0.0f, 1e-6);
    EXPECT_NEAR(forward.z, -std::sin(0.25f), 1e-6);
    EXPECT_NEAR(right.x, std::cos(0.5f), 1e-6);
}

TEST_F(PlayerMovement, AJumpStartsOnlyFromTheGround)
{
    player->onJumping();
    EXPECT_EQ(player->velocity.z, 0.0f);
    player->onGround = true;
    player->onJumping();
    EXPECT_EQ(player->velocity.z, 0.2f);
    EXPECT_FALSE(player->onGround);
}

TEST_F(PlayerMovement, WalkingOnTheGroundMovesThePlayerAndSoundsFootstepsOnAlternateSides)
{
    world.loadAround({ 0, 0, 0 });
    player->position = { 0.5, 0.5, 2.0 };
    // Falls onto the stone and comes to rest on it.
    for (int tick = 0; tick < 60; ++tick)
        player->update();
    EXPECT_TRUE(player->onGround);
    EXPECT_NEAR(player->position.z, 0.0, 0.05);
    EXPECT_TRUE(world.soundsPlayed.empty());

    // Walking north: the summed speed passes 4 after a number of ticks, and each further 4
    // sounds the other foot, 0.4 to its side.
    player->controlFlags = Player::ControlFlag::forward;
    const double startY = player->position.y;
    for (int tick = 0; tick < 40; ++tick)
        player->update();
    EXPECT_GT(player->position.y, startY + 1.0);
    EXPECT_NEAR(player->position.x, 0.5, 1e-6);
    ASSERT_GE(world.soundsPlayed.size(), 2u);
    EXPECT_NEAR(world.soundsPlayed[0].position.x, 0.5f + 0.4f, 1e-4f);
    EXPECT_NEAR(world.soundsPlayed[1].position.x, 0.5f - 0.4f, 1e-4f);
    for (const auto& sound : world.soundsPlayed) {
        EXPECT_NEAR(sound.pitch, 1.0f, 0.1f);
        EXPECT_NEAR(sound.gain, 1.0f, 0.1f);
    }

    // Standing still resets the rhythm: the first step of the next walk sounds at once.
    player->controlFlags = 0;
    player->update();
    EXPECT_EQ(player->footstepDistance, 4.0f);
}

TEST_F(PlayerMovement, TheFirstStepSoundsAtOnceThenEveryFourBlocksAndNotOverUnloadedGround)
{
    world.loadAround({ 0, 0, 0 });
    player->position = { 0.5, 0.5, 0.0 };
    player->velocity = { 0.0f, 0.06f, 0.0f };
    player->resetFootstepTimer();
    player->playFootstepSounds();
    EXPECT_EQ(world.soundsPlayed.size(), 1u);
    // 0.06 a tick passes another 4.0 on the 66th tick after the first step.
    for (int tick = 1; tick < 66; ++tick)
        player->playFootstepSounds();
    EXPECT_EQ(world.soundsPlayed.size(), 1u);
    player->playFootstepSounds();
    EXPECT_EQ(world.soundsPlayed.size(), 2u);

    // Over ground that is not loaded nothing sounds and the count starts again at 4.0.
    world.loadChunksAtOnce = false;
    player->position = { 0.5, 4000.5, 0.0 };
    player->playFootstepSounds();
    EXPECT_EQ(world.soundsPlayed.size(), 2u);
    EXPECT_EQ(player->footstepDistance, 4.0f);
}

} // namespace quarrytide
