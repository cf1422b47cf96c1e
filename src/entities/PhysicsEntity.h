#pragma once
// An entity with a position and a velocity that moves through the block world: it falls, is
// slowed by the medium it is in, is carried by belts, cannot pass solid blocks but slides along
// them, tells blocks when it walks over, enters or leaves them, and makes a landing sound.
// Positions are in blocks, velocities in blocks per tick; world thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/Entity.h"
#include "foundation/BoundingBox.h"

namespace quarrytide {

class PhysicsEntity : public Entity {
public:
    PhysicsEntity(World& world, std::string typeName, uint64_t id, glm::dvec3 position, glm::vec3 velocity);

    // The physics step; kinds that do more call it from their own update.
    void update() override;
    // Whether one of the boxes overlaps the entity's box; touching counts.
    bool wouldCollideWith(const std::vector<BoundingBox<double>>& boxes) override;
    // Whether the entity's box at the position is free of blocks; empty when a block there is not
    // loaded. The walk over the cells stops at the first missing or blocking one.
    virtual std::optional<bool> canGoTo(glm::dvec3 target);
    // The entity's box if it stood at the position. Every kind supplies it; the base stops the
    // program, since a kind that moves without a box is a broken build.
    virtual BoundingBox<double> getBoundingBox(glm::dvec3 at);
    // The whole move of a tick is blocked; true when the kind has dealt with it and the entity
    // must not slide. Base: false.
    virtual bool onCollision();
    // The move's target lies in a chunk that is not loaded; the entity has not moved. Base: nothing.
    virtual void onEnteringUnloadedChunk();
    // Per-axis factors on the medium's friction. Every kind supplies them; the base stops the
    // program like getBoundingBox.
    virtual glm::vec3 getFrictionCoefficients();

    // Friction and gravity of the medium at the position; nothing while its chunk is not ready.
    void updateVelocity();
    // Tells the blocks under the four bottom corners that the entity walks over them.
    void handleWalkingOver();
    // The block kinds at sample points one block apart from the box's low corner, each once.
    std::vector<Block*> getIntersectedBlocks();
    // The landing sound of each block under the footprint, with its share of the footprint; only
    // for a fall faster than 0.09 blocks per tick.
    void playFallingSound(glm::dvec3 displacement);
    // Tells the block of the corner's cell when it touches the box.
    void checkWalkingOver(glm::dvec3 corner, const BoundingBox<double>& box);
    // Whether the block of the cell touches the box; empty when its chunk is not ready.
    std::optional<bool> isIntersectingBlock(const BoundingBox<double>& box, glm::ivec3 cell);

    // The anchor point of the box (the soles of a player, the centre of an item).
    glm::dvec3 position;
    // The entity's own velocity, blocks per tick.
    glm::vec3 velocity;
    // What the belts walked over impose during this tick; zeroed at the start of every step.
    glm::dvec3 conveyorVelocity { 0.0 };
    // A downward move was stopped by a block; cleared once the space just below is free.
    bool onGround = false;

private:
    // Moves along the blocked displacement in steps of 0.03 blocks on the axes still free.
    void slide(glm::dvec3 displacement);
};

} // namespace quarrytide
