#pragma once
// The cable block of the fluid pipe, "main:fluidPipe". Its network is the FluidWiring.

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class FluidPipe : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;

    Wiring* getWiringFor(Chunk& chunk) override;
    // Joins pipes of its own name, a casing's fluid port facing it, and a machine that accepts a
    // pipe on the facing side.
    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

}  // namespace quarrytide
