#pragma once
// The cable block of the data cable, "main:dataCable". Its network is the DataWiring.

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class DataCable : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;

    Wiring* getWiringFor(Chunk& chunk) override;
    // Joins nothing until the connection rules of the cable kinds arrive.
    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

}  // namespace quarrytide
