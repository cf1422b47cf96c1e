#pragma once
// The cable block of the data cable, "main:dataCable". Its network is the DataWiring.

#include <string>

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class DataCable : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;
    // A cable 2 voxels thick drawn from the "dataCable/$+" textures.
    DataCable(std::string name, std::string displayName);

    Wiring* getWiringFor(Chunk& chunk) override;
    // Joins cables of its own kind, a casing's data port facing it, and a machine whose data
    // input or output is the facing side.
    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

} // namespace quarrytide
