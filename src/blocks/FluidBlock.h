#pragma once
// The block kind of a fluid ("main:water", "main:oil"). Its meta byte holds the fluid amount
// minus 1, so a block holds 1 to 256 units.

#include <memory>
#include <string>

#include "blocks/Block.h"

namespace quarrytide {

class SwimPhysics;

class FluidBlock : public Block {
public:
    FluidBlock(std::string id, float hardness, std::string fluidName);
    ~FluidBlock() override;

    // The level sprites arrive with the fluid's art; until then a fluid cell draws as empty
    // space and needs nothing loaded.
    void loadBlockSprites(IBlockAtlas& atlas, PixelMap& icon, VoxelSprite& itemSprite) override;
    uint32_t getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world) override;
    bool isFullyOpaque() override;
    // A block placed into a fluid cell takes the fluid's place.
    bool canReplaceWithPlacedBlock() override;
    // Swimming in the block's fluid, made on the first call and kept; air when no fluid of that
    // name is registered.
    MovementPhysics& getMovementPhysicsInside() override;

    // The id of the block's fluid in the fluid registry.
    const std::string& getFluidName() const { return fluidName; }

private:
    const std::string fluidName;
    // Made lazily on the world's thread, the only one that asks.
    std::unique_ptr<SwimPhysics> swimPhysics;
};

}  // namespace quarrytide
