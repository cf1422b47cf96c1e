#pragma once
// The entity of one user in a world. The same class runs on a server (one per connected user),
// on a client (a copy of every player) and in a single-player world (the one local player).

#include <cstdint>
#include <string>

#include "World/WorldView.h"
#include "entities/PhysicsEntity.h"
#include "foundation/BoundingBox.h"

class Player : public PhysicsEntity {
public:
    Player(World& world, std::string typeName, uint64_t id, std::string userName);

    // The chunk-aligned, half-open box of blocks that the player keeps loaded: whole chunks
    // from the view distance below the player's chunk to the view distance above it.
    BoundingBox<int> getViewBox() const;

    // The user name; empty in a single-player world.
    std::string name;
    // Keeps the chunks around the player loaded; its box is set from getViewBox every tick.
    WorldView view;
};
