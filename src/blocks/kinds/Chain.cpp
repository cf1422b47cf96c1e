/*
 * Builds a block with one state, a box 4 by 4 voxels across in the middle of the cell and the full
 * 8 high, so stacked chains meet.
 */
#include "blocks/kinds/Chain.h"

#include <utility>

namespace quarrytide {

namespace {
std::vector<SpriteBlock::Sprite> chainSprites()
{
    SpriteBlock::Sprite post;
    post.textures.fill("chain");
    post.boxes.push_back({ { 2, 2, 0 }, { 6, 6, 8 } });
    post.name = "default";
    return { post };
}
} // namespace

Chain::Chain(std::string name)
    : SpriteBlock(std::move(name), "Chain", 0.5f, "chain", chainSprites())
{
    withMetalSounds();
}

Chain::~Chain() = default;

bool Chain::canManuallyDig() { return true; }

} // namespace quarrytide
