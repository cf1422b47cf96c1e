#pragma once
// The base of the cable block kinds: wires, fluid pipes and data cables. The meta byte is the
// mask of connected faces (bit s set: connected across face s). Placing or removing a cable
// reports it to its kind's wiring component of the chunk's level-0 node.

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "blocks/Block.h"

namespace quarrytide {

class Chunk;
class LocalWorld;
class Wiring;

class PipelineBlock : public Block {
public:
    // The display name is the internal name until the cable kinds get their own.
    PipelineBlock(std::string name, float hardness);

    // Cables draw nothing and keep the cell's unit cube as their box until they get their
    // sprites; they are never opaque and are dug by hand.
    void loadBlockSprites(IBlockAtlas& atlas, PixelMap& icon, VoxelSprite& itemSprite) override;
    uint32_t getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world) override;
    bool isFullyOpaque() override;
    bool canManuallyDig() override;
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta) override;

    // The kind's wiring component of the chunk's level-0 node; null while the node has none.
    virtual Wiring* getWiringFor(Chunk& chunk) = 0;
};

}  // namespace quarrytide
