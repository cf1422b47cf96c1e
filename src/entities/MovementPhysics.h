#pragma once
// The medium a body moves in: its friction and gravity per tick, and the rule that turns a
// player's held keys into changes of velocity. Blocks hand them out (Block::getMovementPhysicsInside):
// air everywhere, a SwimPhysics inside fluids.

#include <cstdint>

#include <glm/vec3.hpp>

namespace quarrytide {

class CameraEntity;
class Fluid;
class ItemStack;

// A body moved by a user's keys, as the media see it: the player. The media read its keys, look
// and worn equipment, change its velocity and call back for footsteps and jumps.
class IControlledBody {
public:
    static constexpr int numWornSlots = 4;

    // The body whose velocity and yaw the media use.
    virtual CameraEntity& getBody() = 0;
    // The held keys, as the bits of Player::ControlFlag.
    virtual uint32_t getControlFlags() = 0;
    virtual bool isCrouching() const = 0;
    // The stacks of the four equipment slots, in slot order (index 0 to 3).
    virtual ItemStack& getWornStack(int index) = 0;
    // The look direction, pitch included, and the direction to its right.
    virtual glm::vec3 getForwardVector() const = 0;
    virtual glm::vec3 getRightVector() const = 0;
    virtual void playFootstepSounds() = 0;
    virtual void resetFootstepTimer() = 0;
    // Jump is held; starts a jump when the body stands on the ground.
    virtual void onJumping() = 0;

protected:
    ~IControlledBody() = default;
};

class MovementPhysics {
public:
    // Turns the player's held keys into changes of its velocity.
    virtual void updatePlayer(IControlledBody& player) = 0;
    // The share of velocity the medium takes away per tick, before the body's own coefficients.
    virtual float getFriction() = 0;
    // Downward acceleration per tick, in blocks per tick.
    virtual float getGravity() = 0;

protected:
    ~MovementPhysics() = default;
};

// Walking, sprinting and jumping on foot; the medium outside fluids.
class AirMovementPhysics final : public MovementPhysics {
public:
    static AirMovementPhysics instance;

    void updatePlayer(IControlledBody& player) override;
    float getFriction() override { return 0.01f; }
    float getGravity() override { return 0.01f; }
};

// Swimming: movement follows the view, pitch included; sprint, crouch and equipment play no part.
class SwimPhysics final : public MovementPhysics {
public:
    explicit SwimPhysics(Fluid& fluid);

    void updatePlayer(IControlledBody& player) override;
    // The fluid's own friction.
    float getFriction() override;
    float getGravity() override { return 0.01f; }

private:
    Fluid& fluid;
};

} // namespace quarrytide
