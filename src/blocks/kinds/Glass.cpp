/*
 * Sets up cubes with glass sounds that are dug by hand without a digging sound and report
 * themselves as not opaque, whatever their texture.
 */
#include "blocks/kinds/Glass.h"

#include <utility>

#include "blocks/IBlockSpriteDesigner.h"
#include "foundation/Sound.h"

namespace quarrytide {

Glass::Glass(std::string name, std::string displayName, const std::string& texture, float hardness)
    : BasicBlock(std::move(name), std::move(displayName), hardness, texture)
{
    withGlassSounds();
    digManually(Sound::NONE);
}

Glass::~Glass() = default;

bool Glass::isFullyOpaque() { return false; }

void Glass::onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine&)
{
    designer.useFallbackScript("glass.lua");
}

} // namespace quarrytide
