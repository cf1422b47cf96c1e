#pragma once
// The cable block of the electric wire; ids end in "Wire" ("main:copperWire"). Its network is the ElectricWiring.

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class Wire : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;

    Wiring* getWiringFor(Chunk& chunk) override;
    // Joins nothing until the connection rules of the cable kinds arrive.
    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

}  // namespace quarrytide
