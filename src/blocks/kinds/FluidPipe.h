#pragma once
// The cable block of the fluid pipe, "main:fluidPipe". Its network is the FluidWiring.

#include <string>

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class FluidPipe : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;
    // The catalogue's pipe: "Fluid pipe", 4 voxels thick, drawn from "fluidPipe", metal sounds.
    explicit FluidPipe(std::string name);

    Wiring* getWiringFor(Chunk& chunk) override;
    // Joins pipes of its own name, a casing's fluid port facing it, and a machine that accepts a
    // pipe on the facing side.
    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

} // namespace quarrytide
