#pragma once
// The cable block of the fluid pipe, "main:fluidPipe". Its network is the FluidWiring.

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class FluidPipe : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;

    Wiring* getWiringFor(Chunk& chunk) override;
};

}  // namespace quarrytide
