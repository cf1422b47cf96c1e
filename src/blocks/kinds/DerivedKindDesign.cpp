/*
 * Copies a base block's loaded maps into a designer and names the copies' ids for a script.
 */
#include "blocks/kinds/DerivedKindDesign.h"

#include <memory>
#include <utility>

#include "blocks/IBlockSpriteDesigner.h"
#include "blocks/SpriteBlock.h"

namespace quarrytide {

void publishBaseSpriteMaps(
    const SpriteBlock& base, IBlockSpriteDesigner& designer, IScriptEngine& engine, const std::string& prefix)
{
    const std::vector<std::shared_ptr<BlockSprite>>& loaded = base.getBlockSprites();
    if (loaded.empty() || !loaded.front() || loaded.front()->frames.empty())
        return;
    const BlockSprite& sprite = *loaded.front();
    const BlockSprite::Frame& frame = sprite.frames.front();
    const std::pair<const char*, const VoxelSprite*> maps[] = {
        { "COLORMAP", &frame.colormap },
        { "BIASMAP", &frame.biasmap },
        { "REFRACTMAP", &frame.refractmap },
        { "LIGHTSPECMAP", &frame.lightspecmap },
        { "COLLISION_MASK", &sprite.collisionMask },
    };
    for (const auto& [name, map] : maps) {
        // The designer gets its own copy of each map, not the base's object. The pushed id is what
        // setGlobal then names, so the two calls must stay paired: prefix "base" gives
        // "baseCOLORMAP".
        engine.push(designer.addSprite(std::make_shared<VoxelSprite>(*map)));
        engine.setGlobal(prefix + name);
    }
}

} // namespace quarrytide
