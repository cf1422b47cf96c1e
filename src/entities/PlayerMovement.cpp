// The player's tick and body: crouching, free flight, the box and its tests, the step up, the
// look vectors and the third-person camera distance.

#include "entities/Player.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "blocks/Block.h"
#include "items/IEquipment.h"
#include "items/Item.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "world/World.h"

namespace quarrytide {

namespace {
constexpr std::array<int, 3> neighbourChunkOffsets { -16, 0, 16 };
constexpr float jumpSpeed = 0.2f;
// The summed speed between two footsteps.
constexpr float footstepSpacing = 4.0f;
// Friction factors of a walking player: strong sideways, none beyond the medium's vertically.
constexpr glm::vec3 playerFriction { 30.0f, 30.0f, 1.0f };
} // namespace

void Player::update()
{
    if (ticksSinceAcceptedPosition < std::numeric_limits<uint32_t>::max())
        ++ticksSinceAcceptedPosition;
    if (const std::shared_ptr<IPlayerController> panel = controller) {
        panel->update();
        if (panel->isAbandoned() && controller == panel)
            closeController();
    }
    updateCrouching();
    world.onPlayerUpdateBegins(*this);
    updateEquipment();
    wrapYaw();
    // Until the surroundings are ready the player neither moves nor falls.
    if (areChunksLoaded()) {
        if (noclip)
            updateNoclip();
        else
            walk();
    }
    world.onPlayerUpdateOver(*this);
}

// The medium of the block at the player's cell turns the held keys into acceleration; then the
// physics step of physics entities moves the player.
void Player::walk()
{
    if (Block* const block = world.findBlockAt(glm::ivec3(glm::floor(position))))
        block->getMovementPhysicsInside().updatePlayer(*this);
    PhysicsEntity::update();
}

void Player::playFootstepSounds()
{
    footstepDistance += glm::length(velocity);
    const BoundingBox<double> box = getBoundingBox(position);
    const glm::ivec3 underFeet(
        int(std::floor(position.x)), int(std::floor(position.y)), int(std::floor(box.min.z - 0.1)));
    Block* const block = world.findBlockAt(underFeet);
    if (!block) {
        footstepDistance = footstepSpacing;
        return;
    }
    if (footstepDistance <= footstepSpacing)
        return;
    footstepSide = -footstepSide;
    const glm::vec3 right = getRightVector();
    const float side = float(footstepSide);
    const glm::vec3 at(float(position.x) + 0.4f * right.x * side, float(position.y) + 0.4f * right.y * side,
        float(box.min.z) + 0.1f + 0.4f * right.z * side);
    // Nothing observes the draws, so one engine per thread seeded once serves every step.
    thread_local std::mt19937 engine { std::random_device {}() };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float pitch = 1.0f + 0.1f * (2.0f * unit(engine) - 1.0f);
    const float gain = 1.0f + 0.1f * (2.0f * unit(engine) - 1.0f);
    if (Sound* const sound = block->getRandomFootstepSound())
        world.playSoundAt(*sound, at, velocity, pitch, gain);
    footstepDistance -= footstepSpacing;
}

void Player::resetFootstepTimer() { footstepDistance = footstepSpacing; }

void Player::updateEquipment()
{
    for (int slot = firstEquipmentSlot; slot < numSlots; ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        if (auto* const equipment = dynamic_cast<IEquipment*>(stack.item))
            equipment->onPlayerUpdating(*this, stack);
    }
}

void Player::updateCrouching()
{
    if (controlFlags & ControlFlag::crouch) {
        crouching = true;
        return;
    }
    if (!crouching)
        return;
    crouching = false;
    // Under a low ceiling (or beside chunks still loading) the player stays down.
    if (canGoTo(position) != true)
        crouching = true;
}

void Player::wrapYaw()
{
    // A saved or sent angle may be anything: one far outside a turn is brought back in one step
    // (stepping a turn at a time would never end), one that is not a number faces north.
    if (!std::isfinite(yaw))
        yaw = 0.0f;
    if (yaw < -fullTurn || yaw >= 2.0f * fullTurn)
        yaw = std::fmod(yaw, fullTurn);
    while (yaw < 0.0f)
        yaw += fullTurn;
    while (yaw >= fullTurn)
        yaw -= fullTurn;
}

bool Player::areChunksLoaded()
{
    // Outside the world's range there is no chunk to wait for; inside it every neighbour's origin
    // is a 32-bit number.
    if (!isInsideWorld(position))
        return false;
    const glm::ivec3 chunkOrigin = glm::ivec3(glm::floor(position * 0.0625)) * 16;
    for (const int dx : neighbourChunkOffsets) {
        for (const int dy : neighbourChunkOffsets) {
            for (const int dz : neighbourChunkOffsets) {
                const auto chunk = world.getChunk(chunkOrigin + glm::ivec3(dx, dy, dz), nullptr);
                if (!chunk || !chunk->isReady())
                    return false;
            }
        }
    }
    return true;
}

void Player::updateNoclip()
{
    const glm::vec2 forwardStep = noclipStep * glm::vec2(std::sin(yaw), std::cos(yaw));
    const glm::vec2 sideStep = noclipStep * glm::vec2(std::sin(yaw + quarterTurn), std::cos(yaw + quarterTurn));
    glm::dvec3 target = position;
    const auto move = [&](glm::vec2 step) {
        target.x += double(step.x);
        target.y += double(step.y);
    };
    if (controlFlags & ControlFlag::forward)
        move(forwardStep);
    if (controlFlags & ControlFlag::backwards)
        move(-forwardStep);
    if (controlFlags & ControlFlag::right)
        move(sideStep);
    if (controlFlags & ControlFlag::left)
        move(-sideStep);
    if (controlFlags & ControlFlag::jump)
        target.z += double(noclipStep);
    if (controlFlags & ControlFlag::crouch)
        target.z -= double(noclipStep);
    // Free flight passes through blocks but not out of the world's coordinate range.
    if (isInsideWorld(target))
        position = target;
}

glm::dvec3 Player::getEyePos()
{
    const double height = crouching ? crouchingHeight : standingHeight;
    return position + glm::dvec3(0.0, 0.0, height - eyeBelowTop);
}

BoundingBox<double> Player::getBoundingBox(glm::dvec3 at)
{
    const double height = crouching ? crouchingHeight : standingHeight;
    return { { at.x - halfWidth, at.y - halfWidth, at.z }, { at.x + halfWidth, at.y + halfWidth, at.z + height } };
}

glm::vec3 Player::getFrictionCoefficients() { return playerFriction; }

std::optional<bool> Player::canGoTo(glm::dvec3 at)
{
    const std::optional<bool> free = PhysicsEntity::canGoTo(at);
    if (free != true)
        return free;
    if (!onGround || !(controlFlags & ControlFlag::crouch))
        return true;
    // A crouching player on the ground keeps off edges: no place it could drop 0.6 from.
    const std::optional<bool> couldDrop = PhysicsEntity::canGoTo(at - glm::dvec3(0.0, 0.0, edgeTestDepth));
    return couldDrop != true;
}

bool Player::onCollision()
{
    const glm::dvec3 target(position.x + double(velocity.x), position.y + double(velocity.y), position.z);
    if (canGoTo(target) != false)
        return false;
    const glm::dvec3 raised = target + glm::dvec3(0.0, 0.0, stepUpHeight);
    if (canGoTo(raised) != true)
        return false;
    position = raised;
    return true;
}

void Player::onJumping()
{
    if (!onGround)
        return;
    onGround = false;
    velocity.z = jumpSpeed;
}

glm::vec3 Player::getForwardVector() const
{
    const float cosPitch = std::cos(pitch);
    return { cosPitch * std::sin(yaw), cosPitch * std::cos(yaw), -std::sin(pitch) };
}

glm::vec3 Player::getUpVector() const
{
    const float sinPitch = std::sin(pitch);
    return { sinPitch * std::sin(yaw), sinPitch * std::cos(yaw), std::cos(pitch) };
}

glm::vec3 Player::getRightVector() const { return { std::cos(yaw), -std::sin(yaw), 0.0f }; }

float Player::getThirdPersonViewDistance()
{
    // The camera stands on the look ray from the eye, so the ray is cast from there (from the feet
    // it would meet the ground the player stands on and pull the camera into the head).
    const glm::dvec3 eye = getEyePos();
    const RayHit hit = world.castRay(eye, glm::dvec3(getForwardVector()), thirdPersonRange);
    if (!hit.hit)
        return float(thirdPersonRange);
    return float(std::max(glm::distance(eye, hit.hitPoint) - thirdPersonClearance, 0.0));
}

} // namespace quarrytide
