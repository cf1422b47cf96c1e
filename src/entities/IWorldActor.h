#pragma once
// Whoever places or uses things in the world: a player, or a machine that places blocks or
// deploys items. Blocks and items ask it which way it faces and how it uses its item.

#include "foundation/Side.h"

namespace quarrytide {

class IWorldActor {
public:
    // The horizontal side of a block that faces back towards the actor.
    virtual Side getSideFacing2D() = 0;
    // Whether the actor uses its held item on a block directly instead of interacting with it.
    virtual bool isUsingItemDirectly() = 0;

protected:
    ~IWorldActor() = default;
};

} // namespace quarrytide
