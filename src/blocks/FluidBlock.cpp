#include "blocks/FluidBlock.h"

#include "blocks/FluidRegistry.h"
#include "blocks/IBlockAtlas.h"
#include "entities/MovementPhysics.h"

namespace quarrytide {

FluidBlock::FluidBlock(std::string id, float hardness, std::string fluidName)
    : Block(std::move(id), "<FLUID BLOCK>", hardness)
    , fluidName(std::move(fluidName))
{
}

FluidBlock::~FluidBlock() = default;

void FluidBlock::loadBlockSprites(IBlockAtlas&, PixelMap&, VoxelSprite&) { }

uint32_t FluidBlock::getBlockSprite(glm::ivec3, uint8_t, World&) { return IBlockAtlas::emptySpace; }

bool FluidBlock::isFullyOpaque() { return false; }

bool FluidBlock::canReplaceWithPlacedBlock() { return true; }

MovementPhysics& FluidBlock::getMovementPhysicsInside()
{
    if (swimPhysics)
        return *swimPhysics;
    Fluid* const fluid = fluidRegistry.getFluidByName(fluidName);
    if (!fluid)
        return AirMovementPhysics::instance;
    swimPhysics = std::make_unique<SwimPhysics>(*fluid);
    return *swimPhysics;
}

}  // namespace quarrytide
