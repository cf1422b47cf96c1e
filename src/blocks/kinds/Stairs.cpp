#include "blocks/kinds/Stairs.h"

#include <utility>

namespace quarrytide {

Stairs::Stairs(std::string name, SpriteBlock& base)
    : SpriteBlock(std::move(name), base.getDisplayName() + " Stairs", base.getHardness(),
        { "entryWest", "entryEast", "entrySouth", "entryNorth" })
    , base(base)
{
}

Stairs::~Stairs() = default;

}  // namespace quarrytide
