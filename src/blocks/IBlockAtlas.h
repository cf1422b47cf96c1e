#pragma once
// Where block kinds put the sprites of their states while they load. The block registry's
// BlockAtlas implements it (deduplicated voxel octree and palette), on the client and the server
// alike; only the client puts its palette on the GPU.

#include <cstdint>

namespace quarrytide {

class BlockSprite;

class IBlockAtlas {
public:
    // The atlas reference that draws nothing.
    static constexpr uint32_t emptySpace = 0x80000000u;

    virtual ~IBlockAtlas() = default;

    // Adds the sprite and returns the 32-bit reference that draws it.
    virtual uint32_t addSprite(const BlockSprite& sprite) = 0;
};

} // namespace quarrytide
