#pragma once
// The cable block of the data cable, "main:dataCable". Its network is the DataWiring.

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class DataCable : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;

    Wiring* getWiringFor(Chunk& chunk) override;
};

}  // namespace quarrytide
