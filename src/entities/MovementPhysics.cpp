/*
 * Turns a player's held keys into changes of velocity, with one rule for walking and one for
 * swimming. Both sum the direction keys into a wish, bring it to unit length and add a fixed
 * acceleration along it, so two keys together push no harder than one. The body is not moved here:
 * the physics step in PhysicsEntity takes friction and gravity from the same media and then
 * applies the velocity.
 */
#include "entities/MovementPhysics.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "blocks/Fluid.h"
#include "entities/CameraEntity.h"
#include "entities/Player.h"
#include "items/IEquipment.h"
#include "items/Item.h"
#include "items/ItemStack.h"

namespace quarrytide {

namespace {
// The walking speeds per tick, and the sprint factor applied before the equipment's share.
constexpr float walkingSpeed = 0.06f;
constexpr float crouchingSpeed = 0.03f;
constexpr float sprintFactor = 1.5f;
// A quarter turn as the walking rule has always turned it: 1.57075, not pi / 2.
constexpr float quarterTurn = 1.57075f;
constexpr float swimmingSpeed = 0.06f;
constexpr float swimmingRise = 0.02f;

bool isHeld(uint32_t flags, Player::ControlFlag flag) { return (flags & flag) != 0; }

// What the worn equipment gives, asked slot by slot: the first answer above 0.0001, else the
// answer of the last equipment asked, 0 when nothing worn is equipment.
template <typename Ask> float askEquipment(IControlledBody& player, Ask ask)
{
    float answer = 0.0f;
    for (int index = 0; index < IControlledBody::numWornSlots; ++index) {
        ItemStack& stack = player.getWornStack(index);
        // A stack without an item is skipped as well, since dynamic_cast turns a null pointer into
        // null.
        auto* const equipment = dynamic_cast<IEquipment*>(stack.item);
        if (!equipment)
            continue;
        answer = ask(*equipment, stack);
        // Later slots are not asked once one has answered, so the gifts of two worn pieces do not
        // add up.
        if (answer > 0.0001f)
            return answer;
    }
    return answer;
}
} // namespace

// The class has no fields, so one instance can serve all bodies at once.
AirMovementPhysics AirMovementPhysics::instance;

void AirMovementPhysics::updatePlayer(IControlledBody& player)
{
    CameraEntity& body = player.getBody();
    const uint32_t flags = player.getControlFlags();
    // Pitch is left out, so looking up or down does not slow a walk. Yaw 0 gives ahead (0, 1) and
    // aside about (1, 0).
    const glm::vec2 ahead(std::sin(body.yaw), std::cos(body.yaw));
    const glm::vec2 aside(std::sin(body.yaw + quarterTurn), std::cos(body.yaw + quarterTurn));
    glm::vec2 wish(0.0f);
    if (isHeld(flags, Player::forward))
        wish += ahead;
    if (isHeld(flags, Player::backwards))
        wish -= ahead;
    if (isHeld(flags, Player::left))
        wish -= aside;
    if (isHeld(flags, Player::right))
        wish += aside;

    const float wishLength = glm::length(wish);
    // Opposite keys cancel to a zero wish, which must not reach the division below; it counts as
    // standing still for the footsteps.
    if (wishLength > 0.01f) {
        float speed = player.isCrouching() ? crouchingSpeed : walkingSpeed;
        // The factor also applies while crouching: 0.03 becomes 0.045 and 0.06 becomes 0.09. The
        // equipment's share is added unscaled.
        if (isHeld(flags, Player::sprint))
            speed = speed * sprintFactor + askEquipment(player, [](IEquipment& equipment, ItemStack& stack) {
                return equipment.generateAcceleration(stack);
            });
        body.velocity.x += wish.x / wishLength * speed;
        body.velocity.y += wish.y / wishLength * speed;
        player.playFootstepSounds();
    } else {
        player.resetFootstepTimer();
    }
    if (isHeld(flags, Player::jump))
        player.onJumping();
    // Needs neither a direction key nor ground contact. From rest, an answer above air's gravity
    // of 0.01 is needed to lift the body.
    if (isHeld(flags, Player::thrust))
        body.velocity.z += askEquipment(
            player, [](IEquipment& equipment, ItemStack& stack) { return equipment.generateThrust(stack); });
}

// Keeps a reference, so the fluid must outlive this object.
SwimPhysics::SwimPhysics(Fluid& fluid)
    : fluid(fluid)
{
}

void SwimPhysics::updatePlayer(IControlledBody& player)
{
    CameraEntity& body = player.getBody();
    const uint32_t flags = player.getControlFlags();
    const glm::vec3 forward = player.getForwardVector();
    const glm::vec3 right = player.getRightVector();
    glm::vec3 wish(0.0f);
    if (isHeld(flags, Player::forward))
        wish += forward;
    if (isHeld(flags, Player::backwards))
        wish -= forward;
    if (isHeld(flags, Player::right))
        wish += right;
    if (isHeld(flags, Player::left))
        wish -= right;

    const float wishLength = glm::length(wish);
    if (wishLength > 0.01f) {
        body.velocity.x += wish.x / wishLength * swimmingSpeed;
        body.velocity.y += wish.y / wishLength * swimmingSpeed;
        // The vertical part is weaker than the sideways one: swimming straight up adds 0.02 per
        // tick, straight ahead 0.06.
        body.velocity.z += wish.z / wishLength * swimmingRise;
    }
    // Stands outside the wish test so that jump alone raises the body; with forward held and the
    // view straight up, the two add to 0.04.
    if (isHeld(flags, Player::jump))
        body.velocity.z += swimmingRise;
}

float SwimPhysics::getFriction() { return fluid.friction; }

} // namespace quarrytide
