#pragma once
// A block kind for tests of the world and its parts: the unit cube as its box, nothing to draw,
// fully opaque. Its display name is its internal name.

#include <string>

#include "blocks/Block.h"
#include "blocks/IBlockAtlas.h"

namespace quarrytide {

class PlainBlock : public Block {
public:
    PlainBlock(const std::string& name, float hardness)
        : Block(name, name, hardness)
    {
    }

    void loadBlockSprites(IBlockAtlas&, Bitmap&, VoxelSprite&) override { }
    uint32_t getBlockSprite(glm::ivec3, uint8_t, World&) override { return IBlockAtlas::emptySpace; }
    bool isFullyOpaque() override { return true; }
};

} // namespace quarrytide
