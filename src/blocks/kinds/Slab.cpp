/*
 * Derives a half-block kind from copies of the base's first state and lets two halves merge into a
 * full one. The meta ties the methods together: placement stores a side value in it, interaction
 * compares the clicked side with it, and harvesting reads it to count slabs. The order of the
 * sprite states follows the same numbering, so the two must change together.
 */
#include "blocks/kinds/Slab.h"

#include <utility>

#include "blocks/IBlockSpriteDesigner.h"
#include "blocks/kinds/DerivedKindDesign.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/BlockItem.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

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
    // The cut below works on the first box, so a base without one has to stop here before front()
    // is called on an empty list.
    if (baseState.boxes.empty())
        crash(formatString("A slab of '$+' needs a first state with a voxel box", base.getId()));
    std::vector<Sprite> states;
    for (const Side side : Side::all) {
        Sprite state = baseState;
        BoundingBox<int>& half = state.boxes.front();
        // The half away from the kept side is removed. For a positive side the opposite is
        // negative, so min rises to 4 and a box from 0 to 8 keeps 4 to 8; for a negative side max
        // drops to 4.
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

void Slab::onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine)
{
    withSoundsFrom(base);
    publishBaseSpriteMaps(base, designer, engine, "SLAB_BASE_");
    designer.useFallbackScript("slab.lua");
}

void Slab::loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite)
{
    // This must run first, because the loop below blanks rows of the finished icon: rows 0 to 15
    // of one 32 high.
    SpriteBlock::loadBlockSprites(atlas, icon, itemSprite);
    const glm::uvec2 size = icon.getSize();
    for (uint32_t y = 0; y < size.y / 2; ++y) {
        for (uint32_t x = 0; x < size.x; ++x)
            icon.setColor({ x, y }, RGBABytes {});
    }
}

void Slab::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    ItemStack& held = player.holdingStack();
    auto* const blockItem = dynamic_cast<BlockItem*>(held.item);
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    // Opposite sides differ only in their lowest bit, so meta 4 clicked on side 5 gives 1. A
    // double slab never matches, since 6 would need side 7.
    if (blockItem && meta && blockItem->getBlockInStack(held) == this && (side.value ^ *meta) == 1) {
        held.extractOne();
        world.setBlockMeta(pos, doubleSlabMeta, false);
        return;
    }
    Block::onInteract(world, player, pos, side, hitColour);
}

void Slab::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    // An unreadable meta compares unequal to the double value and so counts as one slab.
    ItemStack stack = toItemStack(world.getBlockMeta(pos) == doubleSlabMeta ? 2 : 1);
    if (!stack.isEmpty())
        out.push_back(std::move(stack));
}

bool Slab::canManuallyDig() { return base.canManuallyDig(); }

bool Slab::canPlace(LocalWorld&, IWorldActor&, glm::ivec3, Side side, uint8_t& meta)
{
    meta = static_cast<uint8_t>(side.value);
    return true;
}

} // namespace quarrytide
