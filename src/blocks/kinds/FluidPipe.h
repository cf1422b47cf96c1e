#pragma once
// The cable block of the fluid pipe, "main:fluidPipe". Its network is the FluidWiring.

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class FluidPipe : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;

    Wiring* getWiringFor(Chunk& chunk) override;
    // Joins nothing until the connection rules of the cable kinds arrive.
    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

}  // namespace quarrytide
