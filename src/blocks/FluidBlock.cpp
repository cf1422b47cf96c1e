#include "blocks/FluidBlock.h"

namespace quarrytide {

FluidBlock::FluidBlock(std::string id, float hardness, std::string fluidName)
    : Block(std::move(id), hardness)
    , fluidName(std::move(fluidName))
{
}

}  // namespace quarrytide
