#pragma once
// The cable block of the electric wire; ids end in "Wire" ("main:copperWire"). Its network is the ElectricWiring.

#include <string>

#include "blocks/PipelineBlock.h"

namespace quarrytide {

class Wire : public PipelineBlock {
public:
    using PipelineBlock::PipelineBlock;
    // A wire 2 voxels thick drawn from one texture; the catalogue's copper wire.
    Wire(std::string name, std::string displayName, const char* texture);

    Wiring* getWiringFor(Chunk& chunk) override;
    // Joins other wires of any kind, a casing's electric port facing it, and a machine that
    // accepts a wire on the facing side.
    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

} // namespace quarrytide
