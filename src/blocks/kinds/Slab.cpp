#include "blocks/kinds/Slab.h"

#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
constexpr int halfCell = 4;
} // namespace

Slab::Slab(std::string name, SpriteBlock& base)
    : SpriteBlock(
        std::move(name), base.getDisplayName() + " Slab", base.getHardness(), base.getIconTexture(), makeSprites(base))
    , base(base)
{
}

Slab::~Slab() = default;

std::vector<SpriteBlock::Sprite> Slab::makeSprites(const SpriteBlock& base)
{
    const Sprite& baseState = base.getSprites().front();
    if (baseState.boxes.empty())
        crash(formatString("A slab of '$+' needs a first state with a voxel box", base.getId()));
    std::vector<Sprite> states;
    for (const Side side : Side::all) {
        Sprite state = baseState;
        BoundingBox<int>& half = state.boxes.front();
        const Side cut = side.opposite();
        if (cut.isPositive())
            half.max[cut.axis()] = halfCell;
        else
            half.min[cut.axis()] = halfCell;
        state.name = formatString("filled$+", side.value);
        states.push_back(std::move(state));
    }
    Sprite full = baseState;
    full.name = "full";
    states.push_back(std::move(full));
    return states;
}

bool Slab::canManuallyDig() { return base.canManuallyDig(); }

}  // namespace quarrytide
