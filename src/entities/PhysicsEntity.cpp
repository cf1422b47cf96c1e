/*
 * Moves an entity through the block world one tick at a time. A step first updates the velocity
 * from the medium and lets the blocks underfoot act, then tries the whole move at once, and only
 * when that is blocked slides along the free axes. Collision answers have three values, free,
 * blocked or not loaded, and an entity does not move into cells that are not loaded. Blocks learn
 * of entering and leaving by comparing the kinds touched before and after the move.
 */
#include "entities/PhysicsEntity.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "blocks/Block.h"
#include "entities/MovementPhysics.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "world/CoordinateRange.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// The length of one slide step along a blocked move, and the shortest move worth sliding.
constexpr float slideStep = 0.03f;
// How far below the box the ground is looked for, as a float widened to double.
constexpr double groundProbe = double(0.1f);
// Landings slower than this per tick make no sound.
constexpr double silentFall = double(-0.09f);
// A landing sounds at most as loud as a fall of this many blocks per tick (far beyond the speed a
// fall reaches), whatever speed a damaged state gave the body.
constexpr double loudestFall = 2.0;

// Floors before converting, because a plain conversion truncates towards zero: -0.3 belongs to
// cell -1, not 0.
glm::ivec3 cellOf(glm::dvec3 point) { return glm::ivec3(glm::floor(point)); }

// A box reaching beyond the world's coordinate range, or one that is not a number (a position
// from a damaged message), lies in no chunk; testing this first keeps every cell conversion
// defined.
bool liesInCells(const BoundingBox<double>& box) { return isInsideWorld(box.min) && isInsideWorld(box.max); }

void addOnce(std::vector<Block*>& blocks, Block* block)
{
    if (std::find(blocks.begin(), blocks.end(), block) == blocks.end())
        blocks.push_back(block);
}

bool contains(const std::vector<Block*>& blocks, Block* block)
{
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}
} // namespace

PhysicsEntity::PhysicsEntity(World& world, std::string typeName, uint64_t id, glm::dvec3 position, glm::vec3 velocity)
    : Entity(world, std::move(typeName), id)
    , position(position)
    , velocity(velocity)
{
}

void PhysicsEntity::update()
{
    if (!liesInCells(getBoundingBox(position))) {
        onEnteringUnloadedChunk();
        return;
    }
    // The old belt velocity is saved before the reset, since the blocks told by handleWalkingOver
    // set the new one. Friction runs before that and works on the entity's own velocity only, so
    // it does not brake the belt's share.
    const glm::dvec3 oldConveyor = conveyorVelocity;
    conveyorVelocity = glm::dvec3(0.0);
    updateVelocity();
    handleWalkingOver();
    const std::vector<Block*> before = getIntersectedBlocks();

    if (onGround) {
        const std::optional<bool> below = canGoTo({ position.x, position.y, position.z - groundProbe });
        // An empty answer differs from false too, so ground that is not loaded clears the flag
        // just as free space does.
        if (below != false)
            onGround = false;
    }

    // The belt's share moves from the conveyor into the entity's own velocity and back, so the
    // total speed carries over when it steps onto or off a belt.
    velocity += glm::vec3(oldConveyor - conveyorVelocity);
    // Stepping at 0.2 onto a belt of 0.05 lowers the own velocity to 0.15, and the sum here is
    // still 0.2. On an unchanging belt the two shares cancel and nothing shifts.
    const glm::dvec3 displacement = glm::dvec3(velocity) + conveyorVelocity;
    const glm::dvec3 target = position + displacement;
    const std::optional<bool> free = canGoTo(target);
    // Tests whether there is an answer at all, not whether it is true; the position stays as it
    // was.
    if (!free)
        onEnteringUnloadedChunk();
    else if (*free)
        position = target;
    else if (!onCollision())
        slide(displacement);

    // Both lists are complete before the first callback, so a block that moves the entity cannot
    // alter them. All leavings are told before the first entering, and passing between two cells
    // of the same kind tells nothing.
    const std::vector<Block*> after = getIntersectedBlocks();
    for (Block* const block : before) {
        if (!contains(after, block))
            block->onLeaving(world, *this);
    }
    for (Block* const block : after) {
        if (!contains(before, block))
            block->onEntering(world, *this);
    }
}

void PhysicsEntity::slide(glm::dvec3 displacement)
{
    const double length = glm::length(displacement);
    float remaining = static_cast<float>(length);
    // Written negated so that NaN returns as well. A shorter blocked move keeps its velocity,
    // which builds up: a body resting in air, with a vertical friction factor of 1, passes 0.03 on
    // its fourth tick and is stopped below.
    if (!(remaining > slideStep))
        return;
    glm::vec3 direction(displacement / length);
    bool landed = false;
    while (glm::length(direction) > 0.01f) {
        // Each axis is moved and tested alone, so a wall stops only the part of the move that runs
        // into it.
        for (int axis = 0; axis < 3; ++axis) {
            position[axis] += direction[axis] * slideStep;
            // Cells that are not loaded block a slide like solid ones.
            if (canGoTo(position) == true)
                continue;
            // Must read the direction before it is zeroed below. A body already on the ground does
            // not land again, so it makes no second sound.
            if (axis == 2 && !onGround && direction.z < 0.0f) {
                onGround = true;
                landed = true;
            }
            position[axis] += direction[axis] * -slideStep;
            velocity[axis] = 0.0f;
            direction[axis] = 0.0f;
        }
        remaining -= slideStep;
        // The rest of the move, at most one step, is dropped: a length of 0.1 gives three steps,
        // 0.09 in all.
        if (!(remaining > slideStep))
            break;
    }
    // Passes the original displacement, because the vertical velocity is already zero by now.
    if (landed)
        playFallingSound(displacement);
}

bool PhysicsEntity::wouldCollideWith(const std::vector<BoundingBox<double>>& boxes)
{
    const BoundingBox<double> box = getBoundingBox(position);
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& other) { return box.intersects(other); });
}

std::optional<bool> PhysicsEntity::canGoTo(glm::dvec3 target)
{
    const BoundingBox<double> box = getBoundingBox(target);
    if (!liesInCells(box))
        return std::nullopt;
    const glm::ivec3 low = cellOf(box.min);
    // The high cell is included: a box from 1.6 to 2.4 tests cells 1 and 2. One that ends exactly
    // at 3.0 also tests cell 3, whose block decides whether touching counts.
    const glm::ivec3 high = cellOf(box.max);
    for (int x = low.x; x <= high.x; ++x) {
        for (int y = low.y; y <= high.y; ++y) {
            for (int z = low.z; z <= high.z; ++z) {
                const std::optional<bool> blocked = isIntersectingBlock(box, { x, y, z });
                if (!blocked)
                    return std::nullopt;
                if (*blocked)
                    return false;
            }
        }
    }
    return true;
}

BoundingBox<double> PhysicsEntity::getBoundingBox(glm::dvec3)
{
    crash(formatString("The entity kind '$+' moves without a bounding box", typeName));
}

glm::vec3 PhysicsEntity::getFrictionCoefficients()
{
    crash(formatString("The entity kind '$+' moves without friction coefficients", typeName));
}

bool PhysicsEntity::onCollision() { return false; }

void PhysicsEntity::onEnteringUnloadedChunk() { }

// The medium is that of the single cell holding the position, however far the box reaches beyond
// it.
void PhysicsEntity::updateVelocity()
{
    Block* const block = world.findBlockAt(cellOf(position));
    if (!block)
        return;
    MovementPhysics& medium = block->getMovementPhysicsInside();
    const float friction = medium.getFriction();
    // A factor of 30 in air, with friction 0.01, takes 0.3 of the speed per tick. A product above
    // 1 would reverse the motion.
    velocity -= getFrictionCoefficients() * (friction * velocity);
    velocity.z -= medium.getGravity();
}

void PhysicsEntity::handleWalkingOver()
{
    BoundingBox<double> box = getBoundingBox(position);
    // Lowering the box makes it reach into the block it stands on; soles at 5.0 look into layer 4.
    // Corners that share a cell each tell its block, so one block may be called four times in a
    // step.
    box.min.z -= 0.1;
    const double z = box.min.z;
    checkWalkingOver({ box.min.x, box.min.y, z }, box);
    checkWalkingOver({ box.max.x, box.min.y, z }, box);
    checkWalkingOver({ box.min.x, box.max.y, z }, box);
    checkWalkingOver({ box.max.x, box.max.y, z }, box);
}

void PhysicsEntity::checkWalkingOver(glm::dvec3 corner, const BoundingBox<double>& box)
{
    const glm::ivec3 cell = cellOf(corner);
    Block* const block = world.findBlockAt(cell);
    if (block && block->isIntersectedBy(world, cell, box))
        block->onWalkingOver(world, cell, *this);
}

std::optional<bool> PhysicsEntity::isIntersectingBlock(const BoundingBox<double>& box, glm::ivec3 cell)
{
    Block* const block = world.findBlockAt(cell);
    if (!block)
        return std::nullopt;
    return block->isIntersectedBy(world, cell, box);
}

std::vector<Block*> PhysicsEntity::getIntersectedBlocks()
{
    const BoundingBox<double> box = getBoundingBox(position);
    std::vector<Block*> blocks;
    // Samples start at the low corner and stop short of the high one: a width of 0.8 gives one
    // sample, a height of 2.5 gives three.
    for (double z = box.min.z; z < box.max.z; z += 1.0) {
        for (double y = box.min.y; y < box.max.y; y += 1.0) {
            for (double x = box.min.x; x < box.max.x; x += 1.0) {
                if (Block* const block = world.findBlockAt(cellOf({ x, y, z })))
                    addOnce(blocks, block);
            }
        }
    }
    return blocks;
}

void PhysicsEntity::playFallingSound(glm::dvec3 displacement)
{
    const BoundingBox<double> box = getBoundingBox(position);
    // Falls are negative, so -0.05 is silent and -0.2 sounds; the negated test also turns away
    // NaN.
    if (!(displacement.z < silentFall) || !liesInCells(box))
        return;
    const glm::dvec3 extent = box.max - box.min;
    const float volume = static_cast<float>(extent.x * extent.y * extent.z * 0.7161);
    const float area = static_cast<float>(extent.x * extent.y);
    const float strength = static_cast<float>(std::min(std::abs(displacement.z), loudestFall) + double(0.7f));
    // The resting box lies above the floor, so a lowered copy is used to touch it.
    BoundingBox<double> probe = box;
    probe.min.z -= 0.1;
    const int layer = static_cast<int>(std::floor(box.min.z - 0.1));
    const glm::vec3 soundPosition((box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0, box.min.z + 0.1);

    // An exclusive bound: a box ending at 2.4 still includes cell 2, one ending at 2.0 does not.
    const int lastY = static_cast<int>(std::ceil(box.max.y));
    const int lastX = static_cast<int>(std::ceil(box.max.x));
    for (int y = static_cast<int>(std::floor(box.min.y)); y < lastY; ++y) {
        for (int x = static_cast<int>(std::floor(box.min.x)); x < lastX; ++x) {
            const glm::ivec3 cell(x, y, layer);
            Block* const block = world.findBlockAt(cell);
            if (!block || !block->isIntersectedBy(world, cell, probe))
                continue;
            // The pointer must not be null; a silent block is recognised by isNone instead.
            Sound& sound = *block->getFallingSound();
            if (sound.isNone())
                continue;
            const double overlapX = std::max(0.0, std::min(x + 1.0, box.max.x) - std::max(double(x), box.min.x));
            const double overlapY = std::max(0.0, std::min(y + 1.0, box.max.y) - std::max(double(y), box.min.y));
            const float overlap = static_cast<float>(overlapX * overlapY);
            // The share splits the loudness by area: a 0.8 by 0.8 footprint lying half on each of
            // two blocks plays both at 0.32 / 0.64 = 0.5.
            world.playSoundAt(sound, soundPosition, glm::vec3(0.0f), 1.0f, overlap / area * volume * strength);
        }
    }
}

} // namespace quarrytide
