#pragma once
// An actor that faces a fixed way and uses items directly: what placement and tool tests hand to
// block kinds and items in place of a player.

#include "entities/IWorldActor.h"
#include "foundation/Side.h"

namespace quarrytide {

class FacingActor : public IWorldActor {
public:
    explicit FacingActor(Side facing)
        : facing(facing)
    {
    }

    Side getSideFacing2D() override { return facing; }
    bool isUsingItemDirectly() override { return true; }

    Side facing;
};

} // namespace quarrytide
